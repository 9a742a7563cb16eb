"""The simulator's side of a comparison: splash-preview's command line for
the same scenario (resolution, the text mode OVMF reported, boot mode,
revision, variables and stages) and the pictures it writes."""

from __future__ import annotations

import subprocess
from pathlib import Path

from .checks import reported
from .places import PREVIEW
from .scenario import Scenario

# OVMF's current text mode when the boot option starts, as seen on this OVMF;
# used only when the harness did not report it.
OVMF_TEXT_MODES = {(1024, 768): (100, 31), (1920, 1080): (80, 50), (2560, 1440): (80, 50)}


def simulate(scenario: Scenario, folder: Path, lines: list[str]) -> tuple[list[str], dict[str, Path]]:
    """Renders the scenario with splash-preview: its command and the shots it wrote."""
    width, height = scenario.resolution
    # In firmware the mode that counts is the one at ShowSplash, before BDS
    # started the harness.
    mode = (reported(lines, r"^PLATFORM console mode=\d+ (\d+)x(\d+)")
            or reported(lines, r"^CONSOLE start mode=\d+ (\d+)x(\d+)"))
    columns, rows = ((int(mode.group(1)), int(mode.group(2))) if mode
                     else OVMF_TEXT_MODES.get(scenario.resolution, (80, 25)))
    revision = reported(lines, r"^HARNESS start revision=(0x[0-9a-f]+)")
    command = [str(PREVIEW), "--resolution", f"{width}x{height}",
               "--text-mode", f"{columns}x{rows}",
               "--boot-mode", f"0x{scenario.boot_mode or 0:x}",
               "--revision", (f"0x{scenario.revision:x}" if scenario.revision is not None
                              else revision.group(1) if revision else "0x00020046")]
    inputs = folder / "sim-inputs"
    inputs.mkdir(exist_ok=True)
    for name, option in (("SplashLogoPackage", "--logo"), ("TBQ", "--tbq"),
                         ("MorvexConfig", "--config")):
        content = scenario.variables.get(name)
        if content is not None:
            path = inputs / f"{name}.bin"
            path.write_bytes(content)
            command += [option, str(path)]
    shots = {}
    steps = list(scenario.sim_steps if scenario.sim_steps is not None else scenario.steps)
    if steps and steps[0] == "showsplash":
        steps = steps[1:]  # the preview calls ShowSplash itself after start-up
    stage_options = {"prompt": ["--prompt"], "readytoboot": ["--ready-to-boot"],
                     "clearprompt": ["--clear-prompt"], "prepareconsole": ["--prepare-console"],
                     "getlogoimage": ["--get-logo-image"]}
    for step in steps:
        if step in stage_options:
            command += stage_options[step]
        elif step.startswith("message:"):
            command += ["--message", step[len("message:"):]]
        elif step.startswith("shot:"):
            name = step[len("shot:"):]
            shots[name] = folder / f"{name}-sim.png"
            command += ["--shot", str(shots[name])]
    return command, shots



def render(scenario: Scenario, folder: Path, lines: list[str]) -> tuple[str | None, dict[str, Path]]:
    """Runs splash-preview: (an error, or None; the shots it wrote by name)."""
    command, shots = simulate(scenario, folder, lines)
    run = subprocess.run(command, capture_output=True, text=True)
    (folder / "sim.log").write_text(" ".join(command) + "\n\n" + run.stdout + run.stderr)
    if run.returncode != 0:
        return f"splash-preview failed ({run.returncode}): {run.stderr.strip()[:300]}", shots
    return None, shots

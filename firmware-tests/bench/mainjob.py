"""The main job (--main OUTDIR): the headline boot on the source route at
1920 x 1080, BDS launching the splash; its three screenshots copied to
OUTDIR and the DXE core's lines about the splash modules printed."""

from __future__ import annotations

import argparse
import re
import shutil
from pathlib import Path

from .context import Context
from .contents import config_bytes
from .job import Job
from .routes import BY_NAME
from .scenario import Scenario, installed, loaded


def add_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--main", type=Path, metavar="OUTDIR",
                        help="boot the OVMF built from source with SplashPkg at 1920 x 1080 and "
                             "write the screenshots to OUTDIR")


def wanted(args: argparse.Namespace) -> bool:
    return args.main is not None


def run(args: argparse.Namespace, context: Context) -> int:
    """Shots: logo, logo and prompt, after BDS's ready-to-boot."""
    target = args.main.resolve()
    scenario = Scenario(
        "main-1920", (1920, 1080), ["protocols"], {"MorvexConfig": config_bytes()},
        integrated=True, bench="shot-logo shot-prompt shot-cleared",
        sim_steps=["showsplash", "shot:logo", "prompt", "shot:prompt", "readytoboot",
                   "shot:cleared"],
        expect=[r"^PLATFORM ShowSplash = EFI_SUCCESS$", r"^SHOT 66 taken$", r"^SHOT 67 taken$"],
        firmware_expect=[loaded("SplashDxe"), installed("BDDD18D7-E4E5-40C2-BDF4-E625F33FE1ED")])
    route = BY_NAME["source"]
    outcome = route.run(scenario, route, context)
    target.mkdir(parents=True, exist_ok=True)
    written = []
    for name in ("logo", "prompt", "cleared"):
        source = outcome.folder / f"{name}.png"
        if source.exists():
            destination = target / f"ovmf-1920x1080-{name}.png"
            shutil.copyfile(source, destination)
            written.append(destination)
    log = outcome.folder / "firmware.log"
    dispatch = [line.strip() for line in log.read_text(errors="replace").splitlines()
                if re.search(r"Splash\w*\.efi", line)] if log.exists() else []
    for line in dispatch:
        print(f"DXE core: {line}")
    for problem in outcome.problems:
        print(f"FAIL {problem}")
    for note in outcome.notes:
        print(note)
    print(f"report: {outcome.folder / 'report.txt'}")
    print(f"DXE core log: {log}")
    for path in written:
        print(path)
    return 0 if outcome.status == "passed" and len(written) == 3 else 1


JOB = Job("main", add_options, wanted, ["source"], run)

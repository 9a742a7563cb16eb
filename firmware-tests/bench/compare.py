"""The screens a boot took, compared pixel for pixel: with the simulator's
rendering of the same scenario, with a reference scenario's front page, and
(through linuxboot) with the BGRT Linux read."""

from __future__ import annotations

from pathlib import Path

from .checks import logo_region, reported
from .context import Context
from .images import Region, compare_and_mark, png_read
from .linuxboot import check_bgrt
from .machine import BootResult
from .places import PREVIEW
from .scenario import FRONT_PAGE_SHOT, Scenario
from .simulator import render


def compare_shots(scenario: Scenario, folder: Path, result: BootResult,
                  context: Context) -> tuple[list[str], list[str]]:
    """Returns (problems, notes) of the comparison with the simulator."""
    if scenario.compare is None or not result.shots:
        return [], []
    if not scenario.simulate:
        return [], ["simulator comparison: not applicable to these steps"]
    if not context.simulator:
        return [], ["simulator comparison skipped (--no-sim)"]
    if not PREVIEW.exists():
        return [], [f"simulator comparison skipped: {PREVIEW} is not built"]
    failure, sim_shots = render(scenario, folder, result.lines)
    if failure:
        return [failure], []
    problems, notes = [], []
    mode = scenario.compare
    if mode == "auto":
        # OVMF's text console printed on the screen (a text-mode prompt): its
        # font is not the simulator's, so only the logo is compared.
        mode = "logo" if reported(result.lines, r"^CON OutputString ") else "full"
    for name, ovmf_png in result.shots:
        if name == FRONT_PAGE_SHOT:
            continue  # the firmware's setup: compared with a clean boot's instead
        sim_png = sim_shots.get(name)
        if sim_png is None or not sim_png.exists():
            problems.append(f"shot {name}: the simulator wrote no picture")
            continue
        width, height, ovmf = png_read(ovmf_png)
        sim_width, sim_height, sim = png_read(sim_png)
        if (width, height) != (sim_width, sim_height):
            problems.append(f"shot {name}: OVMF {width}x{height}, simulator {sim_width}x{sim_height}")
            continue
        if mode == "full":
            regions = [Region("screen", 0, 0, width, height)]
        else:
            logo = logo_region(result.lines)
            regions = [logo] if logo else []
        if not regions:
            notes.append(f"shot {name}: nothing to compare")
            continue
        diff = folder / f"{name}-diff.png"
        count, details = compare_and_mark(width, height, ovmf, sim, regions, diff)
        if count == 0:
            notes.append(f"shot {name}: matches the simulator ({mode})")
            continue
        problems.append(f"shot {name}: {count} pixels differ from the simulator; "
                        f"OVMF {ovmf_png}, simulator {sim_png}, difference {diff}")
        problems += [f"  {detail}" for detail in details]
    return problems, notes


def compare_front_page(scenario: Scenario, front_page: Path | None,
                       context: Context) -> tuple[list[str], list[str]]:
    """The front page's screenshot against the reference scenario's, pixel for pixel."""
    reference = context.front_pages.get(scenario.frontpage_reference)
    if front_page is None:
        return ["front page: no screenshot"], []
    if reference is None:
        return [f"front page: reference {scenario.frontpage_reference} not run"], []
    reference_png = reference.result()
    if reference_png is None:
        return [f"front page: reference {scenario.frontpage_reference} took no screenshot"], []
    width, height, ovmf = png_read(front_page)
    ref_width, ref_height, ref = png_read(reference_png)
    if (width, height) != (ref_width, ref_height):
        return [f"front page: {width}x{height}, reference {ref_width}x{ref_height}"], []
    diff = front_page.with_name(f"{FRONT_PAGE_SHOT}-diff.png")
    count, details = compare_and_mark(width, height, ovmf, ref,
                                      [Region("screen", 0, 0, width, height)], diff)
    if count == 0:
        return [], [f"front page: matches {scenario.frontpage_reference}'s"]
    return ([f"front page: {count} pixels differ from {reference_png}; difference {diff}"]
            + [f"  {detail}" for detail in details]), []


def check_screens(scenario: Scenario, folder: Path, result: BootResult,
                  context: Context) -> tuple[list[str], list[str]]:
    """The screenshots against the simulator and, where asked, Linux's BGRT
    against the screen; skipped when the boot itself went wrong."""
    problems: list[str] = []
    notes = [f"shots: {', '.join(str(p) for _, p in result.shots)}"] if result.shots else []
    if not result.problems:
        compare_problems, compare_notes = compare_shots(scenario, folder, result, context)
        problems += compare_problems
        notes += compare_notes
    if scenario.bgrt is not None and not result.problems:
        bgrt_problems, bgrt_notes = check_bgrt(scenario, folder, result)
        problems += bgrt_problems
        notes += bgrt_notes
    return problems, notes

"""How a scenario runs on an image with SplashPkg built in (every route but
harness): a boot that writes the scenario's variables into the store (if
it has any), then the boot under test, both with the harness as BDS's boot
option; and the images themselves, from firmware-tests/edk2/build.py."""

from __future__ import annotations

import dataclasses
import importlib.util
import shutil
from pathlib import Path

from .checks import check_firmware_log, check_report
from .compare import check_screens
from .context import Context
from .machine import boot
from .places import EDK2_BUILDER
from .route import Route
from .scenario import Outcome, Scenario


def run(scenario: Scenario, route: Route, context: Context,
        store: Path | None = None) -> Outcome:
    if scenario.runner is not None:
        return scenario.runner(scenario, route, context)
    label = route.label(scenario)
    folder = route.folder(context.out, scenario)
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    store = store or folder / "OVMF_VARS.fd"
    problems: list[str] = []
    seconds = 0.0
    if scenario.variables:
        writer = dataclasses.replace(
            scenario, name=f"{scenario.name}-store", steps=[], bench="",
            expect=[rf"^VAR {name} (set size=\d+ = EFI_SUCCESS|delete = )"
                    for name in scenario.variables],
            forbid=[], bgrt=None, linux_files=None)
        prepared = boot(writer, folder / "store", context, route, store=store)
        problems += [f"store boot: {p}" for p in prepared.problems + check_report(writer, prepared)]
        seconds += prepared.seconds
        if problems:
            return Outcome(label, "failed", problems, [], seconds, folder)
    under_test = dataclasses.replace(scenario, variables={})
    extra = (["-fw_cfg", f"name=opt/splashdxe/bench,string={scenario.bench}"]
             if scenario.bench else [])
    if scenario.message:
        extra += ["-fw_cfg", f"name=opt/splashdxe/message,string={scenario.message}"]
    result = boot(under_test, folder, context, route, store=store, extra=extra)
    seconds += result.seconds
    problems += result.problems + check_report(scenario, result)
    if route.checks_log:
        problems += check_firmware_log(scenario, folder / "firmware.log",
                                       route.firmware_expect)
    shot_problems, notes = check_screens(scenario, folder, result, context)
    problems += shot_problems
    return Outcome(label, "failed" if problems else "passed", problems, notes, seconds, folder)


def _builder():
    spec = importlib.util.spec_from_file_location("edk2_build", EDK2_BUILDER)
    builder = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(builder)
    return builder


def source_image(variant: str = "source") -> tuple[Path, Path]:
    """OVMF X64 DEBUG from Debian's edk2 source with SplashPkg and the bench
    module, on one of build.py's platform variants (source, source-smm,
    source-nx)."""
    folder = _builder().build_source(bench=True, route=variant)
    return folder / "OVMF_CODE.fd", folder / "OVMF_VARS.fd"


def fast_image() -> tuple[Path, Path]:
    """Debian's OVMF_CODE_4M.fd with LogoDxe replaced by SplashPkg's modules."""
    folder = _builder().build_fast(bench=True)
    return folder / "OVMF_CODE.fd", folder / "OVMF_VARS.fd"

"""The command line: options, the choice of routes and scenarios, the jobs
(jobs.py) that replace the scenario run, and the scenario run itself with
its progress lines and the closing "N passed, N failed"."""

from __future__ import annotations

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

from . import linux, linuxboot
from .building import build, find_driver
from .contents import stock_marker
from .context import Context
from .jobs import JOBS
from .machine import probe_accel
from .places import DEFAULT_OUT, HARNESS, OVMF_CODE, OVMF_VARS, QEMU, REPO
from .route import Route
from .routes import BY_NAME, ROUTES
from .scenario import Outcome, Scenario

DESCRIPTION = """\
Firmware test bench: SplashDxe.efi booted on OVMF in QEMU.

Each scenario gets its own ESP folder (the harness as \\EFI\\BOOT\\BOOTX64.EFI,
the driver, the scenario file and the variable contents), its own copy of the
OVMF variable store and its own QEMU. The harness reports on the debug console
(I/O port 0xE9); at each screenshot point the runner takes a `screendump`
through QMP and acknowledges it through a CMOS byte. The reports are checked
against each scenario's expected lines, and the screenshots are compared with
the simulator's rendering of the same scenario (build/bin/splash-preview).

    python3 firmware-tests/run.py                 all scenarios
    python3 firmware-tests/run.py --smoke         a quick subset
    python3 firmware-tests/run.py --only NAME     some scenarios (repeatable)
    python3 firmware-tests/run.py --main OUTDIR   the 1920 x 1080 screenshots
    python3 firmware-tests/run.py --logo FILE     one boot with a user's payload
    python3 firmware-tests/run.py --vars FILE     one boot with a user's variable store
    python3 firmware-tests/run.py --efivarfs FILE a user's picture through Linux and efivarfs
    python3 firmware-tests/run.py --measure timing [--boots N]   the timing bench
"""


def parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(description=DESCRIPTION,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", type=Path, default=DEFAULT_OUT,
                        help="folder for reports and screenshots (default build/firmware-tests)")
    parser.add_argument("--only", action="append", default=[], metavar="NAME",
                        help="run only this scenario (repeatable)")
    parser.add_argument("--smoke", action="store_true", help="run the quick subset only")
    parser.add_argument("--list", action="store_true", help="list the scenarios and exit")
    parser.add_argument("--jobs", type=int, default=max(1, min(8, len(os.sched_getaffinity(0)) - 1)),
                        help="scenarios booted at once (one QEMU each)")
    parser.add_argument("--accel", choices=("auto", "kvm", "tcg"), default="auto")
    parser.add_argument("--firmware", action="append", choices=[r.name for r in ROUTES],
                        default=[],
                        help="; ".join(f"{r.name}: {r.about}" for r in ROUTES)
                        + " (repeatable; default: all)")
    parser.add_argument("--no-build", action="store_true",
                        help="no cmake build (the OVMF images are still made when missing)")
    parser.add_argument("--no-sim", action="store_true", help="skip the simulator comparison")
    for job in JOBS:
        job.add_options(parser)
    return parser


def route_tables(marker: bytes | None) -> list[tuple[list[Route], list[Scenario]]]:
    """Each scenario list once, with the routes that share it, in route order."""
    groups: dict[object, list[Route]] = {}
    for route in ROUTES:
        groups.setdefault(route.scenarios, []).append(route)
    return [(routes, routes[0].scenarios(marker)) for routes in groups.values()]


def print_list(tables: list[tuple[list[Route], list[Scenario]]]) -> None:
    for routes, table in tables:
        # The first route's list is the plain one; the others name their routes.
        tag = "" if routes[0] is ROUTES[0] else f"({', '.join(r.name for r in routes)}) "
        for scenario in table:
            print(f"{scenario.name:18} {tag}{scenario.about}")


def main(argv: list[str] | None = None) -> int:
    args = parser().parse_args(argv)
    marker = stock_marker()
    tables = route_tables(marker)
    if args.list:
        print_list(tables)
        return 0
    routes = [r for r in ROUTES if r.name in args.firmware] if args.firmware else list(ROUTES)
    unknown = set(args.only) - {s.name for _, table in tables for s in table}
    if unknown:
        print(f"error: unknown scenario(s): {', '.join(sorted(unknown))} (see --list)",
              file=sys.stderr)
        return 2
    job = next((j for j in JOBS if j.wanted(args)), None)
    if job is not None:
        complaint = job.check(args)
        if complaint:
            print(f"error: {complaint}", file=sys.stderr)
            return 2

    if shutil.which(QEMU) is None:
        print(f"error: {QEMU} not found (Debian package qemu-system-x86)", file=sys.stderr)
        return 2
    for firmware in (OVMF_CODE, OVMF_VARS):
        if not firmware.is_file():
            print(f"error: {firmware} not found (Debian package ovmf)", file=sys.stderr)
            return 2

    if not args.no_build:
        try:
            build(with_host=not args.no_sim)
        except subprocess.CalledProcessError as error:
            print(f"error: build failed: {error}", file=sys.stderr)
            return 2
    driver = find_driver()
    if not HARNESS.is_file() or driver is None:
        print("error: build/efi/BOOTX64.efi or build/efi/SplashDxe.efi missing "
              "(cmake --preset efi && cmake --build --preset efi)", file=sys.stderr)
        return 2

    booted = [BY_NAME[name] for name in job.routes_for(args)] if job is not None else routes
    for route in booted:
        try:
            route.ready()
        except (subprocess.CalledProcessError, SystemExit, OSError) as error:
            print(f"error: the {route.name} image did not build: {error}", file=sys.stderr)
            return 2

    out = args.out.resolve()
    out.mkdir(parents=True, exist_ok=True)
    accel = probe_accel(HARNESS, out) if args.accel == "auto" else args.accel
    context = Context(out, HARNESS, driver, accel, simulator=not args.no_sim)
    print(f"accelerator: {accel}; driver: {driver.relative_to(REPO)}; "
          f"stock marker: {'found' if marker else 'not found'}; "
          f"firmware: {', '.join(r.name for r in booted)}", flush=True)
    if job is not None:
        return job.run(args, context)
    return run_scenarios(args, context, routes, tables)


def select(args: argparse.Namespace, routes: list[Route],
           tables: list[tuple[list[Route], list[Scenario]]],
           context: Context) -> list[tuple[Scenario, Route]]:
    """The (scenario, route) pairs to run."""
    def chosen(scenario: Scenario) -> bool:
        if args.only:
            return scenario.name in args.only
        return scenario.smoke or not args.smoke

    runs: list[tuple[Scenario, Route]] = []
    for sharing, table in tables:
        for route in (r for r in routes if r in sharing):
            selected = [s for s in table if chosen(s)]
            # A scenario compared with a reference's front page brings the
            # reference, first, so that its screenshot is ready when the others
            # want it.
            wanted = {s.frontpage_reference for s in selected} - {None}
            selected = ([s for s in table if s.name in wanted]
                        + [s for s in selected if s.name not in wanted])
            for name in wanted:
                context.front_pages[name] = concurrent.futures.Future()
            runs += [(s, route) for s in selected]
    # In route order, as the routes are listed.
    return sorted(runs, key=lambda pair: ROUTES.index(pair[1]))


def run_scenarios(args: argparse.Namespace, context: Context, routes: list[Route],
                  tables: list[tuple[list[Route], list[Scenario]]]) -> int:
    runs = select(args, routes, tables, context)
    if any(s.boots_linux for s, _ in runs):
        try:
            linuxboot.prepare(context)
        except (linux.LinuxError, OSError, subprocess.CalledProcessError) as error:
            print(f"error: the Linux kernel for the BGRT scenarios: {error}", file=sys.stderr)
            return 2

    started = time.monotonic()
    outcomes: list[Outcome] = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = {pool.submit(route.run, s, route, context): (s, route) for s, route in runs}
        for future in concurrent.futures.as_completed(futures):
            try:
                outcome = future.result()
            except Exception as error:  # a runner fault fails its scenario, not the run
                scenario, route = futures[future]
                outcome = Outcome(route.label(scenario), "failed", [f"runner error: {error!r}"],
                                  [], 0.0, route.folder(context.out, scenario))
            outcomes.append(outcome)
            print(f"[{outcome.status.upper():7}] {outcome.name} ({outcome.seconds:.1f} s)"
                  f" -> {outcome.folder}", flush=True)
            for problem in outcome.problems:
                print(f"    FAIL {problem}")
            for note in outcome.notes:
                print(f"    {note}")
    passed = sum(o.status == "passed" for o in outcomes)
    failed = sum(o.status == "failed" for o in outcomes)
    skipped = sum(o.status == "skipped" for o in outcomes)
    print(f"firmware bench: {len(outcomes)} scenarios in {time.monotonic() - started:.1f} s,"
          f" {skipped} skipped")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0

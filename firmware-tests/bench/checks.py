"""What a boot's reports must say: the harness's lines against a scenario's
expected and forbidden lines, the HII database before and after the driver,
and the DXE core's log."""

from __future__ import annotations

import re
from pathlib import Path

from .images import Region
from .machine import EXIT_DONE, BootResult
from .scenario import Scenario, loaded

# Module file GUIDs of SplashPkg's INFs and the bench's, as the DXE core names them.
SPLASH_FILE_GUIDS = {"SplashDxe": "4F33EAF3-0762-4E9E-A91D-D2D9C357E260",
                     "SplashPlatformDxe": "23C97B6F-934A-480F-B649-2097A69A467B",
                     "SplashBenchDxe": "8ED49FD5-6C04-47E2-A408-4C76ED70F62A"}
FIRMWARE_LOG_FORBID = ([rf"Driver {guid} was discovered but not loaded"
                        for guid in SPLASH_FILE_GUIDS.values()]
                       + [r"ASSERT ", r"LogoDxe",
                          # lld-link's default ImageBase, which the DXE core would try
                          # first: the images are linked at 0.
                          r"ConvertPages: failed to find range 140000000 "])


def check_report(scenario: Scenario, result: BootResult) -> list[str]:
    problems = []
    lines = result.lines
    if scenario.bgrt is not None or scenario.linux_files:
        # Linux powers the machine off: QEMU ends with 0 and the harness never returns.
        if result.exit_code != 0:
            problems.append(f"QEMU exit code {result.exit_code}, expected 0 (Linux's power-off)")
        if not any(line.startswith("LINUX start ") for line in lines):
            problems.append("the harness did not start Linux")
    else:
        if result.exit_code != EXIT_DONE:
            problems.append(f"QEMU exit code {result.exit_code}, expected {EXIT_DONE}")
        if "HARNESS end" not in lines:
            problems.append("no 'HARNESS end' line")
    for line in lines:
        if re.match(r"^(SCENARIO error|STEP unknown|SHOT \d+ timeout|PLATFORM setup failed)", line):
            problems.append(f"harness: {line}")
    position = 0
    for pattern in scenario.expect:
        regex = re.compile(pattern)
        for index in range(position, len(lines)):
            if regex.search(lines[index]):
                position = index + 1
                break
        else:
            problems.append(f"expected line not found (in order): {pattern}")
    for pattern in scenario.forbid:
        regex = re.compile(pattern)
        for line in lines:
            if regex.search(line):
                problems.append(f"unexpected line: {line}")
                break
    return problems


def reported(lines: list[str], pattern: str) -> re.Match | None:
    for line in lines:
        match = re.search(pattern, line)
        if match:
            return match
    return None


def logo_region(lines: list[str]) -> Region | None:
    match = None
    for line in lines:
        found = re.search(r"^DISPLAY DrawImageId id=\d+ \d+x\d+ flags=0x\w+ x=(\d+) y=(\d+)"
                          r" = EFI_SUCCESS drawn=(\d+)x(\d+)", line)
        if found:
            match = found
    if match is None:
        return None
    x, y, width, height = (int(v) for v in match.groups())
    return Region("logo", x, y, width, height)

def hii_lists(lines: list[str], when: str) -> dict[str, tuple[str, str, str]] | None:
    """The package lists reported at `when`: handle -> (GUID, length, package types)."""
    if f"HIIDB {when} done" not in lines:
        return None
    lists = {}
    for line in lines:
        match = re.match(rf"^HIIDB {when} list handle=(0x[0-9a-f]+) guid=([0-9a-f-]+) "
                         r"length=(\d+) packages=\d+ types=([0-9a-f,]*)$", line)
        if match:
            lists[match.group(1)] = match.group(2, 3, 4)
    return lists


def check_hii_database(lines: list[str]) -> tuple[list[str], list[str]]:
    """Every list of before is unchanged after, and the one new list is the one
    AddPackages registered: one image package (and the END package) alone, of
    the array's length plus the list header and the END package."""
    before, after = hii_lists(lines, "before"), hii_lists(lines, "after")
    if before is None or after is None:
        return ["HII database: report before or after missing"], []
    problems = []
    for handle, (guid, length, types) in before.items():
        if after.get(handle) != (guid, length, types):
            problems.append(f"HII database: list {handle} {guid} ({length} bytes) [{types}] "
                            f"changed to {after.get(handle)}")
    added = {h: v for h, v in after.items() if h not in before}
    found = ", ".join(f"{g} {n} bytes [{t}]" for g, n, t in added.values()) or "none"
    registered = reported(lines, r"^DISPLAY AddPackages total=(\d+) = EFI_SUCCESS handle=set$")
    if registered is None:
        problems.append(f"HII database: no package list registered; new lists: {found}")
    else:
        expected = str(int(registered.group(1)) + 20)
        if len(added) != 1 or next(iter(added.values()))[1:] != (expected, "06,df"):
            problems.append(f"HII database: expected one new list of {expected} bytes, one "
                            f"image package; new lists: {found}")
    counts = (f"{len(before)} lists before, {len(after)} after; new: "
              + ", ".join(f"{g} [{t}]" for g, _, t in added.values()))
    return problems, [f"HII database: {counts}"]




# EDK II's default image protection covers images from a firmware volume, so
# every DXE core built from source sets per-section attributes on these.
PROTECTED_MODULES = ("SplashPlatformDxe", "SplashDxe")
EFI_MEMORY_XP = 0x4000
EFI_MEMORY_RO = 0x20000


def check_image_protection(lines: list[str], modules: tuple[str, ...]) -> list[str]:
    """Each module's image is covered by the attribute ranges the DXE core
    logs right after loading it: code read-only, the rest not executable, and
    no range both writable and executable."""
    problems = []
    for module in modules:
        start = next((i for i, line in enumerate(lines) if re.search(loaded(module), line, re.I)),
                     None)
        if start is None:
            problems.append(f"image protection: {module} was not loaded")
            continue
        base = int(re.search(r"Loading driver at 0x([0-9a-f]+) ", lines[start], re.I).group(1), 16)
        size = None
        ranges = []
        for line in lines[start + 1:start + 40]:
            header = re.match(r"^\s+- 0x([0-9a-f]+) - 0x([0-9a-f]+)$", line, re.I)
            if header and int(header.group(1), 16) == base:
                size = int(header.group(2), 16)
                continue
            attributes = re.match(r"^SetUefiImageMemoryAttributes - 0x([0-9a-f]+) - "
                                  r"0x([0-9a-f]+) \(0x([0-9a-f]+)\)$", line, re.I)
            if attributes:
                ranges.append(tuple(int(v, 16) for v in attributes.groups()))
            elif size is not None and ranges:
                break
        if size is None or not ranges:
            problems.append(f"image protection: no attributes set on {module}'s image")
            continue
        covered = base
        for address, length, flags in sorted(ranges):
            if address != covered:
                problems.append(f"image protection: {module}: 0x{covered:x} to 0x{address:x} "
                                "left without attributes")
            if not flags & (EFI_MEMORY_XP | EFI_MEMORY_RO):
                problems.append(f"image protection: {module}: 0x{address:x} + 0x{length:x} is "
                                f"writable and executable (0x{flags:x})")
            covered = address + length
        if covered != base + size:
            problems.append(f"image protection: {module}: attributes end at 0x{covered:x}, the "
                            f"image at 0x{base + size:x}")
        if not any(flags & EFI_MEMORY_RO and not flags & EFI_MEMORY_XP for _, _, flags in ranges):
            problems.append(f"image protection: {module}: no read-only code range")
    return problems


def expect_in_order(lines: list[str], patterns: list[str], log: Path) -> list[str]:
    problems = []
    position = 0
    for pattern in patterns:
        regex = re.compile(pattern, re.I)
        for index in range(position, len(lines)):
            if regex.search(lines[index]):
                position = index + 1
                break
        else:
            problems.append(f"firmware log: expected line not found (in order): {pattern}"
                            f" (see {log})")
    return problems


def check_firmware_log(scenario: Scenario, log: Path,
                       route_expect: list[str] | None = None) -> list[str]:
    """The DXE core's log, in order (the scenario's lines, then the route's);
    only a DEBUG image writes one."""
    try:
        lines = log.read_text(errors="replace").splitlines()
    except OSError:
        return [f"no firmware log at {log}"]
    problems = []
    for patterns in (scenario.firmware_expect, route_expect or []):
        problems += expect_in_order(lines, patterns, log)
    problems += check_image_protection(lines, PROTECTED_MODULES)
    for pattern in FIRMWARE_LOG_FORBID:
        regex = re.compile(pattern, re.I)
        for line in lines:
            if regex.search(line):
                problems.append(f"firmware log: unexpected line: {line.strip()}")
                break
    return problems



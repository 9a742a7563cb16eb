"""What a scenario is and the words its table is written in: the steps and
variables a boot gets, the report lines it must and must not print, and the
outcome a run of it comes to."""

from __future__ import annotations

import dataclasses
from pathlib import Path
from typing import TYPE_CHECKING, Callable

if TYPE_CHECKING:
    from .context import Context
    from .machine import Firmware

SCENARIO_TIMEOUT = 180.0
PROMPT = "To interrupt normal startup, press Enter"
# The harness's name for the front page's screenshot (see FrontPage.cpp).
FRONT_PAGE_SHOT = "frontpage"
# The built-in package array's total length (33138 bytes of packages).
BUILT_IN_TOTAL = 33142


@dataclasses.dataclass
class Outcome:
    name: str
    status: str  # "passed", "failed" or "skipped"
    problems: list[str]
    notes: list[str]
    seconds: float
    folder: Path


@dataclasses.dataclass
class Scenario:
    name: str
    resolution: tuple[int, int]
    steps: list[str]
    variables: dict[str, bytes | None] = dataclasses.field(default_factory=dict)
    boot_mode: int | None = None
    revision: int | None = None
    cmos6a: int | None = None
    expect: list[str] = dataclasses.field(default_factory=list)  # regexes, in order
    forbid: list[str] = dataclasses.field(default_factory=list)  # regexes on no line
    # What is compared with the simulator: "full", "logo", None, or "auto":
    # the logo alone when OVMF's text console printed, else the whole screen.
    compare: str | None = "full"
    simulate: bool = True         # whether splash-preview can play these steps
    needs_marker: bool = False
    # Boots Linux as the last step and checks the BGRT it read: "drawn" (the
    # logo this driver drew, where it drew it) or "withdrawn" (status 0).
    bgrt: str | None = None
    # Kernel, initramfs and options for the "linux" step, when not the BGRT ones.
    linux_files: dict[str, Path] | None = None
    # A scenario of several boots, run by this function instead of one boot.
    runner: "Callable[[Scenario, Firmware, Context], Outcome] | None" = None
    # Whether its runner boots Linux (the kit is fetched before the run).
    uses_linux: bool = False
    smoke: bool = False
    about: str = ""
    # Integrated scenarios: the driver is a module of the firmware image. The
    # variables are written into the store by a boot of their own first; the
    # bench module gets its words through fw_cfg; firmware_expect is checked
    # against the DXE core's log where the image has one (built from source).
    integrated: bool = False
    bench: str = ""
    firmware_expect: list[str] = dataclasses.field(default_factory=list)
    sim_steps: list[str] | None = None  # the stages as the simulator plays them
    platform: str = "checked"     # "thin": AddPackages forwards the array unchecked;
                                  # "jpeg": a JPEG decoder installed before the GIF decoder
    hiidb: bool = False           # HII database reported before the driver and at hiidb:after
    fail_first: bool = False      # a boot option that returns EFI_LOAD_ERROR first in BootOrder
    timeout: float = SCENARIO_TIMEOUT
    attributes: dict[str, int] = dataclasses.field(default_factory=dict)  # SetVariable's, by name
    frontpage_reference: str | None = None  # scenario whose front page this one must match
    # Integrated scenarios: the text the bench's C module shows through the
    # control protocol (fw_cfg "opt/splashdxe/message"; no commas).
    message: str = ""
    # SplashDxe's patchable PCDs set in the harness route's copy of the image,
    # at the offsets of the package's [PatchPcd] section (as EDK II patches).
    driver_pcds: dict[str, int] = dataclasses.field(default_factory=dict)

    @property
    def boots_linux(self) -> bool:
        return self.bgrt is not None or self.uses_linux


def drew(image_id: int, size: str, x: int, y: int, kept: bool | None = None) -> str:
    """The draw's line; kept True/False: drawn from GetImage's decode or not,
    None: either."""
    suffix = {None: "( kept)?", True: " kept", False: ""}[kept]
    return (rf"^DISPLAY DrawImageId id={image_id} {size} flags=0x9 x={x} y={y} = EFI_SUCCESS"
            rf" drawn={size}{suffix}$")


def console_prompt(column: int, row: int, attribute: int) -> str:
    return rf'^CON OutputString col={column} row={row} attr=0x{attribute:x} "{PROMPT}" = EFI_SUCCESS$'


def loaded(module: str) -> str:
    """The DXE core's line for a module it loads."""
    return rf"^Loading driver at 0x[0-9a-f]+ EntryPoint=0x[0-9a-f]+ {module}\.efi"


def installed(guid: str) -> str:
    """The DXE core's line for a protocol installed."""
    return rf"^InstallProtocolInterface: {guid} "

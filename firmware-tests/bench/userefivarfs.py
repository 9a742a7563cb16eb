"""The user's picture through Linux (--efivarfs FILE): on the integrated fast
image, as the guide (docs/custom-logo.md) tells a user. FILE is a picture
(packed with `splashlogo pack --efivarfs`) or a payload, raw or in the
efivarfs form. Linux, started as BDS's boot option, writes it to efivarfs
with the guide's commands; the next boot on the same variable store shows
it (compared with `splashlogo show` pixel for pixel), and Linux's BGRT after
that boot is printed and compared with the screen."""

from __future__ import annotations

import argparse
import re
import shutil
import subprocess
import time
from pathlib import Path
from typing import TYPE_CHECKING, Callable

from . import linux, linuxboot
from .checks import check_report
from .context import Context
from .efivarfs import efivarfs_init, efivarfs_transcript, linux_files
from .images import Region, compare_and_mark, png_read
from .job import Job
from .linuxboot import check_bgrt
from .machine import boot
from .places import SPLASHLOGO
from .scenario import Outcome, Scenario

if TYPE_CHECKING:
    from .route import Route

ROUTE = "fast"
# The scenario's picture: a photograph from Debian's desktop-base.
USER_PICTURE = Path("/usr/share/desktop-base/lines-theme/login/sddm-preview.jpg")
USER_SCENARIO = "fw-efivarfs-user"
PICTURES = (b"\x89PNG", b"GIF8", b"\xff\xd8\xff", b"BM")
# Attributes of the variable's efivarfs file: non-volatile, boot service, runtime.
EFIVARFS_ATTRIBUTES = b"\x07\x00\x00\x00"

# The guide's install: an earlier logo out of the way first, then the copy.
INSTALL_BODY = """\
if [ -e $V ]; then run chattr -i $V; run rm $V; fi
run cp logo.efivar $V
run cmp logo.efivar $V
run lsattr $V
"""


def add_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--efivarfs", type=Path, metavar="FILE",
                        help="a picture or payload of yours through Linux on the fast image: "
                             "Linux writes it through efivarfs as the guide says, the next boot "
                             "shows it, and Linux's BGRT is printed (--resolution applies)")


def wanted(args: argparse.Namespace) -> bool:
    return args.efivarfs is not None


def check(args: argparse.Namespace) -> str | None:
    if args.logo is not None or args.vars is not None:
        return "--efivarfs boots its own store: leave out --logo and --vars"
    if not args.efivarfs.is_file():
        return f"--efivarfs {args.efivarfs}: no such file"
    if not SPLASHLOGO.is_file() and args.no_build:
        return f"{SPLASHLOGO} is missing (build the host tools, or drop --no-build)"
    return None


def efivarfs_file(source: Path, folder: Path) -> tuple[bytes, list[str]]:
    """The variable's efivarfs file for FILE, and what was done to make it."""
    content = source.read_bytes()
    if content.startswith(PICTURES):
        made = folder / "logo.efivar"
        run = subprocess.run([str(SPLASHLOGO), "pack", str(source), "-o", str(made), "--efivarfs"],
                             capture_output=True, text=True)
        said = (run.stdout + run.stderr).rstrip().splitlines()
        if run.returncode != 0:
            raise ValueError(f"splashlogo pack {source} failed ({run.returncode}):\n  "
                             + "\n  ".join(said))
        return made.read_bytes(), [f"packed with splashlogo pack --efivarfs:"] + said
    # Raw content starts with the image package's 24-bit length and type 6;
    # the efivarfs form has the four attribute bytes first.
    if len(content) > 8 and content[:4] == EFIVARFS_ATTRIBUTES and content[7] == 0x06:
        return content, ["a payload in the efivarfs form"]
    return EFIVARFS_ATTRIBUTES + content, ["a raw payload: the efivarfs attributes put in front"]


def through_efivarfs(source: Path, resolution: tuple[int, int], route: "Route", context: Context,
                     folder: Path, say: Callable[[str], None]) -> list[str]:
    """The picture or payload in `source` through Linux's efivarfs and the
    next boot on `route`; what happened goes to `say`, the problems back."""
    width, height = resolution
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    try:
        efivar, how = efivarfs_file(source, folder)
    except (OSError, ValueError) as error:
        return [str(error)]
    say(how[0])
    for line in how[1:]:
        say(f"  {line}")
    (folder / "logo.efivar").write_bytes(efivar)
    content = efivar[4:]
    preview = folder / f"show-{width}x{height}.png"
    shown = subprocess.run([str(SPLASHLOGO), "show", str(folder / "logo.efivar"), "-o", str(preview),
                            "--resolution", f"{width}x{height}", "--force"],
                           capture_output=True, text=True)
    say("splashlogo show: " + (shown.stdout + shown.stderr).strip().replace("\n", "\n  "))
    try:
        linuxboot.prepare(context)  # the BGRT initramfs of the second boot
    except (linux.LinuxError, OSError, subprocess.CalledProcessError) as error:
        return [f"the Linux kernel: {error}"]

    store = folder / "OVMF_VARS.fd"
    problems: list[str] = []
    install = Scenario(
        "user-efivarfs/install", (width, height), ["linux"], integrated=True, compare=None,
        expect=[r"^LINUX LoadImage = EFI_SUCCESS$"],
        linux_files=linux_files(folder / "install", efivarfs_init(INSTALL_BODY),
                                {"/root/logo.efivar": efivar}))
    result = boot(install, folder / "install", context, route, store=store)
    problems += result.problems + check_report(install, result)
    transcript = efivarfs_transcript(folder / "install")
    say("what Linux said:")
    for line in transcript:
        say(f"  {line}")
    text = "\n".join(transcript) + "\n"
    for pattern in (r"# cp logo\.efivar \S+\nstatus=0\n", r"# cmp logo\.efivar \S+\nstatus=0\n"):
        if not re.search(pattern, text):
            problems.append(f"Linux did not write the variable (see {folder / 'install' / 'serial.log'})")
            break
    if problems:
        return problems

    shows = Scenario(
        "user-efivarfs/boot", (width, height), ["cmos", "bgrt", "linux"], integrated=True,
        bench="shot-logo", compare=None, bgrt="drawn",
        expect=[rf"^DISPLAY AddPackages total={len(content) + 4} = EFI_SUCCESS",
                r"^CMOS 0x6A = 0x1$", r"^LINUX LoadImage = EFI_SUCCESS$"])
    sub = folder / "boot"
    result = boot(shows, sub, context, route, store=store,
                  extra=["-fw_cfg", f"name=opt/splashdxe/bench,string={shows.bench}"])
    problems += result.problems + check_report(shows, result)
    if result.problems:
        return problems
    shot = dict(result.shots).get("logo")
    if shot is None or not preview.is_file():
        return problems + [f"no screenshot of the logo, or no splashlogo show picture ({preview})"]
    w, h, ovmf = png_read(shot)
    _, _, expected = png_read(preview)
    diff = sub / "logo-diff.png"
    count, _ = compare_and_mark(w, h, ovmf, expected, [Region("screen", 0, 0, w, h)], diff)
    if count:
        problems.append(f"the screen differs from splashlogo show in {count} pixels "
                        f"({shot} vs {preview}, {diff})")
    else:
        say(f"the screen ({shot}) equals splashlogo show's {preview.name} pixel for pixel")
    serial = sub / "serial.log"
    section = linux.serial_sections(serial.read_text(errors="replace") if serial.exists() else "")
    fields, _, _ = linux.parse_bgrt(section.get("bgrt", []))
    if fields:
        say("Linux's BGRT: " + " ".join(f"{k}={fields[k]}" for k in
                                        ("version", "status", "type", "xoffset", "yoffset")
                                        if k in fields))
    bgrt_problems, bgrt_notes = check_bgrt(shows, sub, result)
    for note in bgrt_notes:
        say(note)
    return problems + bgrt_problems


def run(args: argparse.Namespace, context: Context) -> int:
    # Here, not at the top: the scenario table imports this module, and the
    # routes import the table.
    from .routes import BY_NAME
    from .userboot import RESOLUTION
    resolution = tuple(int(v) for v in RESOLUTION.fullmatch(args.resolution).groups())
    folder = context.out / "user-efivarfs"
    problems = through_efivarfs(args.efivarfs, resolution, BY_NAME[ROUTE], context, folder, print)
    for problem in problems:
        print(f"FAIL {problem}")
    status = "failed" if problems else "passed"
    print(f"folder: {folder}")
    print(f"user efivarfs boot: {status}")
    return 0 if status == "passed" else 1


def run_scenario(scenario: Scenario, route: "Route", context: Context) -> Outcome:
    """A Debian picture no one here made, the way --efivarfs takes a user's."""
    started = time.monotonic()
    folder = route.folder(context.out, scenario)
    said: list[str] = []
    problems = through_efivarfs(USER_PICTURE, scenario.resolution, route, context, folder, said.append)
    (folder / "transcript.txt").write_text("\n".join(said) + "\n")
    notes = [line for line in said if line.startswith(("the screen", "Linux's BGRT"))]
    return Outcome(route.label(scenario), "failed" if problems else "passed", problems,
                   notes + [f"what it said: {folder / 'transcript.txt'}"], time.monotonic() - started,
                   folder)


JOB = Job("user-efivarfs", add_options, wanted, [ROUTE], run, check)

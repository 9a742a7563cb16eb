"""From a picture to the machine, as the guide (docs/custom-logo.md) tells a
user, on real software: the picture packed with `splashlogo pack
--efivarfs`, Linux booted on the machine writes it through efivarfs, the
machine boots again with the same variable store and shows it (as
`splashlogo show` renders it); Linux removes the variable the same way and
the next boot shows the built-in logo."""

from __future__ import annotations

import functools
import re
import shutil
import subprocess
import time
from pathlib import Path
from typing import TYPE_CHECKING

from . import linux
from .checks import check_report
from .images import Region, compare_and_mark, png_read
from .linuxboot import kit
from .machine import boot
from .places import REPO, SPLASHLOGO
from .scenario import Outcome, Scenario, drew

if TYPE_CHECKING:
    from .context import Context
    from .route import Route

EFIVARFS_SCENARIO = "efivarfs-logo"
LOGO_VARIABLE = "SplashLogoPackage-e5bbf7be-2417-499b-97db-39f4896391bc"
GUIDE_PICTURE = REPO / "tools" / "splashlogo" / "samples" / "gradient-shapes.png"


# The commands the guide gives, as a user's Debian has them (GNU coreutils
# and e2fsprogs, which busybox lacks or words differently): this machine's
# own programs with the libraries they load.
USER_PROGRAMS = ("cp", "rm", "ls", "cmp", "chattr", "lsattr")

@functools.cache
def host_programs(names: tuple[str, ...]) -> dict[str, bytes]:
    files: dict[str, bytes] = {}
    for name in names:
        program = shutil.which(name, path="/usr/bin:/bin")
        if program is None:
            raise linux.LinuxError(f"{name} not found on this machine (Debian: coreutils, e2fsprogs)")
        files.update(linux.program_files(Path(program), f"/usr/bin/{name}"))
    return files


def efivarfs_init(body: str) -> str:
    """An init that runs the body (shell, V = the variable's efivarfs file) in
    the section "efivarfs", each command shown with what it printed."""
    return (linux.INIT_PRELUDE +
            "chmod 755 /usr/bin/* /lib/x86_64-linux-gnu/* /lib64/*\n"
            "export PATH=/usr/bin:/bin LD_LIBRARY_PATH=/lib/x86_64-linux-gnu\n"
            # busybox's shell prefers its own applets: the programs by their path.
            "run() { p=$1; shift; echo \"# $p $*\"; /usr/bin/$p \"$@\" </dev/null 2>&1;"
            " echo \"status=$?\"; }\n"
            "cd /root\n" + linux.section_begin("efivarfs") +
            f"V=/sys/firmware/efi/efivars/{LOGO_VARIABLE}\n" + body +
            linux.section_end("efivarfs") + linux.POWEROFF)


INSTALL_BODY = """\
run cp too-big.efivar $V
run ls -l $V
run chattr -i $V
run rm $V
run cp logo.efivar $V
run cmp logo.efivar $V
run lsattr $V
"""

REMOVE_BODY = """\
run lsattr $V
run rm $V
run chattr -i $V
run rm $V
[ -e $V ] && echo "variable: still there" || echo "variable: gone"
"""


def linux_files(folder: Path, init: str, files: dict[str, bytes] | None = None) -> dict[str, Path]:
    files = {**host_programs(USER_PROGRAMS), **(files or {})}
    initrd = linux.initramfs(kit(), init, folder / "initrd.img", files)
    options = folder / "linux.txt"
    options.write_text(linux.command_line(initrd="\\SPLASHFT\\INITRD.IMG") + "\n")
    return {"LINUX.EFI": kit().kernel, "INITRD.IMG": initrd, "LINUX.TXT": options}


def efivarfs_transcript(folder: Path) -> list[str]:
    serial = folder / "serial.log"
    text = serial.read_text(errors="replace") if serial.exists() else ""
    return linux.serial_sections(text).get("efivarfs", [])


def run_efivarfs(scenario: Scenario, route: "Route", context: "Context") -> Outcome:
    """Three boots on one variable store: Linux installs the packed picture,
    the firmware shows it and Linux removes it, the built-in logo is back."""
    folder = route.folder(context.out, scenario)
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    started = time.monotonic()
    problems: list[str] = []
    notes: list[str] = []

    def finish() -> Outcome:
        status = "failed" if problems else "passed"
        return Outcome(route.label(scenario), status, problems, notes, time.monotonic() - started, folder)

    # The user's side: pack, check, preview.
    payload = folder / "logo.efivar"
    preview = folder / "show-1920x1080.png"
    for command in ([str(SPLASHLOGO), "pack", str(GUIDE_PICTURE), "-o", str(payload), "--efivarfs"],
                    [str(SPLASHLOGO), "check", str(payload)],
                    [str(SPLASHLOGO), "show", str(payload), "-o", str(preview)]):
        run = subprocess.run(command, capture_output=True, text=True)
        with (folder / "splashlogo.log").open("a") as log:
            log.write("$ " + " ".join(command) + "\n" + run.stdout + run.stderr)
        if run.returncode != 0:
            problems.append(f"{' '.join(command[1:3])} failed ({run.returncode}): "
                            f"{run.stderr.strip()[:300]}")
            return finish()
    content = payload.read_bytes()[4:]
    # Larger than OVMF lets one variable be.
    too_big = payload.read_bytes()[:4] + bytes(0x8400)
    store = folder / "OVMF_VARS.fd"

    boots = [
        ("install", ["showsplash", "readytoboot", "linux"],
         efivarfs_init(INSTALL_BODY),
         {"/root/logo.efivar": payload.read_bytes(), "/root/too-big.efivar": too_big},
         [r"^DISPLAY AddPackages total=33142 = EFI_SUCCESS"],
         [r"# cp logo\.efivar \S+\nstatus=0\n", r"# cmp logo\.efivar \S+\nstatus=0\n"]),
        ("custom", ["showsplash", "shot:logo", "cmos", "readytoboot", "linux"],
         efivarfs_init(REMOVE_BODY), None,
         [rf"^DISPLAY AddPackages total={len(content) + 4} = EFI_SUCCESS", r"^CMOS 0x6A = 0x1$"],
         [r"# chattr -i \S+\nstatus=0\n# rm \S+\nstatus=0\nvariable: gone"]),
        ("built-in", ["showsplash", "shot:logo", "cmos"], None, None,
         [r"^DISPLAY AddPackages total=33142 = EFI_SUCCESS", drew(3, "768x256", 576, 284),
          r"^CMOS 0x6A = 0x0$"], []),
    ]
    transcripts = []
    for name, steps, init, files, expect, said in boots:
        sub = folder / name
        sub.mkdir()
        boot_scenario = Scenario(
            f"{scenario.name}/{name}", (1920, 1080), steps, {}, cmos6a=0x00, expect=expect,
            linux_files=linux_files(sub, init, files) if init else None)
        result = boot(boot_scenario, sub, context, route, store=store)
        problems.extend(f"{name}: {p}" for p in result.problems + check_report(boot_scenario, result))
        if init:
            transcript = efivarfs_transcript(sub)
            transcripts += [f"# boot {name}"] + transcript
            text = "\n".join(transcript) + "\n"
            for pattern in said:
                if not re.search(pattern, text):
                    problems.append(f"{name}: Linux did not say {pattern!r} (see {sub / 'serial.log'})")
        shot = dict(result.shots).get("logo")
        if name == "custom" and shot is not None and not result.problems:
            width, height, ovmf = png_read(shot)
            _, _, shown = png_read(preview)
            diff = sub / "logo-diff.png"
            count, details = compare_and_mark(width, height, ovmf, shown,
                                              [Region("screen", 0, 0, width, height)], diff)
            if count:
                problems.append(f"custom: the screen differs from splashlogo show in {count} "
                                f"pixels ({shot} vs {preview}, {diff})")
            else:
                notes.append(f"custom: the screen equals splashlogo show's {preview.name}")
        if problems:
            break
    (folder / "linux-transcript.txt").write_text("\n".join(transcripts) + "\n")
    notes.append(f"what Linux said: {folder / 'linux-transcript.txt'}")
    return finish()

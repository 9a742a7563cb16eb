"""The splash added to a machine that keeps its firmware: Debian's stock OVMF
(with its own LogoDxe), a GPT disk with an EFI system partition, and Linux
booted on it running the project's installer (`splashlogo install-driver`),
as the machine's owner would. Two routes:

  addon     OVMF_CODE_4M.fd: install, the splash and prompt on the next boot
            (pixel for pixel the simulator's) and the driver's logo in Linux's
            BGRT, a second install that changes nothing, the custom logo,
            remove (the stock logo and the exact earlier variables and files
            back), and the modules in the wrong order (the stock logo stays).
  addon-sb  OVMF_CODE_4M.secboot.fd with a copy of Debian's snakeoil store,
            Secure Boot on in every boot: unsigned modules refused (the boot
            goes on with the stock logo and the stock BGRT), modules signed
            with the snakeoil key showing the splash and prompt and handing
            their logo to Linux's BGRT. Linux is Debian's kernel signed with
            the snakeoil key at test time and started by BDS from the ESP as
            Boot0F10, so the firmware checks it against db as any boot loader;
            only the first boot, which puts that boot option in place, comes
            in through QEMU's -kernel (see `route_addon_sb`).

`run.py --firmware addon --firmware addon-sb` runs them (one scenario each,
owner-install). The screenshots are taken by the bench's own module
(SplashBenchDxe, test equipment), which the first Linux boot adds as
Driver0000 ahead of everything the installer writes: after ShowSplash, at
ready-to-boot before the driver's wipe, and right after it. The disk is made
without root: mkfs.vfat and mtools into a partition image, sgdisk for the GPT.
"""

from __future__ import annotations

import dataclasses
import hashlib
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import uuid
from pathlib import Path
from typing import TYPE_CHECKING

from . import linux
from .compare import check_screens
from .contents import config_bytes, custom_logo_gif, image_package
from .efivarfs import GUIDE_PICTURE
from .images import Region, compare_and_mark, png_read
from .machine import BootResult, serve
from .places import OVMF_CODE, OVMF_DIR, OVMF_VARS, QEMU, REPO, SPLASHLOGO
from .scenario import Outcome, Scenario

if TYPE_CHECKING:
    from .context import Context
    from .route import Route as BenchRoute

OVMF_SECBOOT_CODE = OVMF_DIR / "OVMF_CODE_4M.secboot.fd"
SNAKEOIL_VARS = OVMF_DIR / "OVMF_VARS_4M.snakeoil.fd"
SNAKEOIL_KEY = Path("/usr/share/ovmf/PkKek-1-snakeoil.key")
SNAKEOIL_CERT = Path("/usr/share/ovmf/PkKek-1-snakeoil.pem")
SNAKEOIL_PASSPHRASE = "snakeoil"  # Debian's published test key

GLOBAL_GUID = "8be4df61-93ca-11d2-aa0d-00e098032b8c"
PLATFORM_GUID = "2a4dc6b7-41f5-45dd-b46f-2dd334c1cf65"  # MorvexConfig's vendor
# The disk: one GPT partition of the ESP type, blocks 2048 .. 2048 + 81920.
DISK_BYTES = 48 * 1024 * 1024
PART_START = 2048
PART_BLOCKS = 81920
PART_GUID = "5d1f1e6a-8c2b-4f0e-9a77-3e2f6b1c0a01"
DISK_GUID = "9b0c2a55-61d4-4f7e-8e0a-2c1b7d3e4f50"
BENCH_MODULE = "\\SPLASHFT\\BENCH.EFI"
SHOTS = "shot-logo shot-prompt shot-cleared"
ALL_STAGES = ["showsplash", "shot:logo", "prompt", "shot:prompt", "readytoboot", "shot:cleared"]
BOOT_TIMEOUT = 240.0


class AddonError(RuntimeError):
    pass


# mkfs.vfat and sgdisk live in /usr/sbin, which a user's PATH may lack.
TOOL_PATH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])
TOOLS = ("mkfs.vfat", "mmd", "mcopy", "mdir", "sgdisk", "sbsign", "sbattach", "sbverify",
         "openssl")


def _tool(command: list[str], **kwargs) -> str:
    env = {**os.environ, "MTOOLS_SKIP_CHECK": "1", "PATH": TOOL_PATH}
    done = subprocess.run(command, capture_output=True, text=True, env=env, **kwargs)
    if done.returncode != 0:
        raise AddonError(f"{' '.join(command[:3])} failed: {(done.stderr or done.stdout).strip()[:300]}")
    return done.stdout


# ------------------------------------------------------------ the disk ----

def make_disk(path: Path, files: dict[str, bytes]) -> None:
    """A GPT disk whose ESP holds the files (paths with "/", from the root)."""
    part = path.with_suffix(".part")
    part.unlink(missing_ok=True)
    _tool(["mkfs.vfat", "-C", "-n", "ESP", "-i", "5a1a5d1e", str(part), str(PART_BLOCKS // 2)])
    made = set()
    for name, content in sorted(files.items()):
        folders = name.split("/")[:-1]
        for depth in range(1, len(folders) + 1):
            folder = "/".join(folders[:depth])
            if folder not in made:
                _tool(["mmd", "-i", str(part), "::/" + folder])
                made.add(folder)
        with tempfile.NamedTemporaryFile() as source:
            source.write(content)
            source.flush()
            _tool(["mcopy", "-i", str(part), source.name, "::/" + name])
    with open(path, "wb") as disk:
        disk.truncate(DISK_BYTES)
    _tool(["sgdisk", "-U", DISK_GUID, "-n", f"1:{PART_START}:+{PART_BLOCKS}", "-t", "1:EF00",
           "-u", f"1:{PART_GUID}", "-c", "1:ESP", str(path)])
    with open(path, "r+b") as disk, open(part, "rb") as fs:
        disk.seek(PART_START * 512)
        disk.write(fs.read())
    part.unlink()


def put_files(disk: Path, files: dict[str, bytes]) -> None:
    """Writes (or replaces) files in existing folders of the disk's ESP."""
    for name, content in sorted(files.items()):
        with tempfile.NamedTemporaryFile() as source:
            source.write(content)
            source.flush()
            _tool(["mcopy", "-o", "-i", f"{disk}@@{PART_START * 512}", source.name, "::/" + name])


def esp_files(disk: Path) -> dict[str, str]:
    """Every file on the disk's ESP: path -> SHA-256 (folders as "/")."""
    with tempfile.TemporaryDirectory() as work:
        part = Path(work) / "esp.part"
        with open(disk, "rb") as source:
            source.seek(PART_START * 512)
            part.write_bytes(source.read(PART_BLOCKS * 512))
        listing = _tool(["mdir", "-i", str(part), "-/", "-b", "::/"])
        found: dict[str, str] = {}
        for line in listing.split():
            name = line[len("::/"):] if line.startswith("::/") else line
            if name.endswith("/"):
                found[name] = "/"
                continue
            local = Path(work) / "file"
            _tool(["mcopy", "-n", "-i", str(part), line, str(local)])
            found[name] = hashlib.sha256(local.read_bytes()).hexdigest()
            local.unlink()
        return found


# ---------------------------------------------------- a load option -------

def _ucs2(text: str) -> bytes:
    return text.encode("utf-16-le") + b"\0\0"


def load_option(description: str, file: str, data: bytes = b"") -> bytes:
    """EFI_LOAD_OPTION for a file on the ESP: HD(1,GPT,...)/File(file), active,
    with its optional data (what the image gets as its load options)."""
    hd = struct.pack("<BBHIQQ16sBB", 4, 1, 42, 1, PART_START, PART_BLOCKS,
                     uuid.UUID(PART_GUID).bytes_le, 2, 2)
    name = _ucs2(file)
    path = hd + struct.pack("<BBH", 4, 4, 4 + len(name)) + name + bytes([0x7F, 0xFF, 4, 0])
    return struct.pack("<IH", 1, len(path)) + _ucs2(description) + path + data


def efivarfs(content: bytes, attributes: int = 7) -> bytes:
    return struct.pack("<I", attributes) + content


# --------------------------------------------------------- Linux side -----

def init_script(body: str) -> str:
    """An init that mounts the ESP at /boot/efi, runs the body in the section
    "addon" (each `run` shows its command, output and status) and powers off."""
    bgrt = linux.bgrt_script()
    assert bgrt.startswith(linux.INIT_PRELUDE) and bgrt.endswith(linux.POWEROFF)
    bgrt_body = bgrt[len(linux.INIT_PRELUDE):-len(linux.POWEROFF)]
    return (linux.INIT_PRELUDE + linux.load_disk_modules() +
            "chmod 755 /usr/bin/* /lib/x86_64-linux-gnu/* /lib64/*\n"
            "export PATH=/usr/bin:/bin LD_LIBRARY_PATH=/lib/x86_64-linux-gnu\n"
            "export ASAN_OPTIONS=detect_leaks=0\n"
            "mkdir -p /boot/efi && mount -t vfat /dev/vda1 /boot/efi\n"
            f"E=/sys/firmware/efi/efivars G={GLOBAL_GUID}\n"
            "run() { echo \"# $*\"; \"$@\" </dev/null 2>&1; echo \"status=$?\"; }\n"
            # The boot variables as they are: name and SHA-256 of each file.
            "snapshot() { echo \"snapshot $1\"; for f in $E/Driver*-$G $E/SplashLogoPackage-* "
            f"$E/MorvexConfig-*; do [ -e \"$f\" ] && echo \"  $(basename $f) "
            "$(sha256sum < $f | cut -d' ' -f1)\"; done; echo \"end snapshot\"; }\n"
            "cd /root\n" + bgrt_body + linux.section_begin("addon") + body +
            linux.section_end("addon") + "umount /boot/efi\n" + linux.POWEROFF)


def snapshots(lines: list[str]) -> dict[str, list[str]]:
    found: dict[str, list[str]] = {}
    current: list[str] | None = None
    for line in lines:
        if line.startswith("snapshot "):
            current = found.setdefault(line.split(" ", 1)[1], [])
        elif line == "end snapshot":
            current = None
        elif current is not None:
            current.append(line.strip())
    return found


# ------------------------------------------------------------ the boot ----

@dataclasses.dataclass
class Machine:
    code: Path
    vars_file: Path
    disk: Path
    secure: bool = False


def qemu(machine: Machine, folder: Path, qmp: Path, kernel: tuple[Path, Path] | None,
         accel: str) -> list[str]:
    command = [
        QEMU, "-accel", accel,
        "-machine", "q35,smm=on" if machine.secure else "q35", "-m", "512",
        "-display", "none", "-vga", "none",
        "-device", "VGA,edid=on,xres=1920,yres=1080,vgamem_mb=64",
        "-drive", f"if=pflash,format=raw,readonly=on,file={machine.code}",
        "-drive", f"if=pflash,format=raw,file={machine.vars_file}",
        "-drive", f"if=none,id=disk,format=raw,file={machine.disk}",
        "-device", "virtio-blk-pci,drive=disk",
        "-net", "none", "-no-reboot",
        "-device", "isa-debug-exit,iobase=0xf4,iosize=4",
        "-serial", f"file:{folder / 'serial.log'}",
        "-chardev", f"file,id=report,path={folder / 'report.txt'}",
        "-device", "isa-debugcon,iobase=0xe9,chardev=report",
        "-fw_cfg", f"name=opt/splashdxe/bench,string={SHOTS}",
        "-qmp", f"unix:{qmp},server=on,wait=off",
    ]
    if machine.secure:
        command += ["-global", "driver=cfi.pflash01,property=secure,value=on"]
    if kernel is not None:
        command += ["-kernel", str(kernel[0]), "-initrd", str(kernel[1]),
                    "-append", linux.command_line()]
    return command


def boot(machine: Machine, folder: Path, kernel: tuple[Path, Path] | None, accel: str) -> BootResult:
    """One boot; serves the bench module's screenshot points."""
    folder.mkdir(parents=True, exist_ok=True)
    return serve(lambda qmp: qemu(machine, folder, qmp, kernel, accel), folder, BOOT_TIMEOUT)


def transcript(folder: Path, section: str = "addon") -> list[str]:
    serial = folder / "serial.log"
    text = serial.read_text(errors="replace") if serial.exists() else ""
    return linux.serial_sections(text).get(section, [])


def said(lines: list[str], pattern: str) -> bool:
    return re.search(pattern, "\n".join(lines) + "\n", re.M) is not None


def same_screens(first: Path, second: Path, diff: Path) -> int:
    width, height, a = png_read(first)
    other_width, other_height, b = png_read(second)
    if (width, height) != (other_width, other_height):
        return width * height
    count, _ = compare_and_mark(width, height, a, b,
                                      [Region("screen", 0, 0, width, height)], diff)
    return count


# ---------------------------------------------------------- the routes ----

class Boots:
    """The boots of one route, in order, on one disk and one variable store."""

    def __init__(self, name: str, folder: Path, context: "Context"):
        self.name = name
        self.context = context
        self.folder = folder
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder.mkdir(parents=True)
        self.problems: list[str] = []
        self.notes: list[str] = []
        self.seconds = 0.0
        self.kit = linux.prepare()
        self.transcripts: list[str] = []

    def same_screen(self, first: Path, second: Path, diff: Path, differs: str,
                    equals: str) -> None:
        """A problem `differs` (with the count) unless the two screens agree."""
        count = same_screens(first, second, diff)
        if count:
            self.problems.append(f"{differs} in {count} pixels")
        else:
            self.notes.append(equals)

    def boot(self, step: str, machine: Machine, body: str | None = None,
             files: dict[str, bytes] | None = None, expect: list[str] = (),
             forbid: list[str] = (), linux_said: list[str] = (),
             from_esp: bool = False) -> tuple[BootResult, list[str]]:
        """One boot; with a body, Linux runs it: through QEMU's -kernel, or
        (from_esp) as the boot option ESP_LINUX_OPTION, its initramfs written
        to the ESP first."""
        folder = self.folder / step
        folder.mkdir(parents=True, exist_ok=True)
        kernel = None
        if body is not None:
            initrd = linux.initramfs(self.kit, init_script(body), folder / "initrd.img", files or {})
            if from_esp:
                put_files(machine.disk, {ESP_INITRD: initrd.read_bytes()})
            else:
                kernel = (self.kit.kernel, initrd)
        result = boot(machine, folder, kernel, self.context.accel)
        self.seconds += result.seconds
        problems = list(result.problems)
        if body is not None and result.exit_code != 0:
            problems.append(f"QEMU exit code {result.exit_code}, expected 0 (Linux's power-off)")
        at = 0
        for pattern in expect:
            for index in range(at, len(result.lines)):
                if re.search(pattern, result.lines[index]):
                    at = index + 1
                    break
            else:
                problems.append(f"report lacks {pattern!r} (in order; see {folder / 'report.txt'})")
        for pattern in forbid:
            if any(re.search(pattern, line) for line in result.lines):
                problems.append(f"report has {pattern!r} (see {folder / 'report.txt'})")
        said_lines = transcript(folder) if body is not None else []
        if body is not None:
            self.transcripts += [f"# boot {step}"] + said_lines
            for pattern in linux_said:
                if not said(said_lines, pattern):
                    problems.append(f"Linux did not say {pattern!r} (see {folder / 'serial.log'})")
        self.problems += [f"{step}: {p}" for p in problems]
        return result, said_lines

    def compare_with_simulator(self, step: str, result: BootResult,
                               variables: dict[str, bytes], bgrt: bool) -> None:
        scenario = Scenario(f"{self.name}/{step}", (1920, 1080), [], variables,
                            sim_steps=ALL_STAGES, bgrt="drawn" if bgrt else None)
        problems, notes = check_screens(scenario, self.folder / step, result, self.context)
        self.problems += [f"{step}: {p}" for p in problems]
        self.notes += [f"{step}: {n}" for n in notes]

    def check_stock_bgrt(self, step: str, stock: list[str]) -> None:
        fields = transcript(self.folder / step, "bgrt")
        if not stock or fields != stock:
            self.problems.append(f"{step}: Linux's BGRT is not the stock boot's "
                                 f"(see {self.folder / step / 'serial.log'})")
        else:
            self.notes.append(f"{step}: Linux's BGRT is the stock logo's, byte for byte")

    def check_serial(self, step: str, line: str) -> None:
        serial = self.folder / step / "serial.log"
        if line not in (serial.read_text(errors="replace") if serial.exists() else ""):
            self.problems.append(f"{step}: the serial port lacks {line!r} (see {serial})")

    def outcome(self) -> Outcome:
        (self.folder / "linux-transcript.txt").write_text("\n".join(self.transcripts) + "\n")
        self.notes.append(f"what Linux said: {self.folder / 'linux-transcript.txt'}")
        return Outcome(self.name, "failed" if self.problems else "passed", self.problems,
                       self.notes, self.seconds, self.folder)


def prompt_config() -> bytes:
    return config_bytes()


def bench_option_body() -> str:
    """The bench's own module ahead of everything (test equipment), and the
    platform's configuration with the prompt on."""
    return ("run cp /root/bench-option.efivar $E/Driver0000-$G\n"
            "run cp /root/bench-order.efivar $E/DriverOrder-$G\n"
            f"run cp /root/config.efivar $E/MorvexConfig-{PLATFORM_GUID}\n")


def common_files(modules: dict[str, Path]) -> dict[str, bytes]:
    files = linux.program_files(SPLASHLOGO, "/usr/bin/splashlogo")
    files["/root/bench-option.efivar"] = efivarfs(
        load_option("SplashDxe bench (test equipment)", BENCH_MODULE))
    files["/root/bench-order.efivar"] = efivarfs(b"\0\0")
    files["/root/config.efivar"] = efivarfs(prompt_config())
    for folder, source in modules.items():
        for name in ("SplashPlatformDxe.efi", "SplashDxe.efi"):
            files[f"/splash/{folder}/{name}"] = (source / name).read_bytes()
    return files


INSTALL = "run splashlogo install-driver --from /splash/built\n"
STATUS = "run splashlogo status\n"
PLATFORM_TAKES_OVER = r"^PLATFORM take over PlatformLogo \(1 instances\) = EFI_SUCCESS$"
SPLASH_SHOWN = [r"^SHOT 65 logo$", r"^PLATFORM ShowSplash = EFI_SUCCESS$",
                r"^PLATFORM prompt signalled = EFI_SUCCESS$", r"^SHOT 66 prompt$",
                r"^SHOT 67 cleared$"]


def route_addon(route: Boots, built: Path, bench_module: Path) -> Outcome:
    payload = packed_logo(route.folder)
    disk = route.folder / "disk.img"
    make_disk(disk, {"SPLASHFT/BENCH.EFI": bench_module.read_bytes()})
    esp_before = esp_files(disk)
    vars_file = route.folder / "OVMF_VARS.fd"
    shutil.copyfile(OVMF_VARS, vars_file)
    machine = Machine(OVMF_CODE, vars_file, disk)
    files = common_files({"built": built})
    files["/root/logo.bin"] = payload.read_bytes()
    files["/root/card.bin"] = image_package([custom_logo_gif()])
    content = payload.read_bytes()

    # 1: the owner installs the splash on a machine with its stock firmware.
    _, said_install = route.boot(
        "install", machine, bench_option_body() + "snapshot before\n" + INSTALL + STATUS, files,
        forbid=[r"^PLATFORM "],
        linux_said=[r"^Driver0001: HD\(1,GPT,5d1f1e6a-8c2b-4f0e-9a77-3e2f6b1c0a01,0x800,0x14000\)"
                    r"/File\(\\EFI\\SPLASH\\SplashPlatformDxe\.efi\)$",
                    r"^Driver0002: HD\(1,GPT,[^)]*\)/File\(\\EFI\\SPLASH\\SplashDxe\.efi\)$",
                    r"^DriverOrder: 0000 -> 0000,0001,0002$", r"^order: platform module first",
                    r"^Secure Boot: off, setup mode \(no platform key\)$"])
    stock_bgrt = route.folder / "install" / "stock-bgrt.txt"
    stock_fields = linux.serial_sections((route.folder / "install" / "serial.log").read_text(
        errors="replace")).get("bgrt", [])
    stock_bgrt.write_text("\n".join(stock_fields) + "\n")
    if route.problems:
        return route.outcome()

    # 2: the splash and prompt, the BGRT, and a second install that changes nothing.
    result, _ = route.boot(
        "splash", machine,
        # A logo, replaced by another (the variable is immutable by then).
        "snapshot first\n" + INSTALL + "snapshot second\nrun splashlogo install /root/card.bin\n"
        "run splashlogo install /root/logo.bin\n",
        files, expect=[PLATFORM_TAKES_OVER, r"^DISPLAY AddPackages total=33142 = EFI_SUCCESS",
                       r"^PLATFORM console mode=1 80x50"] + SPLASH_SHOWN,
        linux_said=[r"already installed on /boot/efi: nothing changed",
                    r"install /root/card.bin\nwrote .*SplashLogoPackage.*\nstatus=0\n"
                    r"# splashlogo install /root/logo.bin\nwrote .*SplashLogoPackage.*\nstatus=0"])
    said_splash = transcript(route.folder / "splash")
    shots = snapshots(said_splash)
    if shots.get("first") != shots.get("second"):
        route.problems.append("splash: the second install changed the variables")
    if not route.problems:
        route.compare_with_simulator("splash", result, {"MorvexConfig": prompt_config()}, bgrt=True)
    if route.problems:
        return route.outcome()

    # 3: the custom logo; then the owner takes everything away again.
    result, said_custom = route.boot(
        "custom", machine,
        "run splashlogo remove\nrun splashlogo remove-driver\nsnapshot after\n" + STATUS, files,
        expect=[PLATFORM_TAKES_OVER, rf"^DISPLAY AddPackages total={len(content) + 4} = EFI_SUCCESS"]
        + SPLASH_SHOWN,
        linux_said=[r"^removed SplashLogoPackage", r"^DriverOrder: 0000,0001,0002 -> 0000$",
                    r"^install record: none"])
    if not route.problems:
        route.compare_with_simulator("custom", result, {"MorvexConfig": prompt_config(),
                                                        "SplashLogoPackage": content}, bgrt=True)
    before = snapshots(said_install).get("before")
    after = snapshots(said_custom).get("after")
    if before is None or before != after:
        route.problems.append(f"remove: the variables differ from before the install: {before} vs {after}")
    else:
        route.notes.append("remove: Driver####, DriverOrder and the logo variable as before the install")
    esp_after = esp_files(disk)
    if esp_after != esp_before:
        route.problems.append(f"remove: the ESP differs from before the install: {esp_before} vs {esp_after}")
    else:
        route.notes.append("remove: the ESP's files and folders as before the install")
    if route.problems:
        return route.outcome()

    # 4: the stock logo is back (the BGRT as on the first boot); install again
    # and put SplashDxe before its platform module.
    wrong = struct.pack("<I", 7) + struct.pack("<HHH", 0, 2, 1)
    files["/root/wrong-order.efivar"] = wrong
    result, _ = route.boot(
        "stock", machine, INSTALL + "run cp /root/wrong-order.efivar $E/DriverOrder-$G\n" + STATUS,
        files, forbid=[r"^PLATFORM "], expect=[r"^SHOT 66 prompt$", r"^SHOT 67 cleared$"],
        linux_said=[r"WRONG: SplashDxe starts before its platform module"])
    route.check_stock_bgrt("stock", stock_fields)
    stock_shot = dict(result.shots).get("cleared")
    if route.problems:
        return route.outcome()

    # 5: in the wrong order the driver's entry fails; the firmware's logo stays.
    result, _ = route.boot(
        "wrong-order", machine, "run splashlogo remove-driver\n", files,
        expect=[PLATFORM_TAKES_OVER, r"^PLATFORM launch protocol absent \(EFI_NOT_FOUND\)$",
                r"^SHOT 66 prompt$", r"^SHOT 67 cleared$"],
        forbid=[r"^PLATFORM ShowSplash", r"^DISPLAY "],
        linux_said=[r"changed after the install"])
    route.check_stock_bgrt("wrong-order", stock_fields)
    shot = dict(result.shots).get("cleared")
    if stock_shot and shot:
        route.same_screen(stock_shot, shot, route.folder / "wrong-order" / "cleared-diff.png",
                          "wrong-order: the screen differs from the stock boot's",
                          "wrong-order: the screen equals the stock boot's")
    return route.outcome()




def sign(modules: Path, output: Path) -> None:
    env = {**os.environ, "SIGN_FROM": str(modules), "SIGN_PASSIN": f"pass:{SNAKEOIL_PASSPHRASE}"}
    done = subprocess.run([str(REPO / "scripts" / "sign-efi.sh"), str(SNAKEOIL_KEY),
                           str(SNAKEOIL_CERT), str(output)], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        raise AddonError(f"signing failed: {done.stderr.strip()[:300]}")


def sign_file(image: Path, work: Path, strip: bool = False) -> bytes:
    """The image signed with the snakeoil key and checked with sbverify; strip:
    the signatures it carries taken off first, so the snakeoil one is its only."""
    private = Path(tempfile.mkdtemp(dir=work))
    try:
        key = private / "key.pem"
        _tool(["openssl", "pkey", "-passin", f"pass:{SNAKEOIL_PASSPHRASE}", "-in", str(SNAKEOIL_KEY),
               "-out", str(key)])
        source = image
        if strip and "signature 1" in _tool(["sbverify", "--list", str(image)]):
            source = private / "unsigned.efi"
            shutil.copyfile(image, source)
            _tool(["sbattach", "--remove", str(source)])
        signed = private / "signed.efi"
        _tool(["sbsign", "--key", str(key), "--cert", str(SNAKEOIL_CERT), "--output", str(signed),
               str(source)])
        _tool(["sbverify", "--cert", str(SNAKEOIL_CERT), str(signed)])
        return signed.read_bytes()
    finally:
        shutil.rmtree(private, ignore_errors=True)


# Linux on the Secure Boot route: Debian's kernel re-signed with the snakeoil
# key, started by BDS from the ESP as Boot0F10 (clear of the numbers BDS gives
# its own options) with its initramfs beside it.
ESP_LINUX = "SPLASHFT/LINUX.EFI"
ESP_INITRD = "SPLASHFT/INITRD.IMG"
ESP_DEBIAN_LINUX = "SPLASHFT/DEBIAN.EFI"
ESP_LINUX_OPTION = 0x0F10


def linux_option(file: str, description: str) -> bytes:
    command_line = linux.command_line(initrd="\\" + ESP_INITRD.replace("/", "\\"))
    return efivarfs(load_option(description, "\\" + file.replace("/", "\\"),
                                _ucs2(command_line)))


def linux_option_body() -> str:
    """Boot0F10 (the signed kernel on the ESP) put first in BootOrder."""
    return (f"run cp /root/linux-option.efivar $E/Boot{ESP_LINUX_OPTION:04X}-$G\n"
            "{ printf '\\007\\000\\000\\000"
            f"\\{ESP_LINUX_OPTION & 0xFF:03o}\\{ESP_LINUX_OPTION >> 8:03o}'; [ -e $E/BootOrder-$G ] && "
            "tail -c +5 $E/BootOrder-$G; } > /tmp/order\n"
            "run cp /tmp/order $E/BootOrder-$G\n")


# What the firmware says about the boot Linux runs in: BootCurrent (the boot
# option BDS started, absent for QEMU's -kernel) and the SecureBoot variable.
BOOT_FACTS = "".join(f"echo \"{name}: $(tail -c +5 $E/{name}-$G 2>/dev/null | od -An -tx1)\"\n"
                     for name in ("BootCurrent", "SecureBoot"))
STARTED_BY_BDS = rf"^BootCurrent: +{ESP_LINUX_OPTION & 0xFF:02x} {ESP_LINUX_OPTION >> 8:02x}$"
SECURE_BOOT_ON = [r"^SecureBoot: +01$", r"^Secure Boot: on \(the modules must be signed by a key in db\)$"]
STUB_SAYS_ON = "EFI stub: UEFI Secure Boot is enabled."


def route_addon_sb(route: Boots, built: Path, bench_module: Path, harness: Path) -> Outcome:
    """Every boot has Secure Boot on. QEMU's -kernel is no way to start Linux
    here: OVMF's loader for it (X86QemuLoadImageLib) falls back to its legacy
    Linux loader, which checks no signature, when LoadImage refuses the image,
    so an unsigned or foreign-signed kernel starts all the same. So the first
    boot's Linux, which comes in that way, only puts the test equipment in
    place (the bench module, the configuration, Boot0F10) and the unsigned
    modules to be refused; every later Linux is the signed kernel that BDS
    loads from the ESP like any boot loader, checked against db and dbx
    (fixed media: PcdFixedMediaImageVerificationPolicy, deny)."""
    signed = route.folder / "signed-modules"
    sign(built, signed)
    # The bench's module and the harness (the boot option that ends the last
    # boot) are signed too: the test equipment must load under Secure Boot.
    disk = route.folder / "disk.img"
    make_disk(disk, {"SPLASHFT/BENCH.EFI": sign_file(bench_module, route.folder),
                     "EFI/BOOT/BOOTX64.EFI": sign_file(harness, route.folder),
                     "SPLASHFT/SCENARIO.TXT": b"name=addon-sb\ndriver=firmware\n",
                     ESP_LINUX: sign_file(route.kit.kernel, route.folder, strip=True),
                     ESP_DEBIAN_LINUX: route.kit.kernel.read_bytes(),
                     ESP_INITRD: b""})
    vars_file = route.folder / "OVMF_VARS.fd"
    shutil.copyfile(SNAKEOIL_VARS, vars_file)
    secure = Machine(OVMF_SECBOOT_CODE, vars_file, disk, secure=True)
    files = common_files({"unsigned": built, "signed": signed})
    files["/root/linux-option.efivar"] = linux_option(
        ESP_LINUX, "Linux (SplashDxe bench, signed with the snakeoil key)")
    files["/root/debian-option.efivar"] = linux_option(
        ESP_DEBIAN_LINUX, "Linux (Debian's kernel as shipped, not signed by a key in db)")
    stock_screen = [r"^SHOT 66 prompt$", r"^SHOT 67 cleared$"]
    ours = [r"^PLATFORM ", r"^DISPLAY "]

    # 1: the test equipment, and the unsigned modules installed.
    route.boot("install-unsigned", secure,
               bench_option_body() + linux_option_body() + BOOT_FACTS +
               "run splashlogo install-driver --from /splash/unsigned\n" + STATUS, files,
               linux_said=[r"^DriverOrder: 0000 -> 0000,0001,0002$", *SECURE_BOOT_ON])
    stock_fields = transcript(route.folder / "install-unsigned", "bgrt")
    if route.problems:
        return route.outcome()
    # 2: the signed kernel from the ESP; the unsigned modules are refused and
    # the boot goes on with the firmware's logo (its BGRT too); the owner
    # puts signed modules in their place, the variables stay.
    refused, said_refused = route.boot(
        "refused", secure,
        "snapshot first\nrun splashlogo install-driver --from /splash/signed\nsnapshot second\n"
        + BOOT_FACTS + STATUS, files, expect=stock_screen, forbid=ours,
        linux_said=[r"installed on /boot/efi \(3 changes\)", r"matches what was installed",
                    STARTED_BY_BDS, *SECURE_BOOT_ON], from_esp=True)
    route.check_stock_bgrt("refused", stock_fields)
    shots = snapshots(said_refused)
    if shots.get("first") != shots.get("second"):
        route.problems.append("refused: replacing the files changed the variables")
    route.check_serial("refused", STUB_SAYS_ON)
    if route.problems:
        return route.outcome()
    # 3: signed by a key in db: the splash and prompt as the simulator's, the
    # driver's logo in Linux's BGRT. Then the owner removes it, and the bench
    # puts Debian's kernel as shipped in Boot0F10 for the last boot.
    result, _ = route.boot(
        "signed", secure,
        BOOT_FACTS + STATUS + "run splashlogo remove-driver\n"
        f"run cp /root/debian-option.efivar $E/Boot{ESP_LINUX_OPTION:04X}-$G\n",
        files, expect=[PLATFORM_TAKES_OVER, r"^PLATFORM console mode=1 80x50"] + SPLASH_SHOWN,
        linux_said=[STARTED_BY_BDS, *SECURE_BOOT_ON, r"^DriverOrder: 0000,0001,0002 -> 0000$"],
        from_esp=True)
    if not route.problems:
        route.compare_with_simulator("signed", result, {"MorvexConfig": prompt_config()}, bgrt=True)
    if route.problems:
        return route.outcome()
    # 4: removed: the stock screen equals the one with the refused modules;
    # Debian's kernel, not signed by a key in db, is refused too, and BDS
    # goes on to the next option (the harness, which ends the boot).
    stock, _ = route.boot("stock", secure, expect=stock_screen + [r"^HARNESS start"], forbid=ours)
    if STUB_SAYS_ON in (route.folder / "stock" / "serial.log").read_text(errors="replace"):
        route.problems.append("stock: Debian's kernel started, though no key in db signed it")
    else:
        route.notes.append("stock: Debian's kernel as shipped was refused; BDS went on")
    first, second = dict(refused.shots).get("cleared"), dict(stock.shots).get("cleared")
    if first and second:
        route.same_screen(second, first, route.folder / "stock" / "cleared-diff.png",
                          "refused: the screen differs from the stock one",
                          "refused: the screen equals the machine's own without the modules")
    return route.outcome()


def packed_logo(folder: Path) -> Path:
    payload = folder / "logo.bin"
    _tool([str(SPLASHLOGO), "pack", str(GUIDE_PICTURE), "-o", str(payload), "-q"])
    return payload


OWNER_SCENARIO = "owner-install"


def run(scenario: Scenario, route: "BenchRoute", context: "Context", store: Path | None = None) -> Outcome:
    """The route's one scenario: the owner's boots in order (store: unused,
    each route keeps its own disk and variable store)."""
    efi = REPO / "build" / "efi"
    folder = route.folder(context.out, scenario)
    label = route.label(scenario)
    started = time.monotonic()
    try:
        for tool in TOOLS:
            if shutil.which(tool, path=TOOL_PATH) is None:
                raise AddonError(f"{tool} missing (scripts/deps.sh installs it)")
        boots = Boots(label, folder, context)
        if route.name == "addon":
            return route_addon(boots, efi, efi / "SplashBenchDxe.efi")
        return route_addon_sb(boots, efi, efi / "SplashBenchDxe.efi", context.harness)
    except (AddonError, linux.LinuxError, OSError, subprocess.CalledProcessError) as error:
        return Outcome(label, "failed", [str(error)], [], time.monotonic() - started, folder)


def addon_scenarios(marker: bytes | None) -> list[Scenario]:
    return [Scenario(OWNER_SCENARIO, (1920, 1080), [], uses_linux=True, about=(
        "installed from Linux on stock OVMF: splash, prompt and BGRT as the simulator's, a "
        "second install changes nothing, the custom logo, remove back to the stock logo and "
        "the earlier variables and files, the wrong order keeps the stock logo"))]


def secure_boot_scenarios(marker: bytes | None) -> list[Scenario]:
    return [Scenario(OWNER_SCENARIO, (1920, 1080), [], uses_linux=True, about=(
        "Secure Boot with the snakeoil keys, Linux signed for the test and started from the ESP: "
        "unsigned modules refused, the stock screen and BGRT and the boot go on; signed ones "
        "show the splash and prompt as the simulator's and hand their logo to Linux's BGRT; "
        "Debian's kernel as shipped refused"))]

"""Linux after the firmware: the kernel and the BGRT initramfs put on the
ESP for the "linux" step, and the BGRT Linux read compared with the logo on
the screen. The harness plays the boot manager up to ready-to-boot, then
starts Debian's kernel from the ESP (an EFI stub, as a boot option is
started); the initramfs prints /sys/firmware/acpi/bgrt on the serial port
and powers off."""

from __future__ import annotations

import functools
import threading
from pathlib import Path

from . import linux
from .checks import logo_region
from .context import Context
from .images import png_read, png_write
from .machine import BootResult
from .scenario import Scenario


@functools.cache
def kit() -> linux.LinuxKit:
    """Debian's kernel and busybox, fetched once a run."""
    return linux.prepare()


_preparing = threading.Lock()


def prepare(context: Context) -> None:
    """The BGRT scenarios' kernel, initramfs and command line, for every ESP:
    made once a run, since scenarios copy them to their ESPs while others
    ask for them."""
    with _preparing:
        if "INITRD.IMG" not in context.linux_esp_files:
            _prepare(context)


def _prepare(context: Context) -> None:
    found = kit()
    folder = context.out / "linux"
    initrd = linux.initramfs(found, linux.bgrt_script(), folder / "initrd.img")
    options = folder / "linux.txt"
    options.write_text(linux.command_line(initrd="\\SPLASHFT\\INITRD.IMG") + "\n")
    context.linux_esp_files.update({"LINUX.EFI": found.kernel, "INITRD.IMG": initrd,
                                    "LINUX.TXT": options})
    print(f"linux: kernel {found.version}, initramfs {initrd}", flush=True)


def check_bgrt(scenario: Scenario, folder: Path, result: BootResult) -> tuple[list[str], list[str]]:
    """Compares the BGRT that Linux read with the logo on the screen."""
    serial = folder / "serial.log"
    text = serial.read_text(errors="replace") if serial.exists() else ""
    section = linux.serial_sections(text).get("bgrt")
    if section is None:
        return [f"Linux printed no BGRT section (see {serial})"], []
    fields, image, problems = linux.parse_bgrt(section)
    if fields.get("bgrt") == "absent":
        return [f"Linux found no BGRT (see {serial})"], []
    if image is not None:
        (folder / "bgrt.bmp").write_bytes(image)
    if scenario.bgrt == "withdrawn":
        if fields.get("status") != "0":
            problems.append(f"BGRT status {fields.get('status')}, expected 0 (no logo shown)")
        return problems, [f"Linux's BGRT: status {fields.get('status')}"]

    for key, wanted in (("version", "1"), ("status", "1"), ("type", "0")):
        if fields.get(key) != wanted:
            problems.append(f"BGRT {key} {fields.get(key)}, expected {wanted}")
    logo = logo_region(result.lines)
    if logo is None:
        return problems + ["no DrawImageId line to compare the BGRT with"], []
    offsets = (fields.get("xoffset"), fields.get("yoffset"))
    if offsets != (str(logo.x), str(logo.y)):
        problems.append(f"BGRT offsets {offsets[0]},{offsets[1]}, the logo was drawn at "
                        f"{logo.x},{logo.y}")
    if image is None:
        return problems + ["Linux's BGRT image did not come through"], []
    try:
        width, height, rgb = linux.bmp_decode(image)
    except ValueError as error:
        return problems + [f"BGRT image: {error}"], []
    png_write(folder / "bgrt.png", width, height, rgb)
    if (width, height) != (logo.width, logo.height):
        return problems + [f"BGRT image {width}x{height}, the logo drawn is "
                           f"{logo.width}x{logo.height}"], []
    shot = dict(result.shots).get("logo")
    if shot is None:
        return problems + ["no screenshot named logo to compare the BGRT image with"], []
    screen_width, _, screen = png_read(shot)
    differing = 0
    for row in range(height):
        start = ((logo.y + row) * screen_width + logo.x) * 3
        line = rgb[row * width * 3:(row + 1) * width * 3]
        if screen[start:start + width * 3] != line:
            differing += sum(line[i:i + 3] != screen[start + i:start + i + 3]
                             for i in range(0, width * 3, 3))
    if differing:
        problems.append(f"BGRT image: {differing} of {width * height} pixels differ from the "
                        f"screen at {logo.x},{logo.y} ({folder / 'bgrt.png'} vs {shot})")
    return problems, [f"Linux's BGRT: {width}x{height} at {logo.x},{logo.y}, "
                      f"matches the screen pixel for pixel" if not differing else
                      "Linux's BGRT compared"]



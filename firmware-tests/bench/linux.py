"""A real Linux kernel for the firmware bench: Debian's kernel and a busybox initramfs.

The bench boots Linux after the firmware to read back what the firmware left
for the operating system (the BGRT, variables through efivarfs). Everything
comes from Debian's packages through apt's ordinary client: `apt-get download`
into build/linux/ and `dpkg-deb` to unpack, so nothing is installed on the
machine. Python 3 standard library only.

    from bench import linux                      # sys.path: firmware-tests/
    kit = linux.prepare()                        # kernel, busybox and modules in build/linux/
    script = linux.INIT_PRELUDE + 'echo hello\\n' + linux.POWEROFF
    initrd = linux.initramfs(kit, script, folder / "initrd.img")
    append = linux.command_line()                # console=ttyS0 ... for the EFI stub or -kernel
    # ... boot kit.kernel with initrd and append, the serial port to a file ...
    sections = linux.serial_sections(serial_text)   # {"name": [lines]} between markers

In the init script, `linux.section_begin(NAME)` / `linux.section_end(NAME)` print
the markers that `serial_sections` finds; `linux.bgrt_script()` is a whole init
that prints the BGRT's fields and its image (gzip + base64) and powers off, and
`linux.parse_bgrt(lines)` turns its section back into fields and image bytes.
"""

from __future__ import annotations

import base64
import dataclasses
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import tarfile
import threading
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent.parent
DEFAULT_DIR = REPO / "build" / "linux"
# The metapackage names the current kernel; its cloud flavour lacks BGRT support.
KERNEL_METAPACKAGE = "linux-image-amd64"
BUSYBOX_PACKAGE = "busybox-static"
# Kernel modules the initramfs carries (built as modules in Debian's kernel).
# Their order is the order to load them in.
MODULES = {"efivarfs": "kernel/fs/efivarfs/efivarfs.ko"}
# A virtio disk with a FAT file system on it (the EFI system partition of the
# add-on routes), loaded by `load_disk_modules()`.
DISK_MODULES = {
    "virtio_ring": "kernel/drivers/virtio/virtio_ring.ko",
    "virtio": "kernel/drivers/virtio/virtio.ko",
    "virtio_pci_modern_dev": "kernel/drivers/virtio/virtio_pci_modern_dev.ko",
    "virtio_pci_legacy_dev": "kernel/drivers/virtio/virtio_pci_legacy_dev.ko",
    "virtio_pci": "kernel/drivers/virtio/virtio_pci.ko",
    "virtio_blk": "kernel/drivers/block/virtio_blk.ko",
    "fat": "kernel/fs/fat/fat.ko",
    "vfat": "kernel/fs/fat/vfat.ko",
    "nls_cp437": "kernel/fs/nls/nls_cp437.ko",
    "nls_ascii": "kernel/fs/nls/nls_ascii.ko",
}
MODULES.update(DISK_MODULES)
MARKER = "@@SPLASH"


@dataclasses.dataclass
class LinuxKit:
    version: str          # kernel release, e.g. 6.1.0-59-amd64
    kernel: Path          # the EFI-stub kernel (bzImage)
    busybox: Path         # static busybox binary
    modules: dict[str, Path]  # module name -> .ko file


class LinuxError(RuntimeError):
    pass


def _run(command: list[str], cwd: Path | None = None) -> str:
    run = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if run.returncode != 0:
        raise LinuxError(f"{' '.join(command)} failed ({run.returncode}): "
                         f"{(run.stderr or run.stdout).strip()[:400]}")
    return run.stdout


def kernel_package() -> str:
    """The versioned kernel package that the metapackage depends on."""
    output = _run(["apt-cache", "depends", KERNEL_METAPACKAGE])
    for line in output.splitlines():
        match = re.match(r"^\s*Depends:\s*(linux-image-\S+)$", line)
        if match:
            return match.group(1)
    raise LinuxError(f"apt-cache knows no kernel behind {KERNEL_METAPACKAGE} "
                     "(run apt-get update first)")


def _extract(deb: Path, members: dict[str, Path]) -> None:
    """Unpacks the named members (paths inside the package) to the given files."""
    tar_bytes = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(deb)], capture_output=True,
                               check=True).stdout
    wanted = {"./" + name.lstrip("./"): target for name, target in members.items()}
    with tarfile.open(fileobj=io.BytesIO(tar_bytes)) as archive:
        for member in archive:
            target = wanted.pop(member.name, None)
            if target is None:
                continue
            source = archive.extractfile(member)
            if source is None:
                raise LinuxError(f"{deb.name}: {member.name} is not a file")
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(source.read())
    if wanted:
        raise LinuxError(f"{deb.name} lacks {', '.join(sorted(wanted))}")


def _apt_update() -> None:
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    _run(sudo + ["apt-get", "update", "-qq"])


_preparing = threading.Lock()


def prepare(folder: Path = DEFAULT_DIR) -> LinuxKit:
    """Downloads and unpacks the kernel and busybox once; later calls reuse them
    (one at a time: routes run side by side). Package lists that know no
    kernel, or name one the archive no longer has, are refreshed once
    (apt-get update) before giving up."""
    with _preparing:
        try:
            return _prepare(folder)
        except LinuxError:
            _apt_update()
            return _prepare(folder)


def _prepare(folder: Path) -> LinuxKit:
    package = kernel_package()
    version = package[len("linux-image-"):]
    kit_dir = folder / version
    kit = LinuxKit(version, kit_dir / "vmlinuz", kit_dir / "busybox",
                   {name: kit_dir / Path(path).name for name, path in MODULES.items()})
    needed = [kit.kernel, kit.busybox, *kit.modules.values()]
    if all(path.is_file() for path in needed):
        return kit
    debs = folder / "debs"
    shutil.rmtree(debs, ignore_errors=True)
    debs.mkdir(parents=True)
    _run(["apt-get", "download", "-q", package, BUSYBOX_PACKAGE], cwd=debs)
    kernel_deb = next(debs.glob(f"{package}_*.deb"), None)
    busybox_deb = next(debs.glob(f"{BUSYBOX_PACKAGE}_*.deb"), None)
    if kernel_deb is None or busybox_deb is None:
        raise LinuxError(f"apt-get download left no packages in {debs}")
    members = {f"boot/vmlinuz-{version}": kit.kernel}
    members.update({f"lib/modules/{version}/{path}": kit.modules[name]
                    for name, path in MODULES.items()})
    _extract(kernel_deb, members)
    _extract(busybox_deb, {"bin/busybox": kit.busybox})
    shutil.rmtree(debs, ignore_errors=True)  # 70 MB of packages no longer needed
    return kit


def _cpio_entry(name: str, mode: int, data: bytes = b"", rdev: tuple[int, int] = (0, 0),
                inode: int = 1) -> bytes:
    """One entry of a newc cpio archive (what the kernel unpacks as initramfs)."""
    encoded = name.encode() + b"\0"
    fields = [inode, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1], len(encoded), 0]
    header = b"070701" + b"".join(f"{value:08x}".encode() for value in fields)
    out = header + encoded
    out += b"\0" * (-len(out) % 4)
    out += data + b"\0" * (-len(data) % 4)
    return out


def program_files(program: Path, where: str) -> dict[str, bytes]:
    """A host program for an initramfs, at `where`, and the libraries it
    loads, at the places its loader looks."""
    files = {where: program.read_bytes()}
    ldd = subprocess.run(["ldd", str(program)], capture_output=True, text=True, check=True).stdout
    for line in ldd.splitlines():
        match = re.search(r"(\S+) => (\S+) \(", line) or re.search(r"^\s*(/\S+) \(", line)
        if not match:
            continue
        target = match.group(2) if match.lastindex == 2 else match.group(1)
        place = (f"/lib/x86_64-linux-gnu/{Path(target).name}" if match.lastindex == 2
                 else match.group(1))
        files[place] = Path(target).resolve().read_bytes()
    return files


def initramfs(kit: LinuxKit, init_script: str, output: Path,
              files: dict[str, bytes] | None = None) -> Path:
    """Writes a gzip'd initramfs: busybox as /bin/sh, the kit's modules under
    /lib/modules/, /dev/console, the given script as /init and any extra files
    (absolute paths in the image -> content)."""
    entries: list[bytes] = []
    inode = 1

    def add(name: str, mode: int, data: bytes = b"", rdev: tuple[int, int] = (0, 0)) -> None:
        nonlocal inode
        entries.append(_cpio_entry(name, mode, data, rdev, inode))
        inode += 1

    for directory in ("bin", "dev", "proc", "sys", "lib", "lib/modules", "tmp"):
        add(directory, 0o040755)
    # The kernel opens /dev/console for init before anything is mounted.
    add("dev/console", 0o020600, rdev=(5, 1))
    add("bin/busybox", 0o100755, kit.busybox.read_bytes())
    add("bin/sh", 0o120777, b"busybox")
    for name, path in kit.modules.items():
        add(f"lib/modules/{name}.ko", 0o100644, path.read_bytes())
    made = set()
    for path, content in sorted((files or {}).items()):
        parts = path.strip("/").split("/")
        for depth in range(1, len(parts)):
            directory = "/".join(parts[:depth])
            if directory not in made and directory not in ("bin", "dev", "lib", "tmp"):
                add(directory, 0o040755)
                made.add(directory)
        add("/".join(parts), 0o100644, content)
    add("init", 0o100755, init_script.encode())
    archive = b"".join(entries) + _cpio_entry("TRAILER!!!", 0, inode=0)
    output.parent.mkdir(parents=True, exist_ok=True)
    # Whole or not at all: a boot may be copying the previous one to its ESP.
    partial = output.with_name(f".{output.name}.{os.getpid()}.{threading.get_ident()}")
    partial.write_bytes(gzip.compress(archive, compresslevel=6, mtime=0))
    os.replace(partial, output)
    return output


# The start of every init: applets on the path, the pseudo file systems, and
# efivarfs (a module in Debian's kernel) at its usual place.
INIT_PRELUDE = """#!/bin/sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
insmod /lib/modules/efivarfs.ko
mount -t efivarfs efivarfs /sys/firmware/efi/efivars
"""

def load_disk_modules() -> str:
    """Init lines that load the disk modules and wait for the first virtio disk's partitions."""
    lines = "".join(f"insmod /lib/modules/{name}.ko\n" for name in DISK_MODULES)
    return lines + "for i in $(seq 50); do [ -b /dev/vda1 ] && break; sleep 0.1; done\n"


# The end of every init: an init that returns panics the kernel.
POWEROFF = "sync\npoweroff -f\n"


def section_begin(name: str) -> str:
    return f'echo "{MARKER} begin {name}"\n'


def section_end(name: str) -> str:
    return f'echo "{MARKER} end {name}"\n'


def command_line(initrd: str | None = None, extra: str = "") -> str:
    """Kernel command line: serial console, quiet enough that the kernel's own
    messages rarely cut into a script's output, no reboot loop on a panic,
    and the kernel at its link address, so that the CPU state of a hung boot
    (timeout.txt) reads against the kernel's System.map.
    `initrd` is the EFI stub's initrd= path (on the kernel's own volume)."""
    parts = []
    if initrd:
        parts.append(f"initrd={initrd}")
    parts += ["console=ttyS0,115200", "loglevel=3", "panic=-1", "nokaslr", "rdinit=/init"]
    if extra:
        parts.append(extra)
    return " ".join(parts)


def serial_sections(text: str) -> dict[str, list[str]]:
    """The lines between `MARKER begin NAME` and `MARKER end NAME`, by name."""
    sections: dict[str, list[str]] = {}
    current: list[str] | None = None
    for raw in text.splitlines():
        line = raw.strip("\r")
        begin = re.search(rf"{MARKER} begin (\S+)$", line)
        if begin:
            current = sections.setdefault(begin.group(1), [])
            continue
        if re.search(rf"{MARKER} end \S+$", line):
            current = None
            continue
        if current is not None:
            current.append(line)
    return sections


BGRT_FIELDS = ("status", "type", "version", "xoffset", "yoffset")


def bgrt_script() -> str:
    """An init that prints /sys/firmware/acpi/bgrt (fields, image as gzip +
    base64 with its size and SHA-256) in the section "bgrt" and powers off."""
    fields = " ".join(BGRT_FIELDS)
    return (INIT_PRELUDE + section_begin("bgrt") +
            "B=/sys/firmware/acpi/bgrt\n"
            "if [ -d $B ]; then\n"
            f"  for f in {fields}; do echo \"$f=$(cat $B/$f)\"; done\n"
            "  echo \"size=$(wc -c < $B/image)\"\n"
            "  echo \"sha256=$(sha256sum < $B/image | cut -d' ' -f1)\"\n"
            "  echo image-begin\n"
            "  gzip -c $B/image | base64\n"
            "  echo image-end\n"
            "else\n"
            "  echo bgrt=absent\n"
            "fi\n" + section_end("bgrt") + POWEROFF)


def parse_bgrt(lines: list[str]) -> tuple[dict[str, str], bytes | None, list[str]]:
    """Fields, image bytes (None when absent) and problems of a "bgrt" section."""
    fields: dict[str, str] = {}
    problems: list[str] = []
    encoded: list[str] = []
    in_image = False
    for line in lines:
        if line == "image-begin":
            in_image = True
        elif line == "image-end":
            in_image = False
        elif in_image:
            if re.fullmatch(r"[A-Za-z0-9+/=]+", line):
                encoded.append(line)
            elif line:
                problems.append(f"not base64 inside the image: {line[:80]!r}")
        elif "=" in line:
            key, value = line.split("=", 1)
            fields[key.strip()] = value.strip()
    if fields.get("bgrt") == "absent" or not encoded:
        return fields, None, problems
    try:
        image = gzip.decompress(base64.b64decode("".join(encoded)))
    except (ValueError, OSError, EOFError) as error:
        problems.append(f"image does not decode: {error}")
        return fields, None, problems
    if str(len(image)) != fields.get("size"):
        problems.append(f"image of {len(image)} bytes, Linux reported {fields.get('size')}")
    if hashlib.sha256(image).hexdigest() != fields.get("sha256"):
        problems.append("image's SHA-256 differs from what Linux reported")
    return fields, image, problems


def bmp_decode(data: bytes) -> tuple[int, int, bytes]:
    """A 24- or 32-bit uncompressed BMP: width, height, RGB bytes top row first."""
    if len(data) < 54 or data[:2] != b"BM":
        raise ValueError("not a BMP")
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    bits = int.from_bytes(data[28:30], "little")
    compression = int.from_bytes(data[30:34], "little")
    if bits not in (24, 32) or compression != 0 or width <= 0 or height == 0:
        raise ValueError(f"unsupported BMP: {bits} bits, compression {compression}, "
                         f"{width}x{height}")
    step = bits // 8
    stride = (width * step + 3) & ~3
    rows = abs(height)
    if offset + stride * rows > len(data):
        raise ValueError("BMP pixel data cut off")
    out = bytearray(width * rows * 3)
    for row in range(rows):
        source = row if height < 0 else rows - 1 - row
        line = data[offset + source * stride:offset + source * stride + width * step]
        target = row * width * 3
        out[target + 0:target + width * 3:3] = line[2::step]
        out[target + 1:target + width * 3:3] = line[1::step]
        out[target + 2:target + width * 3:3] = line[0::step]
    return width, rows, bytes(out)


if __name__ == "__main__":
    prepared = prepare()
    print(f"kernel {prepared.version}: {prepared.kernel}")
    print(f"busybox: {prepared.busybox}")
    for module, file in prepared.modules.items():
        print(f"module {module}: {file}")

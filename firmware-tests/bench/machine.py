"""The QEMU machine: its command line, its sockets (QMP, and the debug
console the harness reports on), the ESP a boot gets, and one boot from
start to power-off with its screenshot points served."""

from __future__ import annotations

import dataclasses
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
from pathlib import Path
from typing import TYPE_CHECKING, Callable

from . import shots
from .linux import LinuxError
from .patchpcd import patched_image
from .places import OVMF_CODE, OVMF_VARS, QEMU

if TYPE_CHECKING:
    from .context import Context
    from .route import Route
    from .scenario import Scenario

# The harness's exit code through isa-debug-exit: (value << 1) | 1.
EXIT_DONE = (0x10 << 1) | 1


class Qmp:
    """A minimal QMP client on a unix socket."""

    def __init__(self, path: Path, deadline: float):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(str(path))
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.sock.settimeout(30)
        self.buffer = b""
        self._read()  # greeting
        self.command("qmp_capabilities")

    def _read(self) -> dict:
        while b"\n" not in self.buffer:
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionError("QMP closed")
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def command(self, name: str, **arguments) -> dict:
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        self.sock.sendall(json.dumps(message).encode() + b"\n")
        while True:
            reply = self._read()
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise RuntimeError(f"QMP {name}: {reply['error']}")

    def hmp(self, command_line: str) -> str:
        return self.command("human-monitor-command", **{"command-line": command_line})

    def close(self) -> None:
        self.sock.close()


def qemu_command(accel: str, resolution: tuple[int, int], vars_file: Path, esp: Path,
                 report: Path, qmp: Path | None, code: Path = OVMF_CODE,
                 extra: list[str] | None = None,
                 machine: tuple[str, ...] = ("-machine", "q35")) -> list[str]:
    width, height = resolution
    command = [
        QEMU, "-accel", accel, *machine, "-m", "256",
        "-display", "none", "-vga", "none",
        "-device", f"VGA,edid=on,xres={width},yres={height},vgamem_mb=64",
        "-drive", f"if=pflash,format=raw,readonly=on,file={code}",
        "-drive", f"if=pflash,format=raw,file={vars_file}",
        "-drive", f"format=raw,file=fat:rw:{esp}",
        "-net", "none", "-no-reboot",
        "-device", "isa-debug-exit,iobase=0xf4,iosize=4",
        # OVMF's own terminal and its exception dumps go to the serial port:
        # kept as a log, never read as the report.
        "-serial", f"file:{report.parent / 'serial.log'}",
        "-chardev", f"file,id=report,path={report}",
        "-device", "isa-debugcon,iobase=0xe9,chardev=report",
    ]
    if qmp is not None:
        command += ["-qmp", f"unix:{qmp},server=on,wait=off"]
    return command + (extra or [])


def prepare_esp(folder: Path, scenario: "Scenario", context: "Context") -> Path:
    esp = folder / "esp"
    if esp.exists():
        shutil.rmtree(esp)
    (esp / "EFI" / "BOOT").mkdir(parents=True)
    (esp / "SPLASHFT").mkdir()
    shutil.copyfile(context.harness, esp / "EFI" / "BOOT" / "BOOTX64.EFI")
    if scenario.driver_pcds:
        (esp / "SPLASHFT" / "SPLASHDXE.EFI").write_bytes(
            patched_image(context.driver, scenario.driver_pcds))
    else:
        shutil.copyfile(context.driver, esp / "SPLASHFT" / "SPLASHDXE.EFI")
    lines = [f"name={scenario.name}"]
    if scenario.integrated:
        lines.append("driver=firmware")
    if scenario.boot_mode is not None and not scenario.integrated:
        lines.append(f"bootmode=0x{scenario.boot_mode:x}")
    if scenario.cmos6a is not None:
        lines.append(f"cmos6a=0x{scenario.cmos6a:x}")
    if scenario.revision is not None:
        lines.append(f"revision=0x{scenario.revision:x}")
    if scenario.platform != "checked":
        lines.append(f"platform={scenario.platform}")
    if scenario.hiidb:
        lines.append("hiidb=1")
    if scenario.fail_first:
        lines.append("failfirst=1")
    for name, content in scenario.variables.items():
        if content is None:
            lines.append(f"var.{name}=absent")
        else:
            file_name = f"{name.upper()[:8]}.BIN"
            (esp / "SPLASHFT" / file_name).write_bytes(content)
            lines.append(f"var.{name}=file:\\SPLASHFT\\{file_name}")
            if name in scenario.attributes:
                lines.append(f"attr.{name}=0x{scenario.attributes[name]:x}")
    lines += [f"step={step}" for step in scenario.steps]
    if scenario.bgrt is not None or scenario.linux_files:
        files = scenario.linux_files or context.linux_esp_files
        if not files:
            raise LinuxError("the Linux kernel was not prepared")
        for file_name, source in files.items():
            shutil.copyfile(source, esp / "SPLASHFT" / file_name)
    (esp / "SPLASHFT" / "SCENARIO.TXT").write_text("\n".join(lines) + "\n")
    return esp


@dataclasses.dataclass
class BootResult:
    lines: list[str]
    shots: list[tuple[str, Path]]  # (name, PNG of the OVMF screen)
    exit_code: int | None
    problems: list[str]
    seconds: float


def boot(scenario: "Scenario", folder: Path, context: "Context", firmware: "Route",
         store: Path | None = None, extra: list[str] | None = None) -> BootResult:
    """Boots one scenario in QEMU on the route's firmware and serves its
    screenshot points. store: a variable store that outlives the boot (made
    from the route's when it does not exist yet, used as it is when it does);
    without one the boot gets a fresh copy in its folder."""
    started = time.monotonic()
    folder.mkdir(parents=True, exist_ok=True)
    esp = prepare_esp(folder, scenario, context)
    vars_file = store or folder / "OVMF_VARS.fd"
    if store is None or not store.exists():
        shutil.copyfile(firmware.vars, vars_file)
    if firmware.log_port is not None:
        extra = ["-chardev", f"file,id=firmwarelog,path={folder / 'firmware.log'}",
                 "-device", f"isa-debugcon,iobase=0x{firmware.log_port:x},chardev=firmwarelog",
                 *(extra or [])]
    report = folder / "report.txt"
    return serve(lambda qmp_path: qemu_command(context.accel, scenario.resolution, vars_file, esp,
                                               report, qmp_path, firmware.code, extra,
                                               firmware.machine),
                 folder, scenario.timeout, started)


# Under TCG, QEMU 7.2's main loop now and then sleeps through the expiry of
# the guest's timer: a halted guest then waits, for minutes, until some other
# event wakes the loop. A QMP command each second is such an event.
KEEPALIVE_SECONDS = 1.0


def serve(command: Callable[[Path], list[str]], folder: Path, timeout: float,
          started: float | None = None) -> BootResult:
    """Runs QEMU (command(qmp socket path) -> argv, reporting to
    folder/report.txt, its serial port to folder/serial.log) until it ends or
    the timeout, serving the screenshot points on the way."""
    started = time.monotonic() if started is None else started
    report = folder / "report.txt"
    report.write_bytes(b"")
    sockets = Path(tempfile.mkdtemp(prefix="sft-"))  # unix socket paths must stay short
    qmp_path = sockets / "qmp"
    problems: list[str] = []
    taken: list[tuple[str, Path]] = []
    lines: list[str] = []
    with open(folder / "qemu.log", "wb") as log:
        process = subprocess.Popen(command(qmp_path), stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT)
    qmp = None
    try:
        deadline = started + timeout
        qmp = Qmp(qmp_path, deadline)
        consumed = 0
        pending = b""
        poked = time.monotonic()
        while True:
            finished = process.poll() is not None
            data = report.read_bytes()[consumed:]
            consumed += len(data)
            pending += data
            *complete, pending = pending.split(b"\n")
            for raw in complete:
                line = raw.decode("ascii", "replace")
                lines.append(line)
                wanted = shots.requested(line)
                if wanted:
                    token, name = wanted
                    taken.append((name, shots.take(qmp, folder, token, name)))
            if finished:
                break
            serial = folder / "serial.log"
            if serial.exists() and b"!!!! X64 Exception" in serial.read_bytes():
                problems.append(f"CPU exception in the firmware, see {serial}")
                break
            if time.monotonic() > deadline:
                problems.append(f"timed out after {timeout:.0f} s; " + stuck(qmp, folder))
                break
            if time.monotonic() - poked > KEEPALIVE_SECONDS:
                poked = time.monotonic()
                try:
                    qmp.command("query-status")
                except OSError:
                    pass  # QEMU is ending: its exit is seen above
            time.sleep(0.05)
    except (OSError, RuntimeError, ValueError, ConnectionError) as error:
        problems.append(f"runner: {error}")
    finally:
        if qmp is not None:
            qmp.close()
        if process.poll() is None:
            process.kill()
        process.wait()
        shutil.rmtree(sockets, ignore_errors=True)
    if pending:
        lines.append(pending.decode("ascii", "replace"))
    (folder / "report.txt").write_text("\n".join(lines) + "\n")
    return BootResult(lines, taken, process.returncode, problems, time.monotonic() - started)


def stuck(qmp: Qmp | None, folder: Path) -> str:
    """Where a machine that ran out of time was: the serial port's last line
    and the CPU's state, also kept in folder/timeout.txt, so that a hang seen
    only in CI can be placed from its report."""
    serial = folder / "serial.log"
    text = serial.read_bytes().decode("ascii", "replace") if serial.exists() else ""
    text = re.sub(r"\x1b\[[0-9;=?]*[A-Za-z]", "", text)  # the firmware terminal's escapes
    tail = [line.strip() for line in text.replace("\r", "\n").split("\n") if line.strip()]
    said = f"the serial port's last line: {tail[-1]!r}" if tail else "nothing on the serial port"
    state = ""
    if qmp is not None:
        try:
            qmp.sock.settimeout(5)
            status = qmp.command("query-status")
            registers = qmp.hmp("info registers")
            # One RIP says little about a loop: a second's worth of them.
            samples: dict[str, int] = {}
            for _ in range(20):
                rip = next((w for w in qmp.hmp("info registers").split() if w.startswith("RIP=")), "")
                samples[rip[4:]] = samples.get(rip[4:], 0) + 1
                time.sleep(0.05)
            ranked = sorted(samples.items(), key=lambda item: -item[1])
            state = f"QEMU {status.get('status')}, RIP " + " ".join(
                f"{rip}x{count}" for rip, count in ranked[:4])
            (folder / "timeout.txt").write_text(f"{said}\n{state}\n\n{registers}")
        except (OSError, RuntimeError, ValueError, ConnectionError) as error:
            state = f"QMP: {error}"
    return f"{said}; {state}" if state else said


def probe_accel(harness: Path, work: Path) -> str:
    """KVM when it really runs OVMF here, else TCG: /dev/kvm may exist and still fail."""
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return "tcg"
    folder = work / "kvm-probe"
    shutil.rmtree(folder, ignore_errors=True)
    esp = folder / "esp"
    (esp / "EFI" / "BOOT").mkdir(parents=True)
    shutil.copyfile(harness, esp / "EFI" / "BOOT" / "BOOTX64.EFI")
    vars_file = folder / "OVMF_VARS.fd"
    shutil.copyfile(OVMF_VARS, vars_file)
    report = folder / "report.txt"
    # Without a scenario file the harness reports that and exits at once. A
    # KVM that cannot run OVMF stops the machine with an internal error and
    # leaves QEMU waiting, so its log is watched rather than its exit.
    command = qemu_command("kvm", (1024, 768), vars_file, esp, report, None)
    log = folder / "qemu.log"
    with open(log, "wb") as output:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 30
    while process.poll() is None and time.monotonic() < deadline:
        if b"internal error" in log.read_bytes():
            break
        time.sleep(0.1)
    if process.poll() is None:
        process.kill()
    process.wait()
    ok = process.returncode == (0x11 << 1) | 1 and b"HARNESS start" in report.read_bytes()
    return "kvm" if ok else "tcg"



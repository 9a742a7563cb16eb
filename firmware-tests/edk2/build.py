#!/usr/bin/env python3
"""OVMF with SplashDxe built in: EDK II's own build, and a fast route.

    python3 firmware-tests/edk2/build.py source    OVMF X64 DEBUG built from Debian's
                                                   edk2 source with SplashPkg
    python3 firmware-tests/edk2/build.py source-smm  as source, with Secure Boot and SMM
                                                   (-D SECURE_BOOT_ENABLE -D SMM_REQUIRE)
    python3 firmware-tests/edk2/build.py source-nx   as source, with strict memory protection
                                                   (image sections, NX on data and stack)
    python3 firmware-tests/edk2/build.py fast      Debian's OVMF_CODE_4M.fd with LogoDxe
                                                   replaced by the modules (FMMT)
    python3 firmware-tests/edk2/build.py package   SplashPkg with its binaries, depex
                                                   files and PCD offsets; no edk2 needed
    python3 firmware-tests/edk2/build.py package --workspace DIR
                                                   the same with DIR's DECs and GenDepex
    python3 firmware-tests/edk2/build.py package-check
                                                   ECC on SplashPkg, and the depex files
                                                   against GenDepex's (CI)

Each prints the folder it wrote last: `source*` and `fast` write OVMF_CODE.fd
and OVMF_VARS.fd there, `package` the package tree for PACKAGES_PATH.

The edk2 source is the one Debian's installed `ovmf` package is built from
(`apt-get source edk2=<ovmf's version>`); when apt has no deb-src entry, one is
derived from the existing entries in /etc/apt/sources.list.d. Everything lands
under build/edk2/; results are kept by the hash of their inputs (the edk2
version, this script, the package files and the module images), so a second
run with the same inputs reuses them.

The modules come from build/efi (cmake --preset efi && cmake --build --preset
efi): SplashDxe.efi, SplashPlatformDxe.efi and the bench's SplashBenchDxe.efi.
"""

from __future__ import annotations

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import NamedTuple

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
WORK = REPO / "build" / "edk2"
EFI_DIR = REPO / "build" / "efi"
PACKAGE_SOURCES = {  # package name -> folder with its DEC, INFs and DXS files
    "SplashPkg": REPO / "edk2" / "SplashPkg",
    "SplashBenchPkg": HERE / "SplashBenchPkg",
}
MODULES = {  # module -> package
    "SplashDxe": "SplashPkg",
    "SplashPlatformDxe": "SplashPkg",
    "SplashBenchDxe": "SplashBenchPkg",
}
DEBIAN_OVMF_CODE = Path("/usr/share/OVMF/OVMF_CODE_4M.fd")
DEBIAN_OVMF_VARS = Path("/usr/share/OVMF/OVMF_VARS_4M.fd")
SOURCES_DIR = Path("/etc/apt/sources.list.d")
DERIVED_SOURCES = SOURCES_DIR / "splashdxe-deb-src.sources"
# OVMF's DXE firmware volume and the module the splash replaces.
DXE_FV_GUID = "7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1"
LOGO_DXE_GUID = "F74D20EE-37E7-48FC-97F7-9B1047749C69"

# The FDF rule binary DXE drivers need; OvmfPkgX64.fdf has rules for binary
# UEFI drivers and applications only.
BINARY_DXE_RULE = """[Rule.Common.DXE_DRIVER.BINARY]
  FILE DRIVER = $(NAMED_GUID) {
    DXE_DEPEX DXE_DEPEX Optional      |.depex
    PE32      PE32                    |.efi
    UI        STRING="$(MODULE_NAME)" Optional
    VERSION   STRING="$(INF_VERSION)" Optional BUILD_NUM=$(BUILD_NUMBER)
  }

"""


def log(message: str) -> None:
    print(f"edk2: {message}", flush=True)


def run(command: list[str], cwd: Path | None = None, env: dict | None = None,
        quiet_log: Path | None = None) -> None:
    """Runs a command; with quiet_log its output goes there and is shown on failure."""
    if quiet_log is None:
        subprocess.run(command, cwd=cwd, env=env, check=True)
        return
    with open(quiet_log, "wb") as output:
        result = subprocess.run(command, cwd=cwd, env=env, stdout=output,
                                stderr=subprocess.STDOUT)
    if result.returncode != 0:
        tail = quiet_log.read_text(errors="replace").splitlines()[-40:]
        sys.stderr.write("\n".join(tail) + "\n")
        raise subprocess.CalledProcessError(result.returncode, command)


def as_root(command: list[str]) -> list[str]:
    return command if os.geteuid() == 0 else ["sudo"] + command


def jobs() -> int:
    value = os.environ.get("JOBS")
    # The CPUs this process may run on, as nproc counts them.
    return int(value) if value and value.isdigit() else len(os.sched_getaffinity(0))


# ------------------------------------------------------------- source ----

def stanzas(text: str) -> list[list[str]]:
    """The deb822 stanzas of a .sources file, as lists of lines."""
    result, current = [], []
    for line in text.splitlines():
        if line.strip() == "":
            if current:
                result.append(current)
            current = []
        else:
            current.append(line)
    if current:
        result.append(current)
    return result


def stanza_types(stanza: list[str]) -> list[str]:
    for line in stanza:
        if line.lower().startswith("types:"):
            return line.split(":", 1)[1].split()
    return []


def ensure_deb_src() -> None:
    """Adds deb-src entries mirroring the existing deb entries, unless some exist."""
    files = sorted(SOURCES_DIR.glob("*.sources"))
    have_src = any("deb-src" in stanza_types(s) for f in files for s in stanzas(f.read_text()))
    legacy = Path("/etc/apt/sources.list")
    legacy_lines = legacy.read_text().splitlines() if legacy.exists() else []
    have_src = have_src or any(l.split()[:1] == ["deb-src"] for l in legacy_lines)
    if have_src:
        return
    derived = []
    for path in files:
        for stanza in stanzas(path.read_text()):
            if "deb" in stanza_types(stanza):
                derived.append("\n".join("Types: deb-src" if l.lower().startswith("types:")
                                         else l for l in stanza))
    # One-line entries of the old format get a one-line list of their own.
    derived_lines = [l.replace("deb", "deb-src", 1) for l in legacy_lines
                     if l.split()[:1] == ["deb"]]
    if not derived and not derived_lines:
        raise SystemExit("edk2: no apt source entries to derive a deb-src entry from")
    header = "# Source entries for apt-get source, derived from the deb entries.\n"
    log("adding deb-src entries derived from the existing apt sources")
    with tempfile.TemporaryDirectory() as scratch:
        for text, target in (("\n\n".join(derived), DERIVED_SOURCES),
                             ("\n".join(derived_lines), DERIVED_SOURCES.with_suffix(".list"))):
            if text:
                staged = Path(scratch) / target.name
                staged.write_text(header + text + "\n")
                run(as_root(["install", "-m", "0644", str(staged), str(target)]))
    run(as_root(["apt-get", "update", "-qq"]))


def ovmf_version() -> str:
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "ovmf"],
                            capture_output=True, text=True)
    if result.returncode != 0 or not result.stdout.strip():
        raise SystemExit("edk2: the ovmf package is not installed (scripts/deps.sh)")
    return result.stdout.strip()


def fetch_source(version: str) -> Path:
    """build/edk2/src-<version>: Debian's edk2 source with its patches applied."""
    target = WORK / f"src-{version}"
    stamp = target / ".splash-source-complete"
    if stamp.exists():
        return target
    ensure_deb_src()
    WORK.mkdir(parents=True, exist_ok=True)
    shutil.rmtree(target, ignore_errors=True)
    with tempfile.TemporaryDirectory(dir=WORK) as scratch:
        log(f"apt-get source edk2={version}")
        run(["apt-get", "source", "-qq", f"edk2={version}"], cwd=Path(scratch),
            quiet_log=WORK / "apt-source.log")
        unpacked = [p for p in Path(scratch).iterdir() if p.is_dir()]
        if len(unpacked) != 1:
            raise SystemExit(f"edk2: apt-get source left {len(unpacked)} folders")
        unpacked[0].rename(target)
    stamp.write_text(version + "\n")
    return target


def build_basetools(source: Path) -> None:
    stamp = source / ".splash-basetools-complete"
    if stamp.exists():
        return
    log("building BaseTools")
    run(["make", "-C", "BaseTools", f"-j{jobs()}"], cwd=source,
        quiet_log=WORK / "basetools.log")
    stamp.write_text("done\n")


def edk2_env(source: Path, packages_path: list[Path]) -> dict:
    """The environment edksetup.sh would give, for BaseTools run directly."""
    env = dict(os.environ)
    env["WORKSPACE"] = str(source)
    env["EDK_TOOLS_PATH"] = str(source / "BaseTools")
    env["PACKAGES_PATH"] = os.pathsep.join(str(p) for p in [source] + packages_path)
    env["PYTHONPATH"] = str(source / "BaseTools" / "Source" / "Python")
    env.setdefault("PYTHON_COMMAND", "python3")
    env["PATH"] = os.pathsep.join([str(source / "BaseTools" / "BinWrappers" / "PosixLike"),
                                   env.get("PATH", "")])
    return env


# ------------------------------------------------------------ package ----

def dec_guids(dec: Path) -> dict[str, str]:
    """C name -> GUID in C structure form, from a DEC's GUID declarations."""
    guids = {}
    pattern = re.compile(r"^\s*(g\w+)\s*=\s*(\{[^{}]*\{[^{}]*\}\s*\})", re.M)
    for name, value in pattern.findall(dec.read_text(errors="replace")):
        guids[name] = " ".join(value.split())
    return guids


def dxs_words(dxs: Path) -> list[str]:
    """The words between DEPENDENCY_START and DEPENDENCY_END, comments left out."""
    text = "\n".join(l for l in dxs.read_text().splitlines() if not l.lstrip().startswith("#"))
    match = re.search(r"DEPENDENCY_START(.*)DEPENDENCY_END", text, re.S)
    if not match:
        raise SystemExit(f"edk2: {dxs}: no DEPENDENCY_START ... DEPENDENCY_END")
    return match.group(1).replace("(", " ( ").replace(")", " ) ").split()


DEPEX_OPERATORS = ("AND", "OR", "NOT", "BEFORE", "AFTER", "TRUE", "FALSE", "SOR", "END", "(", ")")


def depex_expression(dxs: Path, guids: dict[str, str]) -> str:
    """The .dxs expression with each GUID name in C structure form, for GenDepex."""
    words = []
    for word in dxs_words(dxs):
        if word in DEPEX_OPERATORS:
            words.append(word)
        elif word in guids:
            words.append(guids[word])
        else:
            raise SystemExit(f"edk2: {dxs}: {word} is declared in no package")
    return " ".join(words)
# The EDK II GUIDs the .dxs files name, from the UEFI and PI specifications,
# so that `package` needs no edk2 tree; package-check compares them with
# MdePkg's and MdeModulePkg's DECs.
STANDARD_GUIDS = {
    "gEfiVariableArchProtocolGuid": "1E5668E2-8481-11D4-BCF1-0080C73C8881",
    "gEfiHiiDatabaseProtocolGuid": "EF9FC172-A1B2-4693-B327-6D32FC416042",
    "gEfiHiiImageProtocolGuid": "31A6406A-6BDF-4E46-B2A2-EBAA89C40920",
    "gEfiHiiImageExProtocolGuid": "1A1241E6-8F19-41A9-BC0E-E8EF39E06546",
}

# DXE dependency expression opcodes (PI specification, volume 2).
DEPEX_OPCODES = {"BEFORE": 0x00, "AFTER": 0x01, "PUSH": 0x02, "AND": 0x03, "OR": 0x04,
                 "NOT": 0x05, "TRUE": 0x06, "FALSE": 0x07, "END": 0x08, "SOR": 0x09}


def registry_guid(structure: str) -> str:
    """A GUID in C structure form ({ 0x..., ... }) in registry form."""
    values = [int(v, 16) for v in re.findall(r"0[xX]([0-9A-Fa-f]+)", structure)]
    if len(values) != 11:
        raise SystemExit(f"edk2: not a GUID: {structure}")
    data4 = "".join(f"{v:02X}" for v in values[3:])
    return f"{values[0]:08X}-{values[1]:04X}-{values[2]:04X}-{data4[:4]}-{data4[4:]}"


def guid_bytes(registry: str) -> bytes:
    data = bytes.fromhex(registry.replace("-", ""))
    return data[3::-1] + data[5:3:-1] + data[7:5:-1] + data[8:]


def encode_depex(dxs: Path, guids: dict[str, str]) -> bytes:
    return encode_depex_words(dxs_words(dxs), guids, str(dxs))


def encode_depex_words(words: list[str], guids: dict[str, str], where: str) -> bytes:
    """A DXE driver's dependency expression in the PI binary form, as GenDepex
    writes it: postfix, AND and OR of one rank and grouping to the right,
    NOT above them, BEFORE/AFTER alone with their GUID, one END."""
    words = [w for w in words if w != "END"]
    position = 0

    def fail(why: str) -> None:
        raise SystemExit(f"edk2: {where}: {why} (near word {position + 1})")

    def peek() -> str | None:
        return words[position] if position < len(words) else None

    def take() -> str:
        nonlocal position
        if position >= len(words):
            fail("the expression ends early")
        position += 1
        return words[position - 1]

    def guid(word: str) -> bytes:
        if word not in guids:
            fail(f"{word} is declared in no package")
        return guid_bytes(guids[word])

    def operand() -> bytes:
        word = take()
        if word == "NOT":
            return operand() + bytes([DEPEX_OPCODES["NOT"]])
        if word == "(":
            inner = expression()
            if take() != ")":
                fail("a parenthesis is not closed")
            return inner
        if word in ("TRUE", "FALSE"):
            return bytes([DEPEX_OPCODES[word]])
        if word in DEPEX_OPERATORS:
            fail(f"{word} where an operand belongs")
        return bytes([DEPEX_OPCODES["PUSH"]]) + guid(word)

    def expression() -> bytes:
        left = operand()
        if peek() in ("AND", "OR"):
            operator = take()
            return left + expression() + bytes([DEPEX_OPCODES[operator]])
        return left

    if not words:
        fail("an empty expression")
    if words[0] in ("BEFORE", "AFTER"):
        if len(words) != 2:
            fail(f"{words[0]} takes exactly one GUID and nothing else")
        return bytes([DEPEX_OPCODES[words[0]]]) + guid(words[1]) + bytes([DEPEX_OPCODES["END"]])
    prefix = b""
    if words[0] == "SOR":
        prefix = bytes([DEPEX_OPCODES["SOR"]])
        position = 1
    body = expression()
    if position != len(words):
        fail("words after the expression")
    return prefix + body + bytes([DEPEX_OPCODES["END"]])


# SplashDxe's patchable PCDs: the register and bit bytes follow this
# signature in the image; the INF's [PatchPcd] offsets are file offsets.
CMOS_FLAG_SIGNATURE = b"SplashCmosFlag"
PATCH_PCDS = {"PcdSplashCustomLogoCmosRegister": 0, "PcdSplashCustomLogoCmosBit": 1}


def write_patch_pcd_offsets(inf: Path, image: Path) -> None:
    """Writes the file offsets of the patchable PCDs into the staged INF."""
    data = image.read_bytes()
    first = data.find(CMOS_FLAG_SIGNATURE)
    if first < 0 or data.find(CMOS_FLAG_SIGNATURE, first + 1) >= 0:
        raise SystemExit(f"edk2: {image}: the CMOS flag signature must occur exactly once")
    base = first + len(CMOS_FLAG_SIGNATURE)
    text = inf.read_bytes().decode()
    for name, delta in PATCH_PCDS.items():
        pattern = re.compile(rf"(\.{name}\|[^|\r\n]+\|)0x[0-9A-Fa-f]+")
        if len(pattern.findall(text)) != 1:
            raise SystemExit(f"edk2: {inf}: no single [PatchPcd] line for {name}")
        text = pattern.sub(lambda m: f"{m.group(1)}0x{base + delta:08X}", text)
    inf.write_bytes(text.encode())


def module_images() -> dict[str, Path]:
    images = {name: EFI_DIR / f"{name}.efi" for name in MODULES}
    missing = [str(p) for p in images.values() if not p.is_file()]
    if missing:
        raise SystemExit(f"edk2: missing {', '.join(missing)} "
                         "(cmake --preset efi && cmake --build --preset efi)")
    return images


def inputs_digest(version: str, extra: list[Path]) -> str:
    digest = hashlib.sha256(version.encode())
    files = [Path(__file__)] + extra
    for folder in PACKAGE_SOURCES.values():
        files += sorted(p for p in folder.rglob("*") if p.is_file())
    files += list(module_images().values())
    for path in files:
        name = path.relative_to(REPO) if path.is_relative_to(REPO) else path
        digest.update(str(name).encode() + b"\0")
        digest.update(path.read_bytes())
    return digest.hexdigest()[:16]


def workspace_guids(workspace: Path) -> dict[str, str]:
    guids = {}
    for dec in [workspace / "MdePkg" / "MdePkg.dec", workspace / "MdeModulePkg" / "MdeModulePkg.dec"]:
        if not dec.is_file():
            raise SystemExit(f"edk2: {workspace} is not an edk2 tree (no {dec.relative_to(workspace)})")
        guids.update(dec_guids(dec))
    return guids


def stage_packages(target: Path, workspace: Path | None = None) -> Path:
    """Copies the packages to target with each module's image, its depex file
    and the PCD offsets. Without a workspace the depex files are encoded here
    from the standard GUIDs; with one, its DECs name the GUIDs and its GenDepex
    writes them."""
    if workspace is None:
        guids = dict(STANDARD_GUIDS)
    else:
        guids = {n: registry_guid(v) for n, v in workspace_guids(workspace).items()}
    # Staged beside the target and moved in whole: a failed staging leaves the
    # previous package in place.
    final, target = target, target.with_name(target.name + ".partial")
    shutil.rmtree(target, ignore_errors=True)
    for name, folder in PACKAGE_SOURCES.items():
        shutil.copytree(folder, target / name)
    env = edk2_env(workspace, [target]) if workspace is not None else None
    structures = {}
    for name in PACKAGE_SOURCES:
        for guid_name, value in dec_guids(target / name / f"{name}.dec").items():
            guids[guid_name] = registry_guid(value)
    for module, image in module_images().items():
        folder = target / MODULES[module] / module
        shutil.copyfile(image, folder / f"{module}.efi")
        dxs = folder / f"{module}.dxs"
        depex = folder / f"{module}.depex"
        if workspace is None:
            depex.write_bytes(encode_depex(dxs, guids))
        else:
            if not structures:
                structures = workspace_guids(workspace)
                for name in PACKAGE_SOURCES:
                    structures.update(dec_guids(target / name / f"{name}.dec"))
            WORK.mkdir(parents=True, exist_ok=True)
            run(["GenDepex", "-t", "DXE_DRIVER", "-o", str(depex),
                 "-e", depex_expression(dxs, structures)], env=env,
                quiet_log=WORK / f"gendepex-{module}.log")
        if module == "SplashDxe":
            write_patch_pcd_offsets(folder / f"{module}.inf", folder / f"{module}.efi")
    shutil.rmtree(final, ignore_errors=True)
    target.rename(final)
    return final


# ------------------------------------------------------ package check ----

# Expressions beyond the package's own on which the encoder must agree with
# GenDepex; A, B and C stand for GUID names.
DEPEX_FORMS = ["A", "NOT A", "A OR B AND C", "( A OR B ) AND NOT C", "NOT ( A AND B )",
               "TRUE", "A AND TRUE", "FALSE OR A", "SOR A AND B", "BEFORE A", "AFTER B",
               "A AND B END"]

# EDK II's ECC was generated for antlr4 4.7, whose token stream took the
# (start, stop) pair as one argument; Debian's python3-antlr4 (4.9) takes two.
ECC_LAUNCHER = """
import runpy, sys
from antlr4.BufferedTokenStream import BufferedTokenStream
text_of = BufferedTokenStream.getText
def get_text(self, start=None, stop=None):
    if isinstance(start, tuple) and stop is None:
        start, stop = start
    return text_of(self, start, stop)
BufferedTokenStream.getText = get_text
sys.argv = ["Ecc"] + sys.argv[1:]
runpy.run_module("Ecc.EccMain", run_name="__main__", alter_sys=True)
"""


def ecc_python() -> str:
    """The interpreter Debian's python3-antlr4 is installed for."""
    return "/usr/bin/python3" if Path("/usr/bin/python3").exists() else "python3"


def run_ecc(source: Path, package: Path) -> list[list[str]]:
    """EDK II's ECC on a package: its findings, one row each."""
    folder = WORK / "ecc"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    env = edk2_env(source, [package.parent])
    run([ecc_python(), "-c", ECC_LAUNCHER, "-t", str(package), "-r", str(folder / "report.csv")],
        cwd=folder, env=env, quiet_log=folder / "ecc.log")
    report = folder / "report.csv"
    if not report.is_file():
        raise SystemExit(f"edk2: ECC wrote no report (see {folder / 'ecc.log'})")
    import csv
    with open(report, newline="", errors="replace") as stream:
        rows = list(csv.reader(stream))
    return [row for row in rows[1:] if row]


def check_package() -> int:
    """ECC on SplashPkg, and the encoded depex files against GenDepex's."""
    source = fetch_source(ovmf_version())
    problems = []
    upstream = {n: registry_guid(v) for n, v in workspace_guids(source).items()}
    for name, value in STANDARD_GUIDS.items():
        if upstream.get(name) != value:
            problems.append(f"{name} is {upstream.get(name)} in MdePkg, {value} here")
    encoded = stage_packages(WORK / "package-check" / "encoded")
    generated = stage_packages(WORK / "package-check" / "gendepex", workspace=source)
    for module, package in MODULES.items():
        relative = Path(package) / module / f"{module}.depex"
        if (encoded / relative).read_bytes() != (generated / relative).read_bytes():
            problems.append(f"{relative}: encoded depex differs from GenDepex's")
    names = {"A": "gEfiHiiDatabaseProtocolGuid", "B": "gEfiHiiImageProtocolGuid",
             "C": "gEfiVariableArchProtocolGuid"}
    structures = workspace_guids(source)
    env = edk2_env(source, [])
    forms = WORK / "package-check" / "forms"
    forms.mkdir(parents=True, exist_ok=True)
    for index, form in enumerate(DEPEX_FORMS):
        words = [names.get(w, w) for w in form.split()]
        output = forms / f"form-{index}.depex"
        run(["GenDepex", "-t", "DXE_DRIVER", "-o", str(output),
             "-e", " ".join(structures.get(w, w) for w in words)], env=env,
            quiet_log=forms / f"form-{index}.log")
        if encode_depex_words(words, upstream, form) != output.read_bytes():
            problems.append(f"depex of '{form}' differs from GenDepex's")
    log(f"depex: {len(MODULES)} modules and {len(DEPEX_FORMS)} forms compared with GenDepex")
    findings = run_ecc(source, PACKAGE_SOURCES["SplashPkg"])
    for row in findings:
        problems.append("ECC: " + " ".join(row[1:]).replace(str(REPO) + "/", ""))
    log(f"ECC on SplashPkg: {len(findings)} findings")
    for problem in problems:
        print(f"edk2: {problem}", file=sys.stderr)
    return 1 if problems else 0


# ---------------------------------------------------- source-built OVMF ----

def patched(text: str, old: str, new: str, what: str) -> str:
    if text.count(old) != 1:
        raise SystemExit(f"edk2: cannot patch {what}: {old!r} found {text.count(old)} times")
    return text.replace(old, new)


def bench_modules_from_source() -> list[str]:
    """The bench's modules in the image built from source: its binary module,
    and a C module EDK II compiles with SplashPkg's headers (it proves them)."""
    return ["SplashBenchPkg/SplashBenchDxe/SplashBenchDxe.inf",
            "SplashBenchPkg/SplashMessageDxe/SplashMessageDxe.inf"]


def patch_platform(source: Path, bench: bool) -> str:
    """Writes OvmfPkg/SplashOvmfPkgX64.dsc and .fdf; returns the DSC's path."""
    modules = ["SplashPkg/SplashDxe/SplashDxe.inf",
               "SplashPkg/SplashPlatformDxe/SplashPlatformDxe.inf"]
    if bench:
        modules += bench_modules_from_source()
    ovmf = source / "OvmfPkg"
    # EDK II's files are CRLF; the patch keeps every line's ending.
    dsc = (ovmf / "OvmfPkgX64.dsc").read_bytes().decode()
    dsc = patched(dsc, "OUTPUT_DIRECTORY               = Build/OvmfX64\r\n",
                  "OUTPUT_DIRECTORY               = Build/SplashOvmfX64\r\n", "the DSC")
    dsc = patched(dsc, "FLASH_DEFINITION               = OvmfPkg/OvmfPkgX64.fdf\r\n",
                  "FLASH_DEFINITION               = OvmfPkg/SplashOvmfPkgX64.fdf\r\n", "the DSC")
    dsc = patched(dsc, "\r\n  MdeModulePkg/Logo/LogoDxe.inf\r\n",
                  "\r\n" + "".join(f"  {m}\r\n" for m in modules), "the DSC")
    fdf = (ovmf / "OvmfPkgX64.fdf").read_bytes().decode()
    fdf = patched(fdf, "\r\nINF MdeModulePkg/Logo/LogoDxe.inf\r\n",
                  "\r\n" + "".join(f"INF {m}\r\n" for m in modules), "the FDF")
    fdf = patched(fdf, "\r\n[Rule.Common.DXE_RUNTIME_DRIVER]\r\n",
                  "\r\n" + BINARY_DXE_RULE.replace("\n", "\r\n")
                  + "[Rule.Common.DXE_RUNTIME_DRIVER]\r\n", "the FDF")
    (ovmf / "SplashOvmfPkgX64.dsc").write_bytes(dsc.encode())
    (ovmf / "SplashOvmfPkgX64.fdf").write_bytes(fdf.encode())
    return "OvmfPkg/SplashOvmfPkgX64.dsc"


def keep_only(result: Path) -> None:
    """Drops the results of earlier inputs beside a new one: only the latest
    is ever booted, and each is a few megabytes."""
    prefix = result.name[:-16]
    for other in result.parent.glob(prefix + "*"):
        if other != result and re.fullmatch(re.escape(prefix) + r"[0-9a-f]{16}(\.partial)?",
                                            other.name):
            shutil.rmtree(other, ignore_errors=True)


def cached_result(route: str, bench: bool, extra_inputs: list[Path]) -> tuple[Path, bool]:
    """The result folder for the current inputs, and whether it is complete."""
    digest = inputs_digest(ovmf_version(), extra_inputs)
    result = WORK / f"ovmf-{route}-{'bench-' if bench else ''}{digest}"
    done = (result / "OVMF_CODE.fd").is_file()
    if done:
        log(f"up to date: {result.relative_to(REPO)}")
    return result, done


def prepared_tree() -> tuple[Path, Path]:
    """The edk2 source with BaseTools built, and the staged packages."""
    source = fetch_source(ovmf_version())
    build_basetools(source)
    return source, stage_packages(WORK / "packages", workspace=source)


class SourceVariant(NamedTuple):
    """A platform built from the same edk2 tree: options for EDK II's build on
    top of OvmfPkgX64's defaults, and the output folder (under Build/) its
    objects are kept in."""
    options: tuple[str, ...]
    output: str
    about: str


SOURCE_VARIANTS = {
    "source": SourceVariant((), "SplashOvmfX64", "OvmfPkgX64's defaults"),
    # Secure Boot and the SMM variable store: another set of modules and
    # libraries, so its own output folder. QEMU must offer SMM to boot it.
    "source-smm": SourceVariant(
        ("-D", "SECURE_BOOT_ENABLE=TRUE", "-D", "SMM_REQUIRE=TRUE"), "SplashOvmfX64Smm",
        "Secure Boot and SMM"),
    # Only the DXE core and the DXE IPL read these fixed PCDs, so this variant
    # shares the default's output folder: a build after the other recompiles
    # those two modules and the flash image, not the platform.
    "source-nx": SourceVariant(
        ("--pcd", "gEfiMdeModulePkgTokenSpaceGuid.PcdImageProtectionPolicy=0x03",
         "--pcd", "gEfiMdeModulePkgTokenSpaceGuid.PcdDxeNxMemoryProtectionPolicy=0x7FD5",
         "--pcd", "gEfiMdeModulePkgTokenSpaceGuid.PcdSetNxForStack=TRUE"), "SplashOvmfX64",
        "image protection, NX for data and stack"),
}


def variant_dsc(source: Path, dsc: str, variant: SourceVariant) -> str:
    """The patched DSC, or a copy of it that builds into the variant's folder."""
    default = SOURCE_VARIANTS["source"].output
    if variant.output == default:
        return dsc
    text = (source / dsc).read_bytes().decode()
    text = patched(text, f"OUTPUT_DIRECTORY               = Build/{default}\r\n",
                   f"OUTPUT_DIRECTORY               = Build/{variant.output}\r\n", "the DSC")
    copy = dsc.replace(".dsc", f"-{variant.output}.dsc")
    (source / copy).write_bytes(text.encode())
    return copy


def build_source(bench: bool, route: str = "source") -> Path:
    variant = SOURCE_VARIANTS[route]
    result, done = cached_result(route, bench, [])
    if done:
        return result
    source, packages = prepared_tree()
    dsc = variant_dsc(source, patch_platform(source, bench), variant)
    log(f"building OVMF X64 DEBUG with SplashPkg, {variant.about} ({jobs()} jobs)")
    # edksetup.sh reads "$@" when sourced, so the arguments are cleared first.
    script = (f"set -e; set --; . ./edksetup.sh >/dev/null; "
              f"build -a X64 -t GCC5 -b DEBUG -p {dsc} -D BUILD_SHELL=FALSE -n {jobs()} "
              + " ".join(variant.options))
    env = dict(os.environ)
    env["PACKAGES_PATH"] = os.pathsep.join([str(source), str(packages)])
    log_name = "ovmf-build.log" if route == "source" else f"ovmf-build-{route}.log"
    run(["bash", "-c", script], cwd=source, env=env, quiet_log=WORK / log_name)
    fv = source / "Build" / variant.output / "DEBUG_GCC5" / "FV"
    staging = result.with_name(result.name + ".partial")
    shutil.rmtree(staging, ignore_errors=True)
    staging.mkdir(parents=True)
    for name in ("OVMF_CODE.fd", "OVMF_VARS.fd"):
        shutil.copyfile(fv / name, staging / name)
    staging.rename(result)
    keep_only(result)
    log(f"built {result.relative_to(REPO)}")
    return result


# ------------------------------------------------------------ fast route ----

def build_fast(bench: bool) -> Path:
    result, done = cached_result("fast", bench, [DEBIAN_OVMF_CODE])
    if done:
        return result
    source, packages = prepared_tree()
    env = edk2_env(source, [packages])
    staging = result.with_name(result.name + ".partial")
    shutil.rmtree(staging, ignore_errors=True)
    staging.mkdir(parents=True)
    modules = ["SplashDxe", "SplashPlatformDxe"] + (["SplashBenchDxe"] if bench else [])
    ffs_files = []
    for module in modules:
        folder = packages / MODULES[module] / module
        guid = re.search(r"FILE_GUID\s*=\s*([0-9A-Fa-f-]{36})",
                         (folder / f"{module}.inf").read_text()).group(1)
        sections = []
        for kind, name, extra in (("EFI_SECTION_DXE_DEPEX", f"{module}.depex", []),
                                  ("EFI_SECTION_PE32", f"{module}.efi", []),
                                  ("EFI_SECTION_USER_INTERFACE", None, ["-n", module])):
            section = staging / f"{module}-{len(sections)}.sec"
            inputs = [str(folder / name)] if name else []
            run(["GenSec", "-s", kind, *extra, "-o", str(section), *inputs], env=env,
                quiet_log=staging / "gensec.log")
            sections.append(str(section))
        ffs = staging / f"{module}.ffs"
        run(["GenFfs", "-t", "EFI_FV_FILETYPE_DRIVER", "-g", guid, "-o", str(ffs),
             *[a for s in sections for a in ("-i", s)]], env=env,
            quiet_log=staging / "genffs.log")
        ffs_files.append(ffs)
    log("FMMT: LogoDxe out of Debian's OVMF_CODE_4M.fd, the splash modules in")
    current = staging / "step-0.fd"
    shutil.copyfile(DEBIAN_OVMF_CODE, current)
    steps = [["-d", str(current), DXE_FV_GUID, LOGO_DXE_GUID]]
    steps += [["-a", str(current), DXE_FV_GUID, str(ffs)] for ffs in ffs_files]
    for index, step in enumerate(steps):
        following = staging / f"step-{index + 1}.fd"
        step[1] = str(current)
        run(["FMMT", *step, str(following)], env=env, cwd=staging,
            quiet_log=staging / f"fmmt-{index}.log")
        current.unlink()
        current = following
    current.rename(staging / "OVMF_CODE.fd")
    shutil.copyfile(DEBIAN_OVMF_VARS, staging / "OVMF_VARS.fd")
    for leftover in staging.glob("*.sec"):
        leftover.unlink()
    staging.rename(result)
    keep_only(result)
    log(f"built {result.relative_to(REPO)}")
    return result


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("route", choices=(*SOURCE_VARIANTS, "fast", "package", "package-check"))
    parser.add_argument("--workspace", type=Path, metavar="DIR",
                        help="package: an edk2 tree whose DECs and GenDepex to use")
    parser.add_argument("--no-bench", action="store_true",
                        help="leave the bench's own module (SplashBenchDxe) out")
    args = parser.parse_args()
    try:
        if args.route == "package-check":
            return check_package()
        if args.route == "package":
            workspace = args.workspace.resolve() if args.workspace else None
            folder = stage_packages(WORK / "packages", workspace=workspace)
        elif args.route in SOURCE_VARIANTS:
            folder = build_source(bench=not args.no_bench, route=args.route)
        else:
            folder = build_fast(bench=not args.no_bench)
    except subprocess.CalledProcessError as error:
        print(f"edk2: failed: {' '.join(str(a) for a in error.cmd)}", file=sys.stderr)
        return 1
    print(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())

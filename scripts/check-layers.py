#!/usr/bin/env python3
"""Checks that every #include points down the layers: each folder may include
only itself and the folders its row below names. The same table is the
README's layout section; a new folder needs a row in both."""
from __future__ import annotations

import os
import re
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent

# folder -> the folders it may include (besides itself)
MAY_IMPORT: dict[str, set[str]] = {
    "uefi": set(),
    "include": {"uefi"},
    "platform": {"uefi"},
    "codec": {"uefi"},
    "resources": {"uefi"},
    "core": {"uefi", "include", "platform", "codec", "resources"},
    "console": {"uefi", "include", "core"},
    "prompt": {"uefi", "include", "codec", "core", "resources"},
    "services": {"uefi", "include", "core"},
    "edk2": {"uefi", "include", "platform", "codec"},
    "firmware-tests": {"uefi", "include", "platform", "codec", "edk2"},
    "gifio": set(),
    "sim": {"uefi", "include", "platform", "codec", "gifio"},
    "tools": {"uefi", "include", "core", "codec", "resources", "gifio", "sim"},
    "tests": {"uefi", "include", "platform", "codec", "core", "console", "prompt", "services",
              "resources", "edk2", "gifio", "sim", "tools"},
    "fuzz": {"uefi", "include", "platform", "codec", "core", "resources", "edk2", "gifio",
             "sim", "tools", "tests"},
    "bench": {"uefi", "include", "platform", "codec", "core", "prompt", "resources", "edk2",
              "gifio", "sim", "tools", "tests"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".c", ".cpp", ".h")


def target_folder(source: Path, include: str) -> str | None:
    """The top-level folder an include names, relative first, then from the root."""
    for candidate in (source.parent / include, REPO / include):
        resolved = Path(os.path.normpath(candidate))
        if resolved.exists():
            try:
                return resolved.relative_to(REPO).parts[0]
            except ValueError:
                return None
    return None


def main() -> int:
    faults = []
    for folder, allowed in MAY_IMPORT.items():
        for source in sorted((REPO / folder).rglob("*")):
            if source.suffix not in SOURCE_SUFFIXES or not source.is_file():
                continue
            for include in INCLUDE.findall(source.read_text(errors="replace")):
                target = target_folder(source, include)
                if target and target != folder and target in MAY_IMPORT and target not in allowed:
                    faults.append(f"{source.relative_to(REPO)}: includes {include} "
                                  f"({target}/ is not below {folder}/)")
    unknown = sorted(p.name for p in REPO.iterdir()
                     if p.is_dir() and p.name not in MAY_IMPORT and any(
                         s.suffix in SOURCE_SUFFIXES for s in p.rglob("*"))
                     and p.name not in {"build", "out", ".git"})
    faults += [f"{name}/: a folder with sources but no row in the layer table" for name in unknown]
    for fault in faults:
        print(f"layers: {fault}", file=sys.stderr)
    print(f"layers: {'ok' if not faults else f'{len(faults)} fault(s)'}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

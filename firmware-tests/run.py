#!/usr/bin/env python3
"""Firmware test bench: SplashDxe.efi booted on OVMF in QEMU (see --help and
firmware-tests/README.md). The runner itself is the package bench/."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())

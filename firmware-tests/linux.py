#!/usr/bin/env python3
"""The Linux kit's old place: `import linux` (sys.path: firmware-tests/) is
bench/linux.py itself, and running this file prepares the kit and prints it."""

import runpy
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
if __name__ == "__main__":
    runpy.run_module("bench.linux", run_name="__main__")
else:
    from bench import linux as _kit
    sys.modules[__name__] = _kit

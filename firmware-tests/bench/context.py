"""What every boot of one run shares: the output folder, the built harness
and driver, the accelerator, and what scenarios hand to each other (Linux's
files for the ESP, the reference front pages)."""

from __future__ import annotations

import concurrent.futures
import dataclasses
from pathlib import Path


@dataclasses.dataclass
class Context:
    out: Path
    harness: Path
    driver: Path
    accel: str
    simulator: bool = True  # False: --no-sim, no comparison with splash-preview
    # ESP file name -> source for the "linux" step; filled by linuxboot.prepare.
    linux_esp_files: dict[str, Path] = dataclasses.field(default_factory=dict)
    # Reference scenarios' front-page screenshots, filled in as they finish.
    front_pages: dict[str, concurrent.futures.Future] = dataclasses.field(default_factory=dict)

"""The tree's own builds the bench boots: the EFI build (harness and
driver) and the host tools it compares with (splash-preview, splashlogo)."""

from __future__ import annotations

import subprocess
from pathlib import Path

from .places import REPO


def find_driver() -> Path | None:
    for name in ("SplashDxe.efi", "SplashDxe"):
        path = REPO / "build" / "efi" / name
        if path.is_file():
            return path
    return None


def build(with_host: bool) -> None:
    def step(*command: str) -> None:
        print("+", " ".join(command), flush=True)
        subprocess.run(command, cwd=REPO, check=True, stdout=subprocess.DEVNULL)

    step("cmake", "--preset", "efi")
    step("cmake", "--build", "--preset", "efi", "-j8")
    if with_host:
        try:
            step("cmake", "--preset", "host")
            step("cmake", "--build", "--preset", "host", "-j8", "--target", "splash-preview",
                 "--target", "splashlogo")
        except subprocess.CalledProcessError:
            print("warning: splash-preview did not build; comparisons will be skipped",
                  flush=True)


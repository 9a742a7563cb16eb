"""A firmware route: one object naming the firmware image and the variable
store its boots start from, the port its firmware logs to, its scenario list
and how one of them runs. The entries are in routes.py."""

from __future__ import annotations

import dataclasses
from pathlib import Path
from typing import TYPE_CHECKING, Callable

if TYPE_CHECKING:
    from .scenario import Outcome, Scenario


@dataclasses.dataclass(eq=False)
class Route:
    name: str
    about: str  # one line for --help
    # The route's scenarios, given the driver's stock marker (None: not found).
    scenarios: Callable[[bytes | None], list["Scenario"]]
    # Runs one scenario on this route: run(scenario, route, context, store=None),
    # store being a variable store that outlives the run (default: a fresh copy
    # of vars in the scenario's folder).
    run: Callable[..., "Outcome"]
    code: Path | None = None  # the firmware image; made by build() when None
    vars: Path | None = None  # the variable store each boot gets a copy of
    # QEMU's debug console port the firmware logs to (firmware.log), if any.
    log_port: int | None = None
    # Whether the scenarios' firmware_expect is checked against that log.
    checks_log: bool = False
    # Lines that log shows in every scenario of the route, in order.
    firmware_expect: list[str] = dataclasses.field(default_factory=list)
    # QEMU's machine options for the image.
    machine: tuple[str, ...] = ("-machine", "q35")
    # Makes (or finds in the cache) the image and its store: (code, vars).
    build: Callable[[], tuple[Path, Path]] | None = None
    # The folder under the run's output and the prefix of the outcome's name.
    subfolder: bool = True

    def ready(self) -> "Route":
        """The route with its image in place, built on first use."""
        if self.code is None and self.build is not None:
            self.code, self.vars = self.build()
        return self

    def label(self, scenario: "Scenario") -> str:
        return f"{self.name}/{scenario.name}" if self.subfolder else scenario.name

    def folder(self, out: Path, scenario: "Scenario") -> Path:
        return out / self.name / scenario.name if self.subfolder else out / scenario.name

"""A job: a run other than the scenario table, chosen by its own options (a
user's boot, the main job's screenshots, a measurement over many boots). It
adds its options to the command line, says whether they ask for it, names
the routes whose images it boots and runs to an exit code. Entries are in
jobs.py."""

from __future__ import annotations

import argparse
import dataclasses
from typing import TYPE_CHECKING, Callable

if TYPE_CHECKING:
    from .context import Context


@dataclasses.dataclass(eq=False)
class Job:
    name: str
    add_options: Callable[[argparse.ArgumentParser], None]
    wanted: Callable[[argparse.Namespace], bool]
    # Routes whose images are made ready before run() (see routes.py).
    routes: list[str]
    # run(args, context) -> exit code; it prints its own results.
    run: Callable[[argparse.Namespace, "Context"], int]
    # Checks the options before anything is built: an error message or None.
    check: Callable[[argparse.Namespace], str | None] = lambda args: None
    # The routes when the options choose them (else `routes`).
    choose_routes: Callable[[argparse.Namespace], list[str]] | None = None

    def routes_for(self, args: argparse.Namespace) -> list[str]:
        return self.choose_routes(args) if self.choose_routes else self.routes

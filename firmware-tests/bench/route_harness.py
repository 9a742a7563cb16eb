"""How a scenario runs on the harness route: the harness is the boot option
of Debian's OVMF, loads the driver itself and plays platform and boot
manager; one boot, then its report, screens, HII database and front page."""

from __future__ import annotations

from pathlib import Path

from .checks import check_hii_database, check_report
from .compare import check_screens, compare_front_page
from .context import Context
from .machine import boot
from .route import Route
from .scenario import FRONT_PAGE_SHOT, Outcome, Scenario


def run(scenario: Scenario, route: Route, context: Context,
        store: Path | None = None) -> Outcome:
    """store: a variable store the boot uses and leaves (default: a fresh copy)."""
    folder = route.folder(context.out, scenario)
    if scenario.runner is not None:
        return scenario.runner(scenario, route, context)
    if scenario.needs_marker and scenario.variables.get("SplashLogoPackage") is None:
        return Outcome(route.label(scenario), "skipped",
                       [], ["mStockLogoMarker not found in core/LogoPackage.cpp"], 0.0, folder)
    front_page = None
    try:
        result = boot(scenario, folder, context, route, store=store)
        front_page = dict(result.shots).get(FRONT_PAGE_SHOT)
    finally:
        # Scenarios waiting for this one's front page must never wait for ever.
        if scenario.name in context.front_pages:
            context.front_pages[scenario.name].set_result(front_page)
    problems = result.problems + check_report(scenario, result)
    shot_problems, notes = check_screens(scenario, folder, result, context)
    problems += shot_problems
    if scenario.hiidb:
        hii_problems, hii_notes = check_hii_database(result.lines)
        problems += hii_problems
        notes += hii_notes
    if scenario.frontpage_reference is not None:
        page_problems, page_notes = compare_front_page(scenario, front_page, context)
        problems += page_problems
        notes += page_notes
    status = "failed" if problems else "passed"
    return Outcome(route.label(scenario), status, problems, notes, result.seconds, folder)

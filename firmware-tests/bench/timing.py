"""The firmware timing bench (--measure timing [--boots N]): boots of the
source route's image with the bench module's timing points (BenchTiming.cpp),
one after the other, and what they report at the end of ready-to-boot turned
into milliseconds and ratios. Each boot reports the TSC's rate, measured
against the ACPI PM timer, and the TSC ticks of each span:

    TIMING tsc-hz=2995611034
    TIMING logo=768x256 at=576,284
    TIMING span=showsplash ticks=35433521 calls=1
    TIMING end

Under TCG the milliseconds say little about a real machine; the ratios
between spans of one boot (the driver against the peer doing the same job,
and against the floor) are what the bench compares. A measurement, never a
test: it fails only when a boot does not report.
"""

from __future__ import annotations

import argparse
import dataclasses
import json
import re
import statistics
import sys

from .context import Context
from .contents import config_bytes
from .job import Job
from .routes import BY_NAME
from .scenario import Scenario
from .userboot import RESOLUTION

# The spans in the order they are printed, with what each covers.
SPANS = {
    "entry": "driver entry: image loaded to launch protocol installed",
    "showsplash": "ShowSplash, as BDS's platform module calls it",
    "getimage": "  HII GetImage (the platform's, inside ShowSplash)",
    "drawimageid": "  image display DrawImageId (inside ShowSplash)",
    "setbootlogo": "  EDK II's SetBootLogo (inside ShowSplash)",
    "prompt": "prompt event handler",
    "wipe": "ready-to-boot wipe of the prompt",
    "readytoboot": "ready-to-boot, first handler to the last after the driver's",
    "peer": "peer: BootLogoLib's job on a 24-bit HII image of the logo's size",
    "peer-getimageex": "  HII GetImageEx",
    "peer-blt": "  GOP Blt to the screen",
    "peer-setbootlogo": "  SetBootLogo",
    "floor": "floor: one GOP Blt of a prepared buffer of the same size",
}
# Ratios of two spans of the same boot.
RATIOS = (("showsplash", "peer"), ("showsplash", "floor"), ("peer", "floor"))
GOAL = ("showsplash", "peer", 0.7)  # ShowSplash at most 0.7 x the peer


class TimingError(ValueError):
    pass


@dataclasses.dataclass
class Boot:
    tsc_hz: int
    ticks: dict[str, int]
    logo: str | None

    def ms(self, span: str) -> float | None:
        if span not in self.ticks or self.tsc_hz <= 0:
            return None
        return self.ticks[span] * 1000.0 / self.tsc_hz

    def ratio(self, numerator: str, denominator: str) -> float | None:
        if self.ticks.get(denominator, 0) <= 0 or numerator not in self.ticks:
            return None
        return self.ticks[numerator] / self.ticks[denominator]


def parse(lines: list[str]) -> Boot:
    """One boot's report lines; TimingError when they are incomplete."""
    tsc_hz = None
    logo = None
    ticks: dict[str, int] = {}
    ended = False
    for line in lines:
        if match := re.fullmatch(r"TIMING tsc-hz=(\d+)", line):
            tsc_hz = int(match.group(1))
        elif match := re.fullmatch(r"TIMING logo=(\d+x\d+ at=\d+,\d+)", line):
            logo = match.group(1)
        elif match := re.fullmatch(r"TIMING span=([\w-]+) ticks=(\d+) calls=\d+", line):
            ticks[match.group(1)] = int(match.group(2))
        elif line == "TIMING end":
            ended = True
    if not ended or tsc_hz is None:
        raise TimingError("no complete TIMING report (see report.txt)")
    missing = [span for span in ("showsplash", "peer", "floor") if span not in ticks]
    if missing:
        raise TimingError(f"spans not reported: {', '.join(missing)}")
    return Boot(tsc_hz, ticks, logo)


def spread(values: list[float]) -> tuple[float, float, float]:
    return min(values), statistics.median(values), max(values)


def table(boots: list[Boot]) -> list[str]:
    """min / median / max over the boots: milliseconds, then the ratios."""
    lines = [f"{'span':18} {'min':>8} {'median':>8} {'max':>8}  ms", ]
    for span, about in SPANS.items():
        values = [v for v in (boot.ms(span) for boot in boots) if v is not None]
        if values:
            low, middle, high = spread(values)
            lines.append(f"{span:18} {low:8.2f} {middle:8.2f} {high:8.2f}  {about.strip()}")
    lines.append(f"{'ratio (one boot)':18} {'min':>8} {'median':>8} {'max':>8}")
    for numerator, denominator in RATIOS:
        values = [v for v in (boot.ratio(numerator, denominator) for boot in boots)
                  if v is not None]
        if values:
            low, middle, high = spread(values)
            lines.append(f"{numerator + '/' + denominator:18} {low:8.2f} {middle:8.2f} "
                         f"{high:8.2f}")
    numerator, denominator, limit = GOAL
    values = [v for v in (boot.ratio(numerator, denominator) for boot in boots) if v is not None]
    if values:
        worst = max(values)
        verdict = "met" if worst <= limit else "not met"
        lines.append(f"goal {numerator} <= {limit} x {denominator} in every boot: {verdict} "
                     f"(worst {worst:.2f})")
    return lines


# ---------------------------------------------------------------- the job ----

def add_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--measure", choices=("timing",),
                        help="a measurement instead of the scenarios: timing boots the source "
                             "route's image --boots times at --resolution and prints each span "
                             "of the driver, the peer and the floor, and their ratios")
    parser.add_argument("--boots", type=int, default=5, metavar="N",
                        help="boots of the measurement (default 5)")


def wanted(args: argparse.Namespace) -> bool:
    return args.measure == "timing"


def check(args: argparse.Namespace) -> str | None:
    if args.boots < 1:
        return f"--boots wants at least 1, not {args.boots}"
    if not RESOLUTION.fullmatch(args.resolution):
        return f"--resolution wants WxH such as 1920x1080, not {args.resolution!r}"
    return None


def run(args: argparse.Namespace, context: Context) -> int:
    width, height = (int(v) for v in RESOLUTION.fullmatch(args.resolution).groups())
    scenario = Scenario(
        "timing", (width, height), ["protocols"], {"MorvexConfig": config_bytes()},
        integrated=True, bench="timing", compare=None,
        expect=[r"^BENCH ShowSplash wrapped for the timing$", r"^PLATFORM ShowSplash = ",
                r"^TIMING end$"],
        forbid=[r"^TIMING (no peer|marker|peer GetImageEx)"],
        about="a boot of the timing bench")
    # Guest RAM allocated up front: under TCG the first touch of each page
    # costs the host a page fault, which would land in whichever span first
    # writes a fresh page (a few ms for a logo-sized copy).
    route = dataclasses.replace(BY_NAME["source"],
                                machine=BY_NAME["source"].machine + ("-mem-prealloc",))
    boots: list[Boot] = []
    failed = 0
    # One after the other: QEMUs side by side would share the host's cores.
    for index in range(args.boots):
        one = dataclasses.replace(scenario, name=f"timing-{width}x{height}-{index + 1}")
        outcome = route.run(one, route, context)
        report = outcome.folder / "report.txt"
        lines = report.read_text().splitlines() if report.exists() else []
        try:
            if outcome.status != "passed":
                raise TimingError("; ".join(outcome.problems))
            boots.append(parse(lines))
        except TimingError as error:
            print(f"boot {index + 1} failed: {error} ({outcome.folder})", file=sys.stderr)
            failed += 1
    if boots:
        rates = sorted(boot.tsc_hz for boot in boots)
        print(f"timing: {len(boots)} boots of {route.name} at {width} x {height} "
              f"({context.accel}), TSC {rates[len(rates) // 2] / 1e9:.3f} GHz by the PM timer, "
              f"logo {boots[0].logo}")
        for line in table(boots):
            print(f"  {line}")
        summary = context.out / route.name / f"timing-{width}x{height}.json"
        summary.write_text(json.dumps([dataclasses.asdict(boot) for boot in boots], indent=1)
                           + "\n")
        print(f"  per boot: {summary}")
    return 1 if failed else 0


JOB = Job("timing", add_options, wanted, ["source"], run, check)

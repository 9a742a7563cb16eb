"""The firmware timing bench's figures: what the bench module (BenchTiming.cpp)
reports at the end of ready-to-boot, turned into milliseconds and ratios.

Each boot reports the TSC's rate, measured against the ACPI PM timer, and the
TSC ticks of each span:

    TIMING tsc-hz=2995611034
    TIMING logo=768x256 at=576,284
    TIMING span=showsplash ticks=35433521 calls=1
    TIMING end

Under TCG the milliseconds say little about a real machine; the ratios
between spans of one boot (the driver against the peer doing the same job,
and against the floor) are what the bench compares.
"""

from __future__ import annotations

import dataclasses
import re
import statistics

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

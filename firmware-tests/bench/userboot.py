"""The user's boot (--logo FILE, --vars FILE): one boot with a payload or a
variable store of the user's, the logo, then the prompt, and the lines that
say what the driver made of it; on the harness route, or on an image with
SplashPkg built in (--firmware source or fast), where BDS shows them."""

from __future__ import annotations

import argparse
import re
import shutil
from pathlib import Path

from .context import Context
from .contents import config_bytes
from .job import Job
from .routes import BY_NAME
from .scenario import Scenario

RESOLUTION = re.compile(r"(\d+)[xX](\d+)")


def add_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--logo", type=Path, metavar="FILE",
                        help="boot once with FILE (raw or efivarfs form, as splashlogo pack "
                             "writes it) as SplashLogoPackage and take screenshots")
    parser.add_argument("--vars", type=Path, metavar="FILE",
                        help="boot once with this OVMF variable store (a copy: FILE is left as "
                             "it is), e.g. one a Linux guest wrote the variable into")
    parser.add_argument("--resolution", default="1920x1080", metavar="WxH",
                        help="screen for --logo, --vars, --efivarfs and --measure (default 1920x1080)")


def wanted(args: argparse.Namespace) -> bool:
    return args.logo is not None or args.vars is not None


def routes(args: argparse.Namespace) -> list[str]:
    return args.firmware or ["harness"]


def check(args: argparse.Namespace) -> str | None:
    if getattr(args, "efivarfs", None) is not None:
        return "--efivarfs boots its own store: leave out --logo and --vars"
    if len(routes(args)) > 1:
        return "--logo and --vars boot once: give --firmware once (harness, source or fast)"
    match = RESOLUTION.fullmatch(args.resolution)
    if not match or not all(0 < int(v) <= 8192 for v in match.groups()):
        return f"--resolution wants WxH such as 1920x1080, not {args.resolution!r}"
    if args.vars is not None and not args.vars.is_file():
        return f"--vars {args.vars}: no such file"
    if args.logo is not None:
        try:
            payload(args.logo)
        except (OSError, ValueError) as error:
            return str(error)
    return None


def payload(logo: Path) -> bytes:
    """The package in FILE, raw or in the efivarfs form."""
    try:
        content = logo.read_bytes()
    except OSError as error:
        raise OSError(f"--logo {logo}: {error.strerror}") from error
    if content.startswith((b"\x89PNG", b"GIF8", b"\xff\xd8\xff", b"BM")):
        raise ValueError(f"--logo {logo} is a picture, not a payload: pack it first "
                         f"(build/bin/splashlogo pack {logo} -o logo.bin)")
    # The efivarfs form: attributes first, the package header four bytes on.
    if len(content) > 8 and content[1:4] == b"\0\0\0" and content[7] == 0x06:
        content = content[4:]
    return content


def run(args: argparse.Namespace, context: Context) -> int:
    logo, store = args.logo, args.vars
    width, height = (int(v) for v in RESOLUTION.fullmatch(args.resolution).groups())
    variables: dict[str, bytes | None] = {"MorvexConfig": config_bytes()}
    folder = context.out / "user-boot"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    if logo is not None:
        variables["SplashLogoPackage"] = payload(logo)
    copy = None
    if store is not None:
        copy = folder / "OVMF_VARS.fd"
        shutil.copyfile(store, copy)
    route = BY_NAME[routes(args)[0]]
    # The simulator knows only the variables given here, not a store's.
    compare = "auto" if store is None else None
    if route.name == "harness":
        scenario = Scenario(
            "user-boot", (width, height), ["showsplash", "shot:logo", "cmos", "prompt", "shot:prompt"],
            variables, expect=[r"^CALL ShowSplash = EFI_SUCCESS$"], compare=compare)
    else:
        # BDS shows the splash; the bench module takes the shots inside it.
        scenario = Scenario(
            "user-boot", (width, height), ["cmos"], variables, integrated=True,
            bench="shot-logo shot-prompt", compare=compare,
            sim_steps=["showsplash", "shot:logo", "prompt", "shot:prompt"],
            expect=[r"^PLATFORM ShowSplash = EFI_SUCCESS$"])
    outcome = route.run(scenario, route, context, store=copy)
    for problem in outcome.problems:
        print(f"FAIL {problem}")
    for note in outcome.notes:
        print(note)
    report = outcome.folder / "report.txt"
    for line in report.read_text().splitlines() if report.exists() else []:
        if re.match(r"^(DISPLAY (AddPackages|DrawImageId)|CMOS 0x6A =)", line):
            print(f"  {line}")
    print(f"report: {report}")
    print(f"user boot: {outcome.status}")
    return 0 if outcome.status == "passed" else 1


JOB = Job("user-boot", add_options, wanted, ["harness"], run, check, choose_routes=routes)

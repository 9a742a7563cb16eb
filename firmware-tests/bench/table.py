"""The scenario table: every scenario the routes boot, by name, with the
report lines, screens and hand-over each must show. The harness route's list
comes first; the integrated images share the second."""

from __future__ import annotations

import struct

from . import hostile
from .contents import (LOGO_VARIABLE_GUID, authenticated_write, composed_logo_gif,
                       config_bytes, custom_logo_gif, image_package, tbq_bytes)
from .efivarfs import EFIVARFS_SCENARIO, run_efivarfs
from .places import DEFAULT_OUT
from .userefivarfs import USER_SCENARIO, run_scenario as run_user_efivarfs
from .scenario import (BUILT_IN_TOTAL, FRONT_PAGE_SHOT, Scenario, console_prompt, drew,
                       installed, loaded)

def harness_scenarios(marker: bytes | None) -> list[Scenario]:
    """The harness route's scenarios: the harness loads the driver and plays
    platform and boot manager."""
    custom = image_package([custom_logo_gif()])
    composed = image_package([composed_logo_gif()])
    with_marker = image_package([custom_logo_gif(comment=marker)]) if marker else None
    # A block whose payload size runs past the end of its package.
    overrun = bytearray(custom)
    struct.pack_into("<I", overrun, 13, len(custom_logo_gif()) + 4096)
    # A well-formed package whose GIF is cut off in the middle of its image data.
    whole = custom_logo_gif()
    corrupt_package = image_package([whole[:len(whole) // 2]])

    shots = ["showsplash", "shot:logo", "prompt", "shot:prompt", "readytoboot", "shot:cleared"]
    return [
        Scenario(
            "text-1024", (1024, 768),
            ["showsplash", "console", "shot:logo", "prompt", "console", "shot:prompt",
             "readytoboot", "console", "shot:cleared", "protocols"],
            {"TBQ": None, "SplashLogoPackage": None, "MorvexConfig": config_bytes(fallback=1)},
            expect=[r"^CONSOLE start mode=2 100x31", drew(1, "546x182", 239, 202),
                    r"^CALL ShowSplash = EFI_SUCCESS$",
                    r"^SIGNAL prompt$", r"^CON SetAttribute 0xf = EFI_SUCCESS$",
                    r"^CON SetCursorPosition 44 29 = EFI_SUCCESS$", console_prompt(44, 29, 0xF),
                    r"^SIGNAL prompt done", r"^CONSOLE now mode=2 100x31 .* cursor=84,29",
                    r"^SIGNAL readytoboot$", r"^CON SetAttribute 0x0 = EFI_SUCCESS$",
                    r"^CON SetCursorPosition 44 29 = EFI_SUCCESS$", console_prompt(44, 29, 0x0),
                    r"^CON EnableCursor 0 = ", r"^SIGNAL readytoboot done",
                    r"^PROTO launch=present control=present$"],
            forbid=[r"^CON SetMode"],
            compare="logo", smoke=True,
            about="text console at 1024 x 768: position fixed by the logo display, "
                  "prompt printed at column 44, row 29 and erased at ready-to-boot"),
        Scenario(
            "fallback-1024", (1024, 768),
            ["prompt", "console", "readytoboot", "console", "showsplash", "prepareconsole",
             "console"],
            {"MorvexConfig": config_bytes(fallback=1)},
            expect=[r"^SIGNAL prompt$", r"^CON QueryMode 0 = EFI_SUCCESS 80x25$",
                    r"^CON SetMode 0 = EFI_SUCCESS$", r"^CON EnableCursor 0 = ",
                    r"^CON SetCursorPosition 2 20 = EFI_SUCCESS$", console_prompt(2, 20, 0xF),
                    r"^SIGNAL prompt done", r"^CONSOLE now mode=0 80x25 .* cursor=42,20",
                    r"^SIGNAL readytoboot$", r"^SIGNAL readytoboot done",
                    r"^CONSOLE now mode=0 80x25 .* cursor=42,20",
                    r"^CALL ShowSplash = EFI_SUCCESS$", r"^STEP prepareconsole$",
                    r"^CON SetAttribute 0xf = EFI_SUCCESS$", r"^CON SetMode 0 = EFI_SUCCESS$",
                    r"^CALL PrepareConsole = EFI_SUCCESS$"],
            forbid=[r"^CON OutputString .* attr=0x0 "],
            compare=None, simulate=False,
            about="prompt signalled before ShowSplash: text fallback to 80 x 25, prompt at "
                  "16,380 (column 2, row 20), nothing armed; PrepareConsole back to 80 x 25"),
        Scenario(
            "font0-1920", (1920, 1080),
            shots + ["getlogoimage", "cmos"],
            {"TBQ": tbq_bytes(1, 0), "MorvexConfig": config_bytes()},
            expect=[r"^CONSOLE start mode=1 80x50", drew(3, "768x256", 576, 284),
                    r"^CALL ShowSplash = EFI_SUCCESS$", r"^SHOT 1 taken$",
                    r"^SIGNAL prompt done", r"^SHOT 2 taken$",
                    r"^CON EnableCursor 0 = ", r"^SIGNAL readytoboot done",
                    r"^SHOT 3 taken$",
                    r"^CALL GetLogoImage = EFI_SUCCESS image=768x256 .*pointer=first$",
                    r"^CMOS 0x6A = 0x0$"],
            forbid=[r"^CON OutputString", r"^CON SetMode"], smoke=True,
            about="1920 x 1080, font 0: image 3, prompt drawn and erased at ready-to-boot"),
        Scenario(
            "font1-2560", (2560, 1440),
            shots + ["getlogoimage"],
            {"MorvexConfig": config_bytes()},
            expect=[drew(4, "1024x341", 768, 380), r"^CALL ShowSplash = EFI_SUCCESS$",
                    r"^SIGNAL prompt done", r"^SIGNAL readytoboot done",
                    r"^CALL GetLogoImage = EFI_SUCCESS image=1024x341"],
            forbid=[r"^CON OutputString", r"^CON SetMode"],
            about="2560 x 1440, font 1: image 4, prompt drawn and erased"),
        Scenario(
            "custom-logo", (1920, 1080),
            ["showsplash", "shot:logo", "cmos", "prompt", "shot:prompt", "getlogoimage"],
            {"SplashLogoPackage": custom, "MorvexConfig": config_bytes()},
            cmos6a=0xA4,
            expect=[r"^CMOS 0x6A before = 0xa4$",
                    rf"^DISPLAY AddPackages total={len(custom) + 4} = EFI_SUCCESS handle=set$",
                    r"^DRIVER entry = EFI_SUCCESS$", drew(1, "300x100", 810, 362),
                    r"^CMOS 0x6A = 0xa5$", r"^CALL GetLogoImage = EFI_SUCCESS image=300x100"],
            forbid=[r"total=33142"],
            about="custom package in SplashLogoPackage: image 1 shown, CMOS bit 0 set, "
                  "bits 1-7 kept"),
        Scenario(
            "custom-logo-cmos-moved", (1920, 1080),
            ["showsplash", "cmos", "cmos:0x6b"], {"SplashLogoPackage": custom},
            cmos6a=0xA4, compare=None, simulate=False,
            driver_pcds={"PcdSplashCustomLogoCmosRegister": 0x6B,
                         "PcdSplashCustomLogoCmosBit": 2},
            expect=[rf"^DISPLAY AddPackages total={len(custom) + 4} = EFI_SUCCESS handle=set$",
                    drew(1, "300x100", 810, 362), r"^CMOS 0x6A = 0xa4$",
                    r"^CMOS 0x6b = 0x[0-9a-f]*[4-7c-f]$"],
            about="the image patched as EDK II patches a binary module's PCDs (register "
                  "0x6B, bit 2): the custom-logo flag lands there, 0x6A is left alone"),
        Scenario(
            "custom-logo-cmos-off", (1920, 1080),
            ["showsplash", "cmos"], {"SplashLogoPackage": custom},
            cmos6a=0xA4, compare=None, simulate=False,
            driver_pcds={"PcdSplashCustomLogoCmosRegister": 0xFF},
            expect=[rf"^DISPLAY AddPackages total={len(custom) + 4} = EFI_SUCCESS handle=set$",
                    drew(1, "300x100", 810, 362), r"^CMOS 0x6A = 0xa4$"],
            about="the register PCD patched to 0xFF: no CMOS write at all"),
        Scenario(
            "stock-marker", (1920, 1080),
            ["showsplash", "shot:logo", "cmos"],
            {"SplashLogoPackage": with_marker},
            cmos6a=0x5B,
            expect=[r"^CMOS 0x6A before = 0x5b$",
                    r"^DISPLAY AddPackages total=33142 = EFI_SUCCESS handle=set$",
                    drew(3, "768x256", 576, 284), r"^CMOS 0x6A = 0x5a$"],
            forbid=[rf"total={len(with_marker or b'') + 4} "],
            needs_marker=True,
            about="stored package carrying the stock marker: built-in package, CMOS bit 0 "
                  "cleared, bits 1-7 kept"),
        Scenario(
            "flash-update", (1920, 1080),
            ["showsplash", "protocols", "console", "prompt", "shot:flash", "getlogoimage"],
            {"MorvexConfig": config_bytes()},
            boot_mode=0x12,
            expect=[r"^BOOTMODE patched 0x12$", r"^DRIVER entry = EFI_SUCCESS$",
                    r"^BOOTMODE restored 0x0$", r"^CON SetMode 0 = EFI_SUCCESS$",
                    r"^CON EnableCursor 0 = ", r"^CALL ShowSplash = EFI_SUCCESS$",
                    r"^PROTO launch=present control=absent$",
                    r"^CONSOLE now mode=0 80x25", r"^SIGNAL prompt done",
                    r"^PROTO control absent"],
            forbid=[r"^DISPLAY DrawImageId", r"^CON OutputString"], smoke=True,
            about="flash-update boot (0x12): 80 x 25 text mode, no logo, no control "
                  "protocol, no prompt"),
        Scenario(
            "control-protocol", (1920, 1080),
            ["showsplash", "prompt", "message:Entering setup, please wait", "shot:message",
             "clearprompt", "shot:clearprompt", "getlogoimage", "getlogoimage",
             "getlogoimage-null", "prepareconsole", "console", "shot:console"],
            {"TBQ": tbq_bytes(1, 0), "MorvexConfig": config_bytes()},
            expect=[r"^CALL ShowSplash = EFI_SUCCESS$", r"^SIGNAL prompt done",
                    r'^CALL ShowMessage "Entering setup, please wait" = EFI_SUCCESS$',
                    r"^CALL ClearPrompt = EFI_SUCCESS$",
                    r"^CALL GetLogoImage = EFI_SUCCESS image=768x256 .*pointer=first$",
                    r"^CALL GetLogoImage = EFI_SUCCESS image=768x256 .*pointer=same$",
                    r"^CALL GetLogoImage\(NULL\) = EFI_UNSUPPORTED$",
                    r"^CON SetAttribute 0xf = EFI_SUCCESS$", r"^CON SetMode 1 = EFI_SUCCESS$",
                    r"^CON EnableCursor 0 = ",
                    r"^CALL PrepareConsole = EFI_SUCCESS$", r"^CONSOLE now mode=1 80x50"],
            forbid=[r"^CON OutputString"],
            about="control protocol: ShowMessage on the message line, ClearPrompt, "
                  "GetLogoImage handed out (same pointer twice), PrepareConsole"),
        Scenario(
            "logo-blocked", (1920, 1080),
            ["showsplash", "getlogoimage", "shot:logo", "showsplash", "protocols"],
            {"TBQ": tbq_bytes(1, 2)},
            expect=[drew(3, "768x256", 576, 284),
                    r"^CALL GetLogoImage = EFI_UNSUPPORTED image=NULL$",
                    r"^STEP showsplash$", r"^CALL ShowSplash = EFI_UNSUPPORTED$",
                    r"^PROTO launch=present control=present$"],
            about="TBQ byte 4 = 2 blocks GetLogoImage: EFI_UNSUPPORTED, image NULL; a "
                  "second ShowSplash is refused with EFI_UNSUPPORTED"),
        # Other users of the HII image support: a JPEG decoder the platform had
        # before the GIF decoder, and a component fetching its own images.
        Scenario(
            "hii-jpeg-decoder", (1920, 1080),
            ["showsplash", "shot:logo", "otherhii"], {},
            expect=[r"^JPEG stand-in install = EFI_SUCCESS$",
                    r"^PLATFORM GIF decoder in front of the JPEG decoder = EFI_SUCCESS$",
                    r"^DECODER Decode size=5353 = EFI_SUCCESS 768x256$",
                    r"^HII GetImage id=3 = EFI_SUCCESS 768x256 flags=0x0 \(decoded\)$",
                    drew(3, "768x256", 576, 284, kept=True),
                    r"^OTHER NewPackageList = EFI_SUCCESS$",
                    r"^OTHER GetImage id=1 = EFI_UNSUPPORTED$",
                    r"^OTHER GetImage id=2 = EFI_SUCCESS 2x1 first=12,34,56$",
                    r"^DECODER Decode size=4: not a GIF, passed on = EFI_SUCCESS$",
                    r"^OTHER GetImageEx id=1 = EFI_SUCCESS 2x1 first=4a,0,0$",
                    r"^OTHER RemovePackageList = EFI_SUCCESS$"],
            forbid=[r"^JPEG stand-in Decode size=5353", r"^PLATFORM install GIF decoder"],
            compare="logo", sim_steps=["showsplash", "shot:logo"], platform="jpeg",
            about="a JPEG decoder installed before the GIF decoder: the logo is still "
                  "decoded once and drawn, JPEG data reaches that decoder, and another "
                  "list's images come from the firmware's own GetImage"),
        Scenario(
            "hii-other-user", (1024, 768),
            ["showsplash", "otherhii"], {},
            expect=[r"^PLATFORM install GIF decoder = EFI_SUCCESS$",
                    r"^OTHER GetImage id=1 = EFI_UNSUPPORTED$",
                    r"^OTHER GetImage id=2 = EFI_SUCCESS 2x1 first=12,34,56$",
                    r"^DECODER Decode size=4 refused: not a GIF$",
                    r"^OTHER GetImageEx id=1 = EFI_UNSUPPORTED$"],
            compare=None,
            about="no JPEG decoder on the platform: another component's JPEG block is "
                  "refused as the firmware refuses it, its bitmap comes from the "
                  "firmware's own GetImage"),
        Scenario(
            "s4-resume", (1920, 1080),
            ["showsplash", "prompt", "shot:prompt", "readytoboot"],
            {"MorvexConfig": config_bytes()},
            boot_mode=0x05,
            expect=[r"^BOOTMODE patched 0x5$", drew(3, "768x256", 576, 284),
                    r"^CALL ShowSplash = EFI_SUCCESS$", r"^SIGNAL prompt done",
                    r"^SIGNAL readytoboot done"],
            forbid=[r"^CON EnableCursor", r"^CON OutputString"],
            about="S4 resume (0x05): logo shown, prompt suppressed, nothing armed"),
        Scenario(
            "old-revision", (1920, 1080),
            ["showsplash", "prompt", "readytoboot", "shot:prompt"],
            {"MorvexConfig": config_bytes()},
            revision=0x0001000A,
            expect=[r"^REVISION patched 0x1000a$", r"^CALL ShowSplash = EFI_SUCCESS$",
                    r"^SIGNAL prompt done", r"^SIGNAL readytoboot done",
                    r"^REVISION restored 0x20046$"],
            forbid=[r"^CON EnableCursor"],
            about="system table of revision 1.10: the prompt is drawn and never erased"),
        Scenario(
            "hostile-package", (1920, 1080),
            ["showsplash", "shot:logo", "cmos", "getlogoimage"],
            {"SplashLogoPackage": bytes(overrun)},
            cmos6a=0x00,
            expect=[r"^DISPLAY AddPackages total=33142 = EFI_SUCCESS handle=set$",
                    r"^DRIVER entry = EFI_SUCCESS$", drew(3, "768x256", 576, 284),
                    r"^CMOS 0x6A = 0x1$", r"^CALL GetLogoImage = EFI_SUCCESS image=768x256"],
            forbid=[rf"^DISPLAY AddPackages total={len(overrun) + 4} "],
            about="custom package whose block runs past its end: refused by the driver's "
                  "check before the platform sees it, built-in logo shown, CMOS bit 0 set"),
        Scenario(
            "hostile-gif", (1920, 1080),
            ["showsplash", "shot:logo", "getlogoimage", "prompt", "readytoboot"],
            {"SplashLogoPackage": corrupt_package, "MorvexConfig": config_bytes()},
            expect=[r"^DISPLAY AddPackages total=33142 = EFI_SUCCESS handle=set$",
                    r"^DRIVER entry = EFI_SUCCESS$", drew(3, "768x256", 576, 284),
                    r"^CALL ShowSplash = EFI_SUCCESS$",
                    r"^CALL GetLogoImage = EFI_SUCCESS image=768x256", r"^SIGNAL readytoboot done"],
            forbid=[rf"^DISPLAY AddPackages total={len(corrupt_package) + 4} "],
            about="custom package whose GIF is cut off: refused by the driver's check, "
                  "built-in logo shown, boot goes on"),
        Scenario(
            "long-config", (1920, 1080),
            ["showsplash", "prompt", "shot:prompt", "readytoboot"],
            {"MorvexConfig": config_bytes(size=300)},
            expect=[r"^VAR MorvexConfig set size=300 = EFI_SUCCESS",
                    r"^CALL ShowSplash = EFI_SUCCESS$", r"^SIGNAL prompt done",
                    r"^SIGNAL readytoboot$", r"^CON EnableCursor 0 = ",
                    r"^SIGNAL readytoboot done"],
            about="MorvexConfig of 300 bytes (longer than the usual 242): its switches "
                  "still count, the prompt is drawn and erased, as in the simulator"),
        Scenario(
            "custom-logo-composed", (1024, 768),
            ["showsplash", "shot:logo", "cmos"],
            {"SplashLogoPackage": composed},
            cmos6a=0x00,
            expect=[rf"^DISPLAY AddPackages total={len(composed) + 4} = EFI_SUCCESS handle=set$",
                    drew(1, "320x130", 352, 228), r"^CMOS 0x6A = 0x1$"],
            about="custom GIF whose frame covers part of its screen and has a transparent "
                  "colour: composed on black as in the simulator and splashlogo show"),
    ] + locked_logo_scenarios(custom) + os_handoff_scenarios(custom) + efivarfs_scenarios() \
        + thin_platform_scenarios()


def locked_logo_scenarios(custom: bytes) -> list[Scenario]:
    """A custom logo stored as a time-based authenticated variable, which no
    plain write can replace or delete: the driver leaves it alone."""
    attributes = 0x27
    locked = authenticated_write("SplashLogoPackage", LOGO_VARIABLE_GUID, attributes, custom,
                                 DEFAULT_OUT / "keys")
    if locked is None:
        return []
    return [Scenario(
        "custom-logo-authenticated", (1024, 768), ["showsplash", "shot:logo", "cmos"],
        {"SplashLogoPackage": locked}, attributes={"SplashLogoPackage": attributes},
        cmos6a=0x00,
        expect=[rf"^VAR SplashLogoPackage set size={len(locked)} = EFI_SUCCESS "
                rf"stored={len(custom)} attributes=0x27 ",
                rf"^DISPLAY AddPackages total={BUILT_IN_TOTAL} = EFI_SUCCESS handle=set$",
                drew(1, "546x182", 239, 202), r"^CMOS 0x6A = 0x1$"],
        forbid=[rf"total={len(custom) + 4}\b"],
        compare=None,
        about="custom package stored authenticated (0x27, signed with a key of its own): "
              "refused unread, built-in logo, CMOS bit 0 set")]


# A thin-platform boot that reaches the front page takes about 5 s under TCG
# on an idle machine; a content that hangs the firmware is caught long before
# the default timeout, with room left for a loaded machine.
THIN_TIMEOUT = 60.0


def thin_platform_scenarios() -> list[Scenario]:
    """A clean boot and one boot per hostile content, all with a thin platform:
    the driver must refuse the content, so the built-in logo shows, the HII
    database gains the built-in image package alone and the front page opens
    as on the clean boot."""
    steps = ["showsplash", "shot:logo", "cmos", "protocols", "hiidb:after", "frontpage"]
    expect = [rf"^DISPLAY AddPackages total={BUILT_IN_TOTAL} = EFI_SUCCESS handle=set$",
              r"^DRIVER entry = EFI_SUCCESS$", drew(1, "546x182", 239, 202),
              r"^CALL ShowSplash = EFI_SUCCESS$", r"^CMOS 0x6A = 0x1$",
              r"^PROTO launch=present control=present$", r"^HIIDB after done$",
              r"^FRONTPAGE waits for a key$", rf"^SHOT \d+ {FRONT_PAGE_SHOT}$",
              r"^SHOT \d+ taken$"]
    # Nothing but the built-in array may reach the platform.
    forbid = [rf"^DISPLAY AddPackages (thin )?total=(?!{BUILT_IN_TOTAL}\b)"]
    table = [Scenario(
        "thin-clean", (1024, 768), steps, {"SplashLogoPackage": None},
        expect=[e for e in expect if not e.startswith("^CMOS")], forbid=forbid, platform="thin", hiidb=True, timeout=THIN_TIMEOUT,
        about="thin platform, no custom logo: the reference front page and HII database")]
    # A sound custom logo still goes through: the driver refuses no more than it must.
    custom = image_package([custom_logo_gif()])
    table.append(Scenario(
        "thin-custom-logo", (1024, 768), steps, {"SplashLogoPackage": custom}, cmos6a=0x00,
        expect=[rf"^DISPLAY AddPackages total={len(custom) + 4} = EFI_SUCCESS handle=set$",
                r"^DRIVER entry = EFI_SUCCESS$",
                r"^DISPLAY DrawImageId id=1 300x100 flags=0x9 .* = EFI_SUCCESS drawn=300x100( kept)?$",
                r"^CALL ShowSplash = EFI_SUCCESS$", r"^CMOS 0x6A = 0x1$"] + expect[-5:],
        forbid=[rf"^DISPLAY AddPackages (thin )?total=(?!{len(custom) + 4}\b)"],
        platform="thin", hiidb=True, timeout=THIN_TIMEOUT, frontpage_reference="thin-clean",
        about="thin platform, a sound custom logo: registered and shown, setup unchanged"))
    for case in hostile.HOSTILE:
        table.append(Scenario(
            f"thin-{case.name}", (1024, 768), steps, {"SplashLogoPackage": case.content()},
            cmos6a=0x00, expect=expect, forbid=forbid, platform="thin", hiidb=True,
            timeout=THIN_TIMEOUT, frontpage_reference="thin-clean",
            about=f"thin platform: {case.about}; refused, built-in logo, setup unchanged"))
    return table


def os_handoff_scenarios(custom: bytes) -> list[Scenario]:
    firmware_bgrt = (r"^BGRT index=\d+ oem=.{{6}} version=1 status=1 type=0 x={} y={} image={}"
                     r" bpp=24")
    return [
        Scenario(
            "linux-bgrt-1920", (1920, 1080),
            ["showsplash", "shot:logo", "prompt", "readytoboot", "bgrt", "linux"],
            {"MorvexConfig": config_bytes()},
            expect=[drew(3, "768x256", 576, 284), r"^SIGNAL readytoboot done",
                    firmware_bgrt.format(576, 284, "768x256"), r"^BGRT count=1$",
                    r"^LINUX LoadImage = EFI_SUCCESS$"],
            compare="logo", bgrt="drawn",
            about="Linux after the boot (EDK II's boot-logo record): its BGRT holds the "
                  "built-in image 3 at 576,284, pixel for pixel as on the screen"),
        Scenario(
            "linux-bgrt-1024", (1024, 768),
            ["showsplash", "shot:logo", "readytoboot", "bgrt", "linux"],
            {},
            expect=[drew(1, "546x182", 239, 202), firmware_bgrt.format(239, 202, "546x182"),
                    r"^BGRT count=1$"],
            compare="logo", bgrt="drawn",
            about="the same at 1024 x 768: image 1 (rows padded in the BMP) at 239,202"),
        Scenario(
            "linux-bgrt-custom", (1920, 1080),
            ["showsplash", "shot:logo", "readytoboot", "bgrt", "linux"],
            {"SplashLogoPackage": custom},
            expect=[drew(1, "300x100", 810, 362), firmware_bgrt.format(810, 362, "300x100"),
                    r"^BGRT count=1$"],
            compare="logo", bgrt="drawn",
            about="a custom logo from SplashLogoPackage reaches Linux's BGRT like the "
                  "built-in one"),
        Scenario(
            "linux-bgrt-acpi", (2560, 1440),
            ["hidebootlogo2", "showsplash", "shot:logo", "readytoboot", "bgrt", "linux"],
            {},
            expect=[r"^BOOTLOGO2 uninstall = EFI_SUCCESS$", drew(4, "1024x341", 768, 380),
                    r"^BGRT index=\d+ oem=BOCHS  version=1 status=1 type=0 x=768 y=380 "
                    r"image=1024x341 bpp=24", r"^BGRT count=1$"],
            compare="logo", bgrt="drawn",
            about="without EDK II's boot-logo record the driver installs its own BGRT at "
                  "ready-to-boot in place of the stock one (2560 x 1440, image 4)"),
        Scenario(
            "linux-bgrt-acpi-next-option", (1920, 1080),
            ["hidebootlogo2", "showsplash", "readytoboot", "bgrt", "readytoboot", "bgrt",
             "linux"],
            {},
            expect=[r"^BOOTLOGO2 uninstall = EFI_SUCCESS$", drew(3, "768x256", 576, 284),
                    r"^BGRT index=\d+ oem=BOCHS  version=1 status=1 type=0 x=576 y=284 ",
                    r"^BGRT count=1$", r"^STEP readytoboot$",
                    r"^BGRT index=\d+ oem=BOCHS  version=1 status=0 type=0 x=576 y=284 "
                    r"image=768x256 bpp=24", r"^BGRT count=1$"],
            compare=None, bgrt="withdrawn",
            about="the driver's own BGRT when the first boot option came back: the next "
                  "ready-to-boot keeps the image and clears the displayed status, and "
                  "Linux reads status 0"),
        Scenario(
            "linux-bgrt-withdrawn", (1920, 1080),
            ["showsplash", "prepareconsole", "readytoboot", "bgrt", "linux"],
            {},
            expect=[drew(3, "768x256", 576, 284), r"^CALL PrepareConsole = EFI_SUCCESS$",
                    r"^BGRT index=\d+ oem=.{6} version=1 status=0 ", r"^BGRT count=1$"],
            compare=None, bgrt="withdrawn",
            about="PrepareConsole takes the screen to text mode: the firmware is told the "
                  "logo is gone, and Linux finds the BGRT's status 0"),
        Scenario(
            "bgrt-acpi-withdrawn", (1920, 1080),
            ["hidebootlogo2", "showsplash", "readytoboot", "bgrt", "prepareconsole", "bgrt"],
            {},
            expect=[r"^BOOTLOGO2 uninstall = EFI_SUCCESS$", drew(3, "768x256", 576, 284),
                    r"^BGRT index=\d+ oem=BOCHS  version=1 status=1 type=0 x=576 y=284 ",
                    r"^BGRT count=1$", r"^CALL PrepareConsole = EFI_SUCCESS$",
                    r"^BGRT count=0$"],
            compare=None,
            about="the driver's own BGRT (record hidden) replaces the stock one and is "
                  "removed again when PrepareConsole takes the screen to text mode"),
    ]


def efivarfs_scenarios() -> list[Scenario]:
    return [Scenario(
        EFIVARFS_SCENARIO, (1920, 1080), [], runner=run_efivarfs, uses_linux=True,
        about="the guide end to end: splashlogo pack --efivarfs, Linux writes the variable, "
              "the next boot shows it as splashlogo show does, Linux removes it, the built-in "
              "logo is back")]


def integrated_scenarios(_marker: bytes | None) -> list[Scenario]:
    """Scenarios on the images with SplashPkg built in (routes source and fast).
    BDS launches the splash through the platform module once the consoles are
    connected and signals ready-to-boot before the boot option, the harness."""
    custom = image_package([custom_logo_gif()])
    prompt_on = {"MorvexConfig": config_bytes()}
    platform_up = [r"^PLATFORM install ImageDisplay = EFI_SUCCESS$",
                   r"^PLATFORM install PlatformLogo = EFI_SUCCESS$"]
    connected = r"^PLATFORM consoles connected: launching the splash$"
    launched = [r"^PLATFORM ShowSplash = EFI_SUCCESS$",
                r"^PLATFORM prompt signalled = EFI_SUCCESS$"]
    dispatched = [loaded("SplashPlatformDxe"), installed("96CE4C12-55E4-4A1C-BBF3-73A5055FB364"),
                  loaded("SplashBenchDxe"), loaded("SplashDxe"),
                  installed("BDDD18D7-E4E5-40C2-BDF4-E625F33FE1ED")]
    # The screenshots are taken inside BDS by the bench module: after
    # ShowSplash, at ready-to-boot before the driver's wipe, and right after it.
    shots = "shot-logo shot-prompt shot-cleared"
    all_stages = ["showsplash", "shot:logo", "prompt", "shot:prompt", "readytoboot",
                  "shot:cleared"]
    taken = [r"^SHOT 65 logo$", r"^SHOT 65 taken$"]
    wiped = [r"^SHOT 66 prompt$", r"^SHOT 66 taken$", r"^SHOT 67 cleared$", r"^SHOT 67 taken$"]
    return [
        Scenario(
            "fw-boot-1920", (1920, 1080),
            ["protocols", "getlogoimage", "cmos", "bgrt"], prompt_on,
            integrated=True, bench=shots, sim_steps=all_stages,
            expect=platform_up + [
                r"^DISPLAY AddPackages total=33142 = EFI_SUCCESS handle=set$",
                r"^BENCH ShowSplash wrapped for the logo shot$", connected,
                r"^PLATFORM console mode=1 80x50", drew(3, "768x256", 576, 284)] + taken
                + launched + wiped + [
                r"^HARNESS start", r"^DRIVER in firmware: 1 launch handle",
                r"^PROTO launch=present control=present$",
                r"^CALL GetLogoImage = EFI_SUCCESS image=768x256 .*pointer=first$",
                r"^CMOS 0x6A = 0x0$",
                # BDS's ready-to-boot made the BGRT from what the driver handed over.
                r"^BGRT index=\d+ oem=.{6} version=1 status=1 type=0 x=576 y=284 "
                r"image=768x256 bpp=24", r"^BGRT count=1$"],
            firmware_expect=dispatched + [installed("59E1C72D-AD24-4065-BA05-CD1E24F12CCA")],
            smoke=True,
            about="BDS launches the splash after connecting the consoles: logo, prompt, "
                  "and BDS's own ready-to-boot wipes the prompt before the boot option"),
        Scenario(
            "fw-text-1024", (1024, 768),
            ["console"], {"MorvexConfig": config_bytes(fallback=1)},
            integrated=True, bench=shots, sim_steps=all_stages, compare="logo",
            # The prompt's 40 characters printed from column 44 of row 29 leave
            # the cursor at 84,29; the wipe prints 40 blanks over them.
            expect=platform_up + [connected, r"^PLATFORM console mode=2 100x31",
                                  drew(1, "546x182", 239, 202)] + taken + launched
                   + [r"^BENCH console mode=2 cursor=84,29 ", r"^SHOT 66 taken$",
                      r"^BENCH console mode=2 cursor=84,29 ", r"^SHOT 67 taken$",
                      r"^CONSOLE now mode=2 100x31"],
            firmware_expect=dispatched,
            about="1024 x 768 in firmware: the prompt on BDS's text console (checked in the "
                  "logo's rectangle), wiped at BDS's ready-to-boot"),
        Scenario(
            "fw-custom-logo", (1920, 1080),
            ["cmos", "getlogoimage"], {"SplashLogoPackage": custom, **prompt_on},
            integrated=True, bench=shots, sim_steps=all_stages,
            expect=platform_up + [
                rf"^DISPLAY AddPackages total={len(custom) + 4} = EFI_SUCCESS handle=set$",
                connected, drew(1, "300x100", 810, 362)] + taken + launched + wiped + [
                r"^CMOS 0x6A = 0x1$", r"^CALL GetLogoImage = EFI_SUCCESS image=300x100"],
            forbid=[r"total=33142"],
            firmware_expect=dispatched,
            about="custom logo already in the variable store (written by an earlier boot): "
                  "shown by the dispatched driver, CMOS bit 0 set"),
        Scenario(
            "fw-tbq-policy", (1920, 1080),
            ["getlogoimage", "showsplash", "protocols", "bgrt"],
            {"TBQ": tbq_bytes(1, 2), **prompt_on},
            integrated=True, bench="shot-logo", sim_steps=["showsplash", "shot:logo"],
            expect=platform_up + [connected, drew(3, "768x256", 576, 284)] + taken + launched
                   + [r"^CALL GetLogoImage = EFI_UNSUPPORTED image=NULL$",
                      r"^CALL ShowSplash = EFI_UNSUPPORTED$",
                      r"^PROTO launch=present control=present$", r"^BGRT count=0$"],
            firmware_expect=dispatched,
            about="TBQ in the store blocks GetLogoImage (EFI_UNSUPPORTED); the logo is still "
                  "shown, a second ShowSplash is refused, and the OS gets no BGRT of it"),
        Scenario(
            "fw-flash-update", (1920, 1080),
            ["protocols", "console", "getlogoimage"], prompt_on,
            boot_mode=0x12, integrated=True, bench="bootmode=0x12 shot-logo shot-cleared",
            sim_steps=["showsplash", "shot:logo", "prompt", "readytoboot", "shot:cleared"],
            expect=[r"^BENCH bootmode firmware=0x0 patched 0x12$",
                    r"^BENCH bootmode restored 0x0$", connected] + taken + launched
                   + [r"^SHOT 67 taken$", r"^PROTO launch=present control=absent$",
                      r"^CONSOLE now mode=0 80x25", r"^PROTO control absent"],
            forbid=[r"^DISPLAY DrawImageId"],
            firmware_expect=dispatched,
            smoke=True,
            about="flash-update boot (0x12, as PEI would report it): 80 x 25 text mode, no "
                  "logo, no control protocol, no prompt; BDS gets its own boot mode back"),
        # Linux as BDS's boot option would start it, after BDS's ready-to-boot.
        Scenario(
            "fw-linux-bgrt", (1920, 1080),
            ["bgrt", "linux"], prompt_on,
            integrated=True, bench="shot-logo", sim_steps=["showsplash", "shot:logo"],
            expect=platform_up + [connected, drew(3, "768x256", 576, 284)] + taken + launched
                   + [r"^BGRT index=\d+ oem=.{6} version=1 status=1 type=0 x=576 y=284 "
                      r"image=768x256 bpp=24", r"^BGRT count=1$",
                      r"^LINUX LoadImage = EFI_SUCCESS$"],
            firmware_expect=dispatched, bgrt="drawn",
            about="Linux after BDS: its BGRT holds the built-in logo the dispatched driver "
                  "drew, where it drew it, pixel for pixel"),
        # The first boot option comes back (EFI_LOAD_ERROR); BDS calls
        # SetBootLogo(NULL), signals ready-to-boot again and starts the next.
        Scenario(
            "fw-linux-bgrt-next-option", (1920, 1080),
            ["bgrt", "linux"], prompt_on,
            integrated=True, bench="shot-logo", sim_steps=["showsplash", "shot:logo"],
            fail_first=True,
            expect=platform_up + [connected, drew(3, "768x256", 576, 284)] + taken + launched
                   + [r"^HARNESS started as the failing boot option: EFI_LOAD_ERROR$",
                      r"^BGRT index=\d+ oem=.{6} version=1 status=0 type=0 x=576 y=284 "
                      r"image=768x256 bpp=24", r"^BGRT count=1$",
                      r"^LINUX LoadImage = EFI_SUCCESS$"],
            firmware_expect=dispatched, bgrt="withdrawn",
            about="a boot option that returns, then Linux: the BGRT keeps the logo the "
                  "driver drew but no longer says it is displayed"),
        Scenario(
            "fw-linux-bgrt-custom", (1920, 1080),
            ["bgrt", "linux"], {"SplashLogoPackage": custom},
            integrated=True, bench="shot-logo", sim_steps=["showsplash", "shot:logo"],
            expect=platform_up + [connected, drew(1, "300x100", 810, 362)] + taken
                   + [r"^BGRT index=\d+ oem=.{6} version=1 status=1 type=0 x=810 y=362 "
                      r"image=300x100 bpp=24", r"^BGRT count=1$",
                      r"^LINUX LoadImage = EFI_SUCCESS$"],
            firmware_expect=dispatched, bgrt="drawn",
            about="the same for a custom logo already in the variable store"),
        Scenario(
            USER_SCENARIO, (1920, 1080), [], runner=run_user_efivarfs, integrated=True,
            uses_linux=True,
            about="run.py --efivarfs with a Debian photograph: packed, written by Linux through "
                  "efivarfs, shown by the next boot as splashlogo show renders it, in Linux's BGRT"),
    ]




def source_scenarios(marker: bytes | None) -> list[Scenario]:
    """The integrated scenarios, and those that need a module EDK II compiles
    (only the image built from source has one)."""
    message = "Shown by a C module of the platform"
    return integrated_scenarios(marker) + [
        # A C module that EDK II built with SplashPkg's headers waits for the
        # control protocol and shows its message on the prompt line.
        Scenario(
            "fw-c-consumer", (1920, 1080),
            [], {"MorvexConfig": config_bytes()},
            integrated=True, bench="shot-prompt", message=message,
            sim_steps=["showsplash", "prompt", f"message:{message}", "shot:prompt"],
            expect=[r"^PLATFORM install ImageDisplay = EFI_SUCCESS$",
                    r"^PLATFORM consoles connected: launching the splash$",
                    drew(3, "768x256", 576, 284), r"^PLATFORM ShowSplash = EFI_SUCCESS$",
                    r"^PLATFORM prompt signalled = EFI_SUCCESS$",
                    r"^SHOT 66 prompt$", r"^SHOT 66 taken$"],
            # The C module's dispatch order against the others is the DXE
            # core's choice (its depex is TRUE).
            firmware_expect=[
                r"^SplashMessageDxe: waiting for the control protocol$",
                installed("59E1C72D-AD24-4065-BA05-CD1E24F12CCA"),
                r"^SplashMessageDxe: control protocol found, prompt event = Success$",
                r"^SplashMessageDxe: ShowMessage = Success$"],
            about="a C module built by EDK II from SplashPkg's headers finds the control "
                  "protocol through a protocol notification and shows its message with "
                  "ShowMessage, drawn as on the simulator"),
    ]

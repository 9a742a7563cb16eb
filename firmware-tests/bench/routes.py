"""The firmware routes the bench knows, in the order they run and list. A
new route is one more entry here (see route.py for what an entry holds)."""

from __future__ import annotations

import functools

from . import route_addon, route_harness, route_integrated
from .places import OVMF_CODE, OVMF_VARS
from .route import Route
from .scenario import loaded
from .table import harness_scenarios, integrated_scenarios, source_scenarios

# QEMU's debug console port that OVMF's DEBUG build logs to.
FIRMWARE_LOG_PORT = 0x402
# An SMM build wants SMM in the machine, its variable flash writable from SMM
# only, and no S3 (PEI stops at "S3Resume2Pei doesn't support X64 PEI + SMM yet").
SMM_MACHINE = ("-machine", "q35,smm=on", "-global", "driver=cfi.pflash01,property=secure,value=on",
               "-global", "ICH9-LPC.disable_s3=1")

ROUTES: list[Route] = [
    Route("harness", "Debian's OVMF, the driver loaded by the harness",
          harness_scenarios, route_harness.run, code=OVMF_CODE, vars=OVMF_VARS,
          subfolder=False),
    Route("source", "OVMF built from edk2 source with SplashPkg",
          source_scenarios, route_integrated.run, log_port=FIRMWARE_LOG_PORT,
          checks_log=True, build=route_integrated.source_image),
    # The strict platforms: the same scenarios, and in every boot's log the
    # variable store behind SMM with Secure Boot's variables read, or NX on
    # all memory but code.
    Route("source-smm", "the same with Secure Boot and SMM (-D SECURE_BOOT_ENABLE -D SMM_REQUIRE)",
          source_scenarios, route_integrated.run, log_port=FIRMWARE_LOG_PORT,
          checks_log=True, build=functools.partial(route_integrated.source_image, "source-smm"),
          machine=SMM_MACHINE,
          firmware_expect=[
              r"^SMM IPL opened SMRAM window",
              r"^Loading SMM driver at 0x[0-9a-f]+ EntryPoint=0x[0-9a-f]+ VariableSmm\.efi",
              r"^Variable SecureBootEnable is ", loaded("VariableSmmRuntimeDxe")]),
    Route("source-nx", "the same with strict memory protection (PcdImageProtectionPolicy 0x03, "
          "PcdDxeNxMemoryProtectionPolicy 0x7FD5, PcdSetNxForStack)",
          source_scenarios, route_integrated.run, log_port=FIRMWARE_LOG_PORT,
          checks_log=True, build=functools.partial(route_integrated.source_image, "source-nx"),
          firmware_expect=[r"^InitializeDxeNxMemoryProtectionPolicy: applying strict "
                           r"permissions to active memory regions"]),
    # A RELEASE image: its DXE core logs nothing, so the log is kept, not checked.
    Route("fast", "Debian's OVMF with SplashPkg's modules inserted",
          integrated_scenarios, route_integrated.run, log_port=FIRMWARE_LOG_PORT,
          build=route_integrated.fast_image),
    # The splash added to a finished firmware: installed from Linux as
    # Driver#### options, on Debian's stock image, without and with Secure Boot.
    Route("addon", "Debian's stock OVMF, the modules installed from Linux as Driver#### options",
          route_addon.addon_scenarios, route_addon.run, code=OVMF_CODE, vars=OVMF_VARS),
    Route("addon-sb", "Debian's Secure Boot OVMF with the snakeoil keys, the modules installed "
          "from Linux under Secure Boot", route_addon.secure_boot_scenarios, route_addon.run,
          code=route_addon.OVMF_SECBOOT_CODE, vars=route_addon.SNAKEOIL_VARS),
]
BY_NAME = {route.name: route for route in ROUTES}

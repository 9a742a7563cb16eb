// The bench module's timing points (word "timing"): the TSC, calibrated
// against the ACPI PM timer, read around the driver's entry, ShowSplash and
// the calls it makes, the prompt and the wipe; and in the same boot the job
// EDK II's boot-logo library does for a bitmap logo of the same size (the
// peer) and a bare GOP Blt of those pixels (the floor). Every figure is
// reported at once at the end of ready-to-boot, so that no report line falls
// inside a timed span.
#pragma once

#include "../include/SplashLaunch.h"
#include "../uefi/Uefi.h"

// At the bench's entry, before the driver is loaded: calibrates the TSC and
// arms the markers of the entry, the prompt and ready-to-boot.
EFI_STATUS StartTiming(VOID);

// When the driver has installed its launch protocol (the end of its entry):
// wraps the calls ShowSplash makes, found where the driver found them.
VOID TimeDriverStarted(VOID);

// Around the driver's ShowSplash; the peer and the floor run after it, on the
// rectangle the driver drew.
VOID TimeShowSplashStart(VOID);
VOID TimeShowSplashEnd(VOID);

// The test bench's EFI application: it plays the platform and the boot
// manager around SplashDxe.efi on real firmware, and reports every status
// and reading on the debug console port, never on the screen.
#pragma once

#include "../edk2/SplashPlatformDxe/SplashPlatform.h"
#include "../include/SplashControl.h"
#include "../uefi/LoadedImage.h"
#include "../uefi/SimpleFileSystem.h"

// The platform side (image display, HII image support, report channel, pool
// and string helpers) is SplashPlatformDxe's own code, declared in
// SplashPlatform.h.

// EspFiles.cpp: reads a whole file of the volume the harness was loaded from.
// The buffer gets one extra NUL byte after the content.
EFI_STATUS ReadEspFile(const char *Path, UINT8 **Data, UINTN *Size);

// ConsoleLog.cpp: wraps the members of ConOut so that every call the driver
// makes is reported.
VOID StartConsoleLog(VOID);
VOID StopConsoleLog(VOID);

// OsHandOff.cpp: the steps hidebootlogo2, bgrt and linux.
VOID StepHideBootLogo2(VOID);
VOID StepReportBgrt(VOID);
VOID StepBootLinux(VOID);
// OtherHiiUsers.cpp: a JPEG decoder of the platform's, installed before the
// GIF decoder (platform=jpeg), and the step otherhii: another component's
// images fetched through GetImage and GetImageEx.
VOID InstallStandInJpegDecoder(VOID);
VOID StepOtherHiiUser(VOID);

// BootOptions.cpp: the harness started as a boot option that returns
// (load options "fail"), and that option put first in BootOrder.
BOOLEAN StartedAsFailingOption(VOID);
VOID AddFailingBootOption(VOID);

// HiiReport.cpp: every package list of the HII database, labelled When.
VOID ReportHiiDatabase(const char *When);

// FrontPage.cpp: starts OVMF's setup front page and calls Drawn from inside
// its first wait for a key, once everything is drawn; returns only when the
// front page could not be started or returned on its own.
typedef VOID (*FRONT_PAGE_DRAWN)(VOID);
VOID RunFrontPage(FRONT_PAGE_DRAWN Drawn);

// HobList.cpp: the phase hand-off table, NULL without a hand-off block list.
EFI_HOB_HANDOFF_INFO_TABLE *FindHandoffTable(VOID);

// Cmos.cpp
UINT8 CmosRead(UINT8 Index);
VOID CmosWrite(UINT8 Index, UINT8 Value);

// ShotHandshake.cpp: announces a screenshot point (Token 1..0x7F) and waits
// up to WaitSeconds for the runner to take it; FALSE on a timeout.
BOOLEAN WaitForShot(UINT8 Token, const char *Name, UINT64 WaitSeconds);

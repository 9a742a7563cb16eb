// A scenario file: lines of key=value, '#' starts a comment line.
//   name=TEXT                 label echoed in the report
//   driver=PATH               driver image on the volume (\SPLASHFT\SPLASHDXE.EFI),
//                             or "firmware": dispatched by the firmware itself
//   bootmode=N                boot mode the driver's start-up sees
//   cmos6a=N                  CMOS register 0x6A before the driver starts
//   revision=N                system-table revision while the driver runs
//   var.NAME=absent|hex:BYTES|file:PATH   TBQ, SplashLogoPackage, MorvexConfig
//   shotwait=SECONDS          longest wait for the runner at a screenshot
//   platform=checked|thin|jpeg  AddPackages checks image packages first (the
//                             default) or forwards the array unchecked; jpeg:
//                             checked, with a JPEG decoder of the platform's
//                             installed before the GIF decoder
//   hiidb=1                   report the HII database before the driver starts
//   failfirst=1               put a boot option that returns EFI_LOAD_ERROR
//                             first in BootOrder (the harness, started again)
//   step=STAGE                run in file order (see Harness.cpp)
#pragma once

#include "Harness.h"

#define SCENARIO_MAX_STEPS 64
#define SCENARIO_MAX_VARIABLES 8

enum SCENARIO_VALUE_KIND { ValueAbsent, ValueHex, ValueFile };

struct SCENARIO_VARIABLE {
  const CHAR16 *Name;
  const char *AsciiName;
  const EFI_GUID *Guid;
  SCENARIO_VALUE_KIND Kind;
  const char *Value;
  // attr.NAME=: the attributes to set it with (0: non-volatile, boot service
  // and runtime access); an authenticated one carries its descriptor in Value.
  UINT32 Attributes;
};

struct SCENARIO {
  const char *Name;
  const char *Driver;
  BOOLEAN HasBootMode;
  UINT32 BootMode;
  BOOLEAN HasRevision;
  UINT32 Revision;
  BOOLEAN HasCmos6A;
  UINT8 Cmos6A;
  UINT64 ShotWaitSeconds;
  BOOLEAN ThinPlatform;
  BOOLEAN JpegDecoderFirst;
  BOOLEAN ReportHiiBefore;
  BOOLEAN FailingOptionFirst;
  UINTN VariableCount;
  SCENARIO_VARIABLE Variables[SCENARIO_MAX_VARIABLES];
  UINTN StepCount;
  const char *Steps[SCENARIO_MAX_STEPS];
};

// Parses Text in place (it must stay allocated while the scenario is used).
// Every fault is reported with its line number; any fault fails the parse.
EFI_STATUS ParseScenario(char *Text, SCENARIO *Scenario);

// Entry point and scenario runner of the firmware test bench. The harness is
// booted by OVMF as \EFI\BOOT\BOOTX64.EFI; it sets up the platform side that
// SplashDxe expects (variables, boot mode, image display, HII image support),
// loads the driver from the same volume and plays the boot manager and the
// platform through the scenario's steps:
//   showsplash        ShowSplash through SPLASH_LAUNCH_PROTOCOL
//   prompt            signal the prompt event group
//   readytoboot       signal the ready-to-boot event group
//   message:TEXT      ShowMessage
//   clearprompt       ClearPrompt
//   prepareconsole    PrepareConsole
//   getlogoimage      GetLogoImage; getlogoimage-null passes a NULL pointer
//   cmos              report CMOS register 0x6A
//   console           report the text console's mode and cursor
//   protocols         report which of the driver's protocols are installed
//   shot:NAME         announce a screenshot and wait until the runner took it
//   hidebootlogo2     uninstall EDK II's boot-logo record (before showsplash)
//   bgrt              report the BGRTs among the installed ACPI tables
//   linux             start \SPLASHFT\LINUX.EFI with the options in LINUX.TXT
//   hiidb:LABEL       report every package list of the HII database
//   otherhii          another component's images through GetImage and GetImageEx
//   frontpage         open the setup front page, screenshot it, end the run
// With driver=firmware the image under test is a firmware with SplashDxe and
// its platform module built in; the harness is then just the boot option that
// runs after BDS's ready-to-boot: it sets the scenario's variables (for the
// next boot) and runs the steps against the dispatched driver.
#include "../platform/PortIo.h"
#include "Harness.h"
#include "Scenario.h"

EFI_HANDLE gImageHandle;
EFI_SYSTEM_TABLE *gST;
EFI_BOOT_SERVICES *gBS;
EFI_RUNTIME_SERVICES *gRT;

#define SCENARIO_PATH "\\SPLASHFT\\SCENARIO.TXT"
// driver=firmware: the driver is a module of the firmware image, not a file.
#define DRIVER_IN_FIRMWARE "firmware"
#define EXIT_PORT 0xF4
#define EXIT_DONE 0x10
#define EXIT_FAILED 0x11
#define VARIABLE_ATTRIBUTES \
  (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

static EFI_HANDLE mDriverHandle;
static UINTN mShotCount;
static EFI_IMAGE_INPUT *mFirstLogoImage;
static CHAR16 mMessage[256];

static VOID EFIAPI IgnoreSignal(EFI_EVENT Event, VOID *Context) {}

static VOID ExitQemu(UINT8 Code) {
  Report("HARNESS exit %u", (UINT64)Code);
  IoWrite8(EXIT_PORT, Code);
  // Without the exit device the machine is simply switched off.
  gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, NULL);
}

static UINT8 HexDigit(char Character, BOOLEAN *Good) {
  if (Character >= '0' && Character <= '9') {
    return (UINT8)(Character - '0');
  }
  if (Character >= 'a' && Character <= 'f') {
    return (UINT8)(Character - 'a' + 10);
  }
  if (Character >= 'A' && Character <= 'F') {
    return (UINT8)(Character - 'A' + 10);
  }
  *Good = FALSE;
  return 0;
}

// Hex bytes, optionally separated by spaces.
static EFI_STATUS ParseHexBytes(const char *Text, UINT8 **Data, UINTN *Size) {
  UINTN Capacity = AsciiLength(Text) / 2 + 1;
  UINT8 *Buffer = static_cast<UINT8 *>(AllocateZeroPool(Capacity));
  if (Buffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Count = 0;
  BOOLEAN Good = TRUE;
  while (*Text != '\0' && Good) {
    if (*Text == ' ') {
      Text++;
      continue;
    }
    if (Text[1] == '\0') {
      Good = FALSE;
      break;
    }
    UINT8 High = HexDigit(Text[0], &Good);
    UINT8 Low = HexDigit(Text[1], &Good);
    Buffer[Count++] = (UINT8)((High << 4) | Low);
    Text += 2;
  }
  if (!Good) {
    FreePool(Buffer);
    return EFI_INVALID_PARAMETER;
  }
  *Data = Buffer;
  *Size = Count;
  return EFI_SUCCESS;
}

static EFI_STATUS SetScenarioVariable(const SCENARIO_VARIABLE *Variable) {
  EFI_STATUS Status;
  if (Variable->Kind == ValueAbsent) {
    Status = gRT->SetVariable(Variable->Name, Variable->Guid, 0, 0, NULL);
    Report("VAR %s delete = %r", Variable->AsciiName, Status);
    return Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;
  }
  UINT8 *Data = NULL;
  UINTN Size = 0;
  if (Variable->Kind == ValueHex) {
    Status = ParseHexBytes(Variable->Value, &Data, &Size);
  } else {
    Status = ReadEspFile(Variable->Value, &Data, &Size);
  }
  if (EFI_ERROR(Status)) {
    Report("VAR %s value %s = %r", Variable->AsciiName, Variable->Value, Status);
    return Status;
  }
  UINT32 Attributes = Variable->Attributes != 0 ? Variable->Attributes : VARIABLE_ATTRIBUTES;
  Status = gRT->SetVariable(Variable->Name, Variable->Guid, Attributes, Size, Data);
  FreePool(Data);
  UINTN Stored = 0;
  UINT32 StoredAttributes = 0;
  EFI_STATUS Query =
      gRT->GetVariable(Variable->Name, Variable->Guid, &StoredAttributes, &Stored, NULL);
  Report("VAR %s set size=%u = %r stored=%u attributes=0x%x (%r)", Variable->AsciiName,
         (UINT64)Size, Status, (UINT64)Stored, (UINT64)StoredAttributes, Query);
  return Status;
}

static VOID ReportScreen(const char *When) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = FindDisplayGop();
  if (Gop != NULL && Gop->Mode != NULL && Gop->Mode->Info != NULL) {
    Report("SCREEN %s %ux%u stride=%u format=%u", When,
           (UINT64)Gop->Mode->Info->HorizontalResolution,
           (UINT64)Gop->Mode->Info->VerticalResolution,
           (UINT64)Gop->Mode->Info->PixelsPerScanLine, (UINT64)Gop->Mode->Info->PixelFormat);
  } else {
    Report("SCREEN %s no graphics output", When);
  }
}

static VOID ReportConsole(const char *When) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  SIMPLE_TEXT_OUTPUT_MODE *Mode = ConOut->Mode;
  UINTN Columns = 0;
  UINTN Rows = 0;
  StopConsoleLog(); // the harness's own query is not one of the driver's calls
  EFI_STATUS Status = ConOut->QueryMode(ConOut, (UINTN)(INTN)Mode->Mode, &Columns, &Rows);
  StartConsoleLog();
  Report("CONSOLE %s mode=%u %ux%u (%r) cursor=%u,%u visible=%u attr=0x%x", When,
         (UINT64)Mode->Mode, (UINT64)Columns, (UINT64)Rows, Status, (UINT64)Mode->CursorColumn,
         (UINT64)Mode->CursorRow, (UINT64)Mode->CursorVisible, (UINT64)Mode->Attribute);
}

static VOID ReportConsoleModes(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  for (INT32 Mode = 0; Mode < ConOut->Mode->MaxMode; Mode++) {
    UINTN Columns = 0;
    UINTN Rows = 0;
    EFI_STATUS Status = ConOut->QueryMode(ConOut, (UINTN)Mode, &Columns, &Rows);
    Report("CONSOLE mode %u = %r %ux%u", (UINT64)Mode, Status, (UINT64)Columns, (UINT64)Rows);
  }
}

static VOID SignalGroup(const EFI_GUID *Group, const char *Name) {
  EFI_EVENT Event = NULL;
  EFI_STATUS Status =
      gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreSignal, NULL, Group, &Event);
  if (EFI_ERROR(Status)) {
    Report("SIGNAL %s create = %r", Name, Status);
    return;
  }
  Report("SIGNAL %s", Name);
  Status = gBS->SignalEvent(Event);
  gBS->CloseEvent(Event);
  Report("SIGNAL %s done = %r", Name, Status);
}

static VOID EndHarness(VOID);

static VOID TakeShot(const char *Name, UINT64 WaitSeconds) {
  mShotCount++;
  WaitForShot((UINT8)(mShotCount & 0x7F), Name, WaitSeconds);
}

// The front page never returns: its screenshot ends the run.
static UINT64 mFrontPageShotWait;
static VOID FrontPageDrawn(VOID) {
  TakeShot("frontpage", mFrontPageShotWait);
  EndHarness();
}

static UINT32 HashBitmap(const EFI_IMAGE_INPUT *Image) {
  UINT32 Hash = 2166136261u;
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Image->Bitmap);
  UINTN Size = (UINTN)Image->Width * Image->Height * 4;
  for (UINTN Index = 0; Index < Size; Index++) {
    if ((Index & 3) == 3) {
      continue; // the reserved byte carries no colour
    }
    Hash = (Hash ^ Bytes[Index]) * 16777619u;
  }
  return Hash;
}

static SPLASH_CONTROL_PROTOCOL *FindControl(VOID) {
  SPLASH_CONTROL_PROTOCOL *Control = NULL;
  EFI_STATUS Status = gBS->HandleProtocol(mDriverHandle, &gSplashControlProtocolGuid,
                                          reinterpret_cast<VOID **>(&Control));
  if (EFI_ERROR(Status) || Control == NULL) {
    Report("PROTO control absent (%r)", Status);
    return NULL;
  }
  return Control;
}

static VOID StepGetLogoImage(BOOLEAN NullPointer) {
  SPLASH_CONTROL_PROTOCOL *Control = FindControl();
  if (Control == NULL) {
    return;
  }
  if (NullPointer) {
    EFI_STATUS Status = Control->GetLogoImage(Control, NULL);
    Report("CALL GetLogoImage(NULL) = %r", Status);
    return;
  }
  EFI_IMAGE_INPUT *Image = reinterpret_cast<EFI_IMAGE_INPUT *>(1); // must come back NULL
  EFI_STATUS Status = Control->GetLogoImage(Control, &Image);
  if (Image == NULL) {
    Report("CALL GetLogoImage = %r image=NULL", Status);
  } else if (Image == reinterpret_cast<EFI_IMAGE_INPUT *>(1)) {
    Report("CALL GetLogoImage = %r image=unwritten", Status);
  } else {
    const char *Same = "first";
    if (mFirstLogoImage == NULL) {
      mFirstLogoImage = Image;
    } else {
      Same = mFirstLogoImage == Image ? "same" : "different";
    }
    Report("CALL GetLogoImage = %r image=%ux%u flags=0x%x hash=0x%x pointer=%s", Status,
           (UINT64)Image->Width, (UINT64)Image->Height, (UINT64)Image->Flags,
           (UINT64)(Image->Bitmap != NULL ? HashBitmap(Image) : 0), Same);
  }
}

static VOID RunStep(const SCENARIO *Scenario, const char *Step) {
  Report("STEP %s", Step);
  if (AsciiEqual(Step, "showsplash")) {
    SPLASH_LAUNCH_PROTOCOL *Launch = NULL;
    EFI_STATUS Status = gBS->HandleProtocol(mDriverHandle, &gSplashLaunchProtocolGuid,
                                            reinterpret_cast<VOID **>(&Launch));
    if (EFI_ERROR(Status) || Launch == NULL) {
      Report("PROTO launch absent (%r)", Status);
      return;
    }
    Status = Launch->ShowSplash(Launch);
    Report("CALL ShowSplash = %r", Status);
  } else if (AsciiEqual(Step, "prompt")) {
    SignalGroup(&gPromptEventGroupGuid, "prompt");
  } else if (AsciiEqual(Step, "readytoboot")) {
    SignalGroup(&gEfiEventReadyToBootGuid, "readytoboot");
  } else if (AsciiStartsWith(Step, "message:")) {
    SPLASH_CONTROL_PROTOCOL *Control = FindControl();
    if (Control != NULL) {
      AsciiToUcs2(Step + 8, mMessage, sizeof(mMessage) / sizeof(mMessage[0]));
      EFI_STATUS Status = Control->ShowMessage(Control, mMessage);
      Report("CALL ShowMessage \"%S\" = %r", mMessage, Status);
    }
  } else if (AsciiEqual(Step, "clearprompt")) {
    SPLASH_CONTROL_PROTOCOL *Control = FindControl();
    if (Control != NULL) {
      Report("CALL ClearPrompt = %r", Control->ClearPrompt(Control));
    }
  } else if (AsciiEqual(Step, "prepareconsole")) {
    SPLASH_CONTROL_PROTOCOL *Control = FindControl();
    if (Control != NULL) {
      Report("CALL PrepareConsole = %r", Control->PrepareConsole(Control));
    }
  } else if (AsciiEqual(Step, "getlogoimage")) {
    StepGetLogoImage(FALSE);
  } else if (AsciiEqual(Step, "getlogoimage-null")) {
    StepGetLogoImage(TRUE);
  } else if (AsciiEqual(Step, "cmos")) {
    Report("CMOS 0x6A = 0x%x", (UINT64)CmosRead(0x6A));
  } else if (AsciiStartsWith(Step, "cmos:")) {
    // Another register, for a driver whose CMOS flag was moved.
    UINT64 Index = 0;
    if (ParseNumber(Step + 5, &Index) && Index < 0x80) {
      Report("CMOS 0x%x = 0x%x", Index, (UINT64)CmosRead((UINT8)Index));
    } else {
      Report("STEP %a refused: a register below 0x80", Step);
    }
  } else if (AsciiEqual(Step, "console")) {
    ReportConsole("now");
  } else if (AsciiEqual(Step, "protocols")) {
    VOID *Interface = NULL;
    EFI_STATUS Launch =
        gBS->HandleProtocol(mDriverHandle, &gSplashLaunchProtocolGuid, &Interface);
    EFI_STATUS Control =
        gBS->HandleProtocol(mDriverHandle, &gSplashControlProtocolGuid, &Interface);
    Report("PROTO launch=%s control=%s", EFI_ERROR(Launch) ? "absent" : "present",
           EFI_ERROR(Control) ? "absent" : "present");
  } else if (AsciiStartsWith(Step, "shot:")) {
    TakeShot(Step + 5, Scenario->ShotWaitSeconds);
  } else if (AsciiEqual(Step, "hidebootlogo2")) {
    StepHideBootLogo2();
  } else if (AsciiEqual(Step, "bgrt")) {
    StepReportBgrt();
  } else if (AsciiEqual(Step, "linux")) {
    StepBootLinux();
  } else if (AsciiEqual(Step, "otherhii")) {
    StepOtherHiiUser();
  } else if (AsciiStartsWith(Step, "hiidb:")) {
    ReportHiiDatabase(Step + 6);
  } else if (AsciiEqual(Step, "frontpage")) {
    StopConsoleLog(); // the front page's own console calls are not the driver's
    mFrontPageShotWait = Scenario->ShotWaitSeconds;
    RunFrontPage(FrontPageDrawn);
  } else {
    Report("STEP unknown %s", Step);
  }
}

static EFI_STATUS LoadDriver(const SCENARIO *Scenario) {
  UINT8 *Image = NULL;
  UINTN Size = 0;
  EFI_STATUS Status = ReadEspFile(Scenario->Driver, &Image, &Size);
  Report("DRIVER read %s size=%u = %r", Scenario->Driver, (UINT64)Size, Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->LoadImage(FALSE, gImageHandle, NULL, Image, Size, &mDriverHandle);
  FreePool(Image);
  Report("DRIVER LoadImage = %r", Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // The driver reads the boot mode at start-up only, so the hand-off table is
  // patched just around its entry point.
  EFI_HOB_HANDOFF_INFO_TABLE *Handoff = FindHandoffTable();
  EFI_BOOT_MODE FirmwareBootMode = 0;
  if (Handoff == NULL) {
    Report("BOOTMODE no hand-off table");
  } else {
    FirmwareBootMode = Handoff->BootMode;
    Report("BOOTMODE firmware=0x%x hobtype=0x%x", (UINT64)FirmwareBootMode,
           (UINT64)Handoff->Header.HobType);
    if (Scenario->HasBootMode) {
      Handoff->BootMode = Scenario->BootMode;
      Report("BOOTMODE patched 0x%x", (UINT64)Scenario->BootMode);
    }
  }
  StartConsoleLog();
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = NULL;
  Status = gBS->StartImage(mDriverHandle, &ExitDataSize, &ExitData);
  Report("DRIVER entry = %r", Status);
  if (Handoff != NULL && Scenario->HasBootMode) {
    Handoff->BootMode = FirmwareBootMode;
    Report("BOOTMODE restored 0x%x", (UINT64)FirmwareBootMode);
  }
  if (ExitData != NULL) {
    FreePool(ExitData);
  }
  if (!EFI_ERROR(Status)) {
    SPLASH_LAUNCH_PROTOCOL *Launch = NULL;
    EFI_STATUS Query = gBS->HandleProtocol(mDriverHandle, &gSplashLaunchProtocolGuid,
                                           reinterpret_cast<VOID **>(&Launch));
    if (EFI_ERROR(Query) || Launch == NULL) {
      Report("PROTO launch absent (%r)", Query);
    } else {
      Report("PROTO launch present value=%u", Launch->Value);
    }
  }
  return Status;
}

// The driver dispatched by the firmware: the handle of its launch protocol.
static EFI_STATUS FindFirmwareDriver(VOID) {
  EFI_HANDLE *Handles = NULL;
  UINTN Count = 0;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gSplashLaunchProtocolGuid, NULL,
                                              &Count, &Handles);
  Report("DRIVER in firmware: %u launch handle(s) (%r)", (UINT64)Count, Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mDriverHandle = Handles[0];
  FreePool(Handles);
  SPLASH_LAUNCH_PROTOCOL *Launch = NULL;
  Status = gBS->HandleProtocol(mDriverHandle, &gSplashLaunchProtocolGuid,
                               reinterpret_cast<VOID **>(&Launch));
  if (!EFI_ERROR(Status) && Launch != NULL) {
    Report("PROTO launch present value=%u", Launch->Value);
  }
  return Status;
}

// The end of the run: never returns.
static VOID EndHarness(VOID) {
  Report("HARNESS end");
  ExitQemu(EXIT_DONE);
}

extern "C" EFI_STATUS EFIAPI HarnessMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;
  // The boot manager arms a watchdog for every boot option.
  gBS->SetWatchdogTimer(0, 0, 0, NULL);
  if (StartedAsFailingOption()) {
    Report("HARNESS started as the failing boot option: EFI_LOAD_ERROR");
    return EFI_LOAD_ERROR;
  }

  Report("HARNESS start revision=0x%x vendor=\"%S\" firmware=0x%x", (UINT64)gST->Hdr.Revision,
         gST->FirmwareVendor, (UINT64)gST->FirmwareRevision);
  ReportScreen("start");
  ReportConsoleModes();

  UINT8 *Text = NULL;
  UINTN TextSize = 0;
  EFI_STATUS Status = ReadEspFile(SCENARIO_PATH, &Text, &TextSize);
  if (EFI_ERROR(Status)) {
    Report("SCENARIO read %s = %r", SCENARIO_PATH, Status);
    ExitQemu(EXIT_FAILED);
    return Status;
  }
  SCENARIO Scenario;
  Status = ParseScenario(reinterpret_cast<char *>(Text), &Scenario);
  Report("SCENARIO %s steps=%u = %r", Scenario.Name, (UINT64)Scenario.StepCount, Status);
  if (EFI_ERROR(Status)) {
    ExitQemu(EXIT_FAILED);
    return Status;
  }
  BOOLEAN InFirmware = AsciiEqual(Scenario.Driver, DRIVER_IN_FIRMWARE);
  if (!InFirmware) {
    // A clean, cursorless screen, so that screenshots hold only what the
    // driver and the image display draw. In firmware the screen is the
    // driver's already and stays as BDS left it.
    gST->ConOut->ClearScreen(gST->ConOut);
    gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  }
  ReportConsole("start");

  for (UINTN Index = 0; Index < Scenario.VariableCount; Index++) {
    SetScenarioVariable(&Scenario.Variables[Index]);
  }
  if (Scenario.FailingOptionFirst) {
    AddFailingBootOption();
  }
  if (Scenario.HasCmos6A) {
    CmosWrite(0x6A, Scenario.Cmos6A);
  }
  Report("CMOS 0x6A before = 0x%x", (UINT64)CmosRead(0x6A));

  if (InFirmware) {
    // The firmware's own platform module and driver are in place; the
    // harness is the boot option and only observes.
    Status = FindFirmwareDriver();
    if (!EFI_ERROR(Status)) {
      StartConsoleLog();
      for (UINTN Index = 0; Index < Scenario.StepCount; Index++) {
        RunStep(&Scenario, Scenario.Steps[Index]);
      }
      StopConsoleLog();
    }
    EndHarness();
    return EFI_SUCCESS;
  }

  gThinPlatform = Scenario.ThinPlatform;
  if (Scenario.JpegDecoderFirst) {
    InstallStandInJpegDecoder();
  }
  Status = InstallHiiImageSupport();
  if (!EFI_ERROR(Status)) {
    Status = InstallImageDisplay();
  }
  if (EFI_ERROR(Status)) {
    Report("PLATFORM setup failed = %r", Status);
    ExitQemu(EXIT_FAILED);
    return Status;
  }

  // The driver reads the revision when the prompt event runs; nothing checks
  // the header's CRC while boot services last.
  UINT32 FirmwareRevision = gST->Hdr.Revision;
  if (Scenario.HasRevision) {
    gST->Hdr.Revision = Scenario.Revision;
    Report("REVISION patched 0x%x", (UINT64)Scenario.Revision);
  }
  if (Scenario.ReportHiiBefore) {
    ReportHiiDatabase("before");
  }
  Status = LoadDriver(&Scenario);
  if (mDriverHandle != NULL && !EFI_ERROR(Status)) {
    for (UINTN Index = 0; Index < Scenario.StepCount; Index++) {
      RunStep(&Scenario, Scenario.Steps[Index]);
    }
  } else if (Scenario.ReportHiiBefore) {
    ReportHiiDatabase("after"); // what a failed entry left behind
  }
  StopConsoleLog();
  if (Scenario.HasRevision) {
    gST->Hdr.Revision = FirmwareRevision;
    Report("REVISION restored 0x%x", (UINT64)FirmwareRevision);
  }
  EndHarness();
  return EFI_SUCCESS;
}

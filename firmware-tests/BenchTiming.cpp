// The bench module's timing points (see BenchTiming.h). Markers are events
// in the driver's own event groups: the core notifies the members of a group
// by TPL, and newest first within one TPL, so an event made after the
// driver's runs just before its handler and one made before it just after.
#include "BenchTiming.h"
#include "../edk2/SplashPlatformDxe/SplashPlatform.h"
#include "../include/SplashVariables.h"
#include "../uefi/BootLogo2.h"
#include "../uefi/LoadedImage.h"

// q35's ACPI PM timer (OVMF puts the PM block at 0x600): 24 bits at 3.579545 MHz.
#define PM_TIMER_PORT 0x608
#define PM_TIMER_HZ 3579545ULL
#define PM_TIMER_MASK 0xFFFFFFU
#define CALIBRATION_PM_TICKS (PM_TIMER_HZ / 20) // 50 ms
// A PM timer that does not move within this many TSC ticks is not there.
#define CALIBRATION_TSC_LIMIT 100000000000ULL
#define MEDIA_PIWG_FW_FILE_DP 0x06

// SplashDxe's FILE_GUID (edk2/SplashPkg/SplashDxe/SplashDxe.inf).
static constexpr EFI_GUID mSplashDxeFileGuid = {
    0x4F33EAF3, 0x0762, 0x4E9E, {0xA9, 0x1D, 0xD2, 0xD9, 0xC3, 0x57, 0xE2, 0x60}};
// The package list of the peer's bitmap logo.
static constexpr EFI_GUID mPeerPackageListGuid = {
    0x0B1C7A52, 0x7E0D, 0x4C44, {0x9E, 0x3B, 0x51, 0x2D, 0x8A, 0x6F, 0x11, 0xC4}};

enum TIMING_SPAN_ID {
  SpanEntry,
  SpanShowSplash,
  SpanGetImage,
  SpanDrawImageId,
  SpanSetBootLogo,
  SpanPrompt,
  SpanWipe,
  SpanReadyToBoot,
  SpanPeer,
  SpanPeerGetImageEx,
  SpanPeerBlt,
  SpanPeerSetBootLogo,
  SpanFloor,
  SpanCount
};

struct TIMING_SPAN {
  const char *Name;
  UINT64 Start;
  UINT64 Ticks; // summed over the calls
  UINT64 Calls;
};

static TIMING_SPAN mSpans[SpanCount] = {
    {"entry", 0, 0, 0},          {"showsplash", 0, 0, 0},      {"getimage", 0, 0, 0},
    {"drawimageid", 0, 0, 0},    {"setbootlogo", 0, 0, 0},     {"prompt", 0, 0, 0},
    {"wipe", 0, 0, 0},           {"readytoboot", 0, 0, 0},     {"peer", 0, 0, 0},
    {"peer-getimageex", 0, 0, 0}, {"peer-blt", 0, 0, 0},       {"peer-setbootlogo", 0, 0, 0},
    {"floor", 0, 0, 0}};

static UINT64 mTscHz;
static BOOLEAN mInShowSplash;
static EFI_EVENT mLoadedEvent;
static VOID *mLoadedRegistration;

// What the driver drew: the peer and the floor draw the same rectangle.
static UINTN mLogoX;
static UINTN mLogoY;
static UINTN mLogoWidth;
static UINTN mLogoHeight;
static BOOLEAN mLogoDrawn;

static EFI_HII_IMAGE_PROTOCOL *mHiiImage;
static EFI_HII_GET_IMAGE mHiiGetImage;
static IMAGE_DISPLAY_PROTOCOL *mImageDisplay;
static IMAGE_DISPLAY_DRAW_IMAGE_ID mDrawImageId;
static EDKII_BOOT_LOGO2_PROTOCOL *mBootLogo2;
static EDKII_SET_BOOT_LOGO2 mSetBootLogo;

static UINT64 ReadTsc(VOID) {
  UINT32 Low;
  UINT32 High;
  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High));
  return ((UINT64)High << 32) | Low;
}

static UINT32 ReadPmTimer(VOID) {
  UINT32 Value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"((UINT16)PM_TIMER_PORT));
  return Value & PM_TIMER_MASK;
}

static VOID SpanStart(TIMING_SPAN_ID Id) { mSpans[Id].Start = ReadTsc(); }

// An end whose start never came (a marker that did not run) counts nothing.
static VOID SpanEnd(TIMING_SPAN_ID Id) {
  if (mSpans[Id].Start == 0) {
    return;
  }
  mSpans[Id].Ticks += ReadTsc() - mSpans[Id].Start;
  mSpans[Id].Calls++;
  mSpans[Id].Start = 0;
}

// TSC ticks per second over 50 ms of the PM timer; 0 when it does not count.
static UINT64 CalibrateTsc(VOID) {
  UINT32 First = ReadPmTimer();
  UINT64 Limit = ReadTsc() + CALIBRATION_TSC_LIMIT;
  UINT32 Start;
  // Start on a tick's edge so that the span is whole ticks.
  while ((Start = ReadPmTimer()) == First) {
    if (ReadTsc() > Limit) {
      return 0;
    }
  }
  UINT64 TscStart = ReadTsc();
  UINT32 Now = Start;
  while (((Now - Start) & PM_TIMER_MASK) < CALIBRATION_PM_TICKS) {
    Now = ReadPmTimer();
    if (ReadTsc() > Limit) {
      return 0;
    }
  }
  UINT64 TscTicks = ReadTsc() - TscStart;
  return TscTicks * PM_TIMER_HZ / ((Now - Start) & PM_TIMER_MASK);
}

static VOID ReportTimings(VOID) {
  Report("TIMING tsc-hz=%u", mTscHz);
  if (mLogoDrawn) {
    Report("TIMING logo=%ux%u at=%u,%u", (UINT64)mLogoWidth, (UINT64)mLogoHeight, (UINT64)mLogoX,
           (UINT64)mLogoY);
  }
  for (UINTN Id = 0; Id < SpanCount; Id++) {
    if (mSpans[Id].Calls != 0) {
      Report("TIMING span=%s ticks=%u calls=%u", mSpans[Id].Name, mSpans[Id].Ticks,
             mSpans[Id].Calls);
    }
  }
  Report("TIMING end");
}

// ---------------------------------------------------------- the entry ----

static BOOLEAN IsSplashDxe(EFI_LOADED_IMAGE_PROTOCOL *Image) {
  const UINT8 *Node = reinterpret_cast<const UINT8 *>(Image->FilePath);
  if (Node == NULL || Node[0] != MEDIA_DEVICE_PATH || Node[1] != MEDIA_PIWG_FW_FILE_DP ||
      (UINT16)(Node[2] | (Node[3] << 8)) < 4 + sizeof(EFI_GUID)) {
    return FALSE;
  }
  EFI_GUID File;
  CopyMem(&File, Node + 4, sizeof(File));
  return EfiGuidEqual(&File, &mSplashDxeFileGuid);
}

// The DXE core announces a loaded image once it is in memory and relocated,
// just before it starts it.
static VOID EFIAPI OnImageLoaded(EFI_EVENT Event, VOID *Context) {
  for (;;) {
    EFI_HANDLE Handle = NULL;
    UINTN Size = sizeof(Handle);
    if (EFI_ERROR(gBS->LocateHandle(ByRegisterNotify, NULL, mLoadedRegistration, &Size,
                                    &Handle))) {
      return;
    }
    EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
    if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiLoadedImageProtocolGuid,
                                       reinterpret_cast<VOID **>(&Image))) &&
        Image != NULL && IsSplashDxe(Image)) {
      gBS->CloseEvent(Event);
      SpanStart(SpanEntry);
      return;
    }
  }
}

// ------------------------------------------- the calls ShowSplash makes ----

static EFI_STATUS EFIAPI TimedGetImage(const EFI_HII_IMAGE_PROTOCOL *This,
                                       EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                                       EFI_IMAGE_INPUT *Image) {
  if (!mInShowSplash) {
    return mHiiGetImage(This, PackageList, ImageId, Image);
  }
  SpanStart(SpanGetImage);
  EFI_STATUS Status = mHiiGetImage(This, PackageList, ImageId, Image);
  SpanEnd(SpanGetImage);
  if (!EFI_ERROR(Status) && Image != NULL) {
    mLogoWidth = Image->Width;
    mLogoHeight = Image->Height;
  }
  return Status;
}

static EFI_STATUS EFIAPI TimedDrawImageId(IMAGE_DISPLAY_PROTOCOL *This, EFI_HII_HANDLE HiiHandle,
                                          EFI_IMAGE_ID ImageId, UINT32 Flags, UINTN X, UINTN Y) {
  if (!mInShowSplash) {
    return mDrawImageId(This, HiiHandle, ImageId, Flags, X, Y);
  }
  SpanStart(SpanDrawImageId);
  EFI_STATUS Status = mDrawImageId(This, HiiHandle, ImageId, Flags, X, Y);
  SpanEnd(SpanDrawImageId);
  if (!EFI_ERROR(Status)) {
    mLogoX = X;
    mLogoY = Y;
    mLogoDrawn = mLogoWidth != 0 && mLogoHeight != 0;
  }
  return Status;
}

static EFI_STATUS EFIAPI TimedSetBootLogo(EDKII_BOOT_LOGO2_PROTOCOL *This,
                                          EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                                          UINTN DestinationX, UINTN DestinationY, UINTN Width,
                                          UINTN Height) {
  if (!mInShowSplash) {
    return mSetBootLogo(This, BltBuffer, DestinationX, DestinationY, Width, Height);
  }
  SpanStart(SpanSetBootLogo);
  EFI_STATUS Status = mSetBootLogo(This, BltBuffer, DestinationX, DestinationY, Width, Height);
  SpanEnd(SpanSetBootLogo);
  return Status;
}

VOID TimeDriverStarted(VOID) {
  SpanEnd(SpanEntry);
  // The interfaces the driver located in its entry, wrapped for the span of
  // ShowSplash only.
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiHiiImageProtocolGuid, NULL,
                                     reinterpret_cast<VOID **>(&mHiiImage))) &&
      mHiiImage != NULL) {
    mHiiGetImage = mHiiImage->GetImage;
    mHiiImage->GetImage = TimedGetImage;
  }
  if (!EFI_ERROR(gBS->LocateProtocol(&gImageDisplayProtocolGuid, NULL,
                                     reinterpret_cast<VOID **>(&mImageDisplay))) &&
      mImageDisplay != NULL) {
    mDrawImageId = mImageDisplay->DrawImageId;
    mImageDisplay->DrawImageId = TimedDrawImageId;
  }
}

// EDK II's boot-logo record may come from a module dispatched after the
// driver; ShowSplash finds it when it hands the logo over.
static VOID WrapBootLogo(VOID) {
  if (mBootLogo2 == NULL &&
      !EFI_ERROR(gBS->LocateProtocol(&gEdkiiBootLogo2ProtocolGuid, NULL,
                                     reinterpret_cast<VOID **>(&mBootLogo2))) &&
      mBootLogo2 != NULL) {
    mSetBootLogo = mBootLogo2->SetBootLogo;
    mBootLogo2->SetBootLogo = TimedSetBootLogo;
  }
}

// ---------------------------------------------------- the peer, the floor ----

// The GOP EDK II's boot-logo library draws with: the console's.
static EFI_GRAPHICS_OUTPUT_PROTOCOL *ConsoleGop(VOID) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = NULL;
  if (gST->ConsoleOutHandle == NULL ||
      EFI_ERROR(gBS->HandleProtocol(gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid,
                                    reinterpret_cast<VOID **>(&Gop)))) {
    Gop = FindDisplayGop();
  }
  return Gop;
}

// Registers the pixels as a 24-bit bitmap image (the block type EDK II's
// build makes of a BMP logo) in a package list of its own.
static EFI_STATUS RegisterPeerLogo(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels, EFI_HII_HANDLE *Handle,
                                   EFI_IMAGE_ID *ImageId) {
  EFI_HII_DATABASE_PROTOCOL *Database = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, NULL,
                                          reinterpret_cast<VOID **>(&Database));
  if (EFI_ERROR(Status) || mHiiImage == NULL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  struct {
    EFI_HII_PACKAGE_LIST_HEADER Header;
    EFI_HII_PACKAGE_HEADER End;
  } List;
  List.Header.PackageListGuid = mPeerPackageListGuid;
  List.Header.PackageLength = sizeof(List);
  List.End.Length = sizeof(List.End);
  List.End.Type = EFI_HII_PACKAGE_END;
  Status = Database->NewPackageList(Database, &List.Header, NULL, Handle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_IMAGE_INPUT Input;
  Input.Flags = 0;
  Input.Width = (UINT16)mLogoWidth;
  Input.Height = (UINT16)mLogoHeight;
  Input.Bitmap = Pixels;
  return mHiiImage->NewImage(mHiiImage, *Handle, ImageId, &Input);
}

// EDK II's boot-logo library with one bitmap logo: the platform-logo
// protocol's GetImage (GetImageEx on its package), a Blt to the screen, the
// bitmap handed to SetBootLogo and freed.
static VOID RunPeer(EFI_HII_IMAGE_EX_PROTOCOL *ImageEx, EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop,
                    EFI_HII_HANDLE Handle, EFI_IMAGE_ID ImageId) {
  EFI_IMAGE_INPUT Image;
  Image.Bitmap = NULL;
  // The record still holds the driver's copy of the logo, which the peer's
  // SetBootLogo would free first: swapped for one pixel, untimed, so that the
  // peer pays what it pays as the only caller.
  if (mSetBootLogo != NULL) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel = {0, 0, 0, 0};
    mSetBootLogo(mBootLogo2, &Pixel, mLogoX, mLogoY, 1, 1);
  }
  SpanStart(SpanPeer);
  SpanStart(SpanPeerGetImageEx);
  EFI_STATUS Status = ImageEx->GetImageEx(ImageEx, Handle, ImageId, &Image);
  SpanEnd(SpanPeerGetImageEx);
  if (!EFI_ERROR(Status)) {
    SpanStart(SpanPeerBlt);
    Gop->Blt(Gop, Image.Bitmap, EfiBltBufferToVideo, 0, 0, mLogoX, mLogoY, Image.Width,
             Image.Height, Image.Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
    SpanEnd(SpanPeerBlt);
    if (mSetBootLogo != NULL) {
      SpanStart(SpanPeerSetBootLogo);
      mSetBootLogo(mBootLogo2, Image.Bitmap, mLogoX, mLogoY, Image.Width, Image.Height);
      SpanEnd(SpanPeerSetBootLogo);
    }
    gBS->FreePool(Image.Bitmap);
  }
  SpanEnd(SpanPeer);
  if (EFI_ERROR(Status)) {
    Report("TIMING peer GetImageEx = %r", Status);
  }
}

static VOID RunPeerAndFloor(VOID) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = ConsoleGop();
  EFI_HII_IMAGE_EX_PROTOCOL *ImageEx = NULL;
  if (!mLogoDrawn || Gop == NULL ||
      EFI_ERROR(gBS->LocateProtocol(&gEfiHiiImageExProtocolGuid, NULL,
                                    reinterpret_cast<VOID **>(&ImageEx)))) {
    Report("TIMING no peer: logo drawn %u, console GOP %s", (UINT64)mLogoDrawn,
           Gop != NULL ? "found" : "absent");
    return;
  }
  // The driver's own pixels, read back: the peer and the floor then leave
  // the screen (and the boot logo record) as the driver made them.
  UINTN Size = mLogoWidth * mLogoHeight * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels =
      static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(AllocateZeroPool(Size));
  if (Pixels == NULL) {
    Report("TIMING no peer: no pool");
    return;
  }
  EFI_STATUS Status = Gop->Blt(Gop, Pixels, EfiBltVideoToBltBuffer, mLogoX, mLogoY, 0, 0,
                               mLogoWidth, mLogoHeight, 0);
  EFI_HII_HANDLE Handle = NULL;
  EFI_IMAGE_ID ImageId = 0;
  if (!EFI_ERROR(Status)) {
    Status = RegisterPeerLogo(Pixels, &Handle, &ImageId);
  }
  if (EFI_ERROR(Status)) {
    Report("TIMING no peer: %r", Status);
  } else {
    RunPeer(ImageEx, Gop, Handle, ImageId);
    SpanStart(SpanFloor);
    Gop->Blt(Gop, Pixels, EfiBltBufferToVideo, 0, 0, mLogoX, mLogoY, mLogoWidth, mLogoHeight, 0);
    SpanEnd(SpanFloor);
  }
  FreePool(Pixels);
}

// ------------------------------------------ the prompt and ready-to-boot ----

static VOID EFIAPI OnReadyToBootEnd(EFI_EVENT Event, VOID *Context) {
  gBS->CloseEvent(Event);
  SpanEnd(SpanReadyToBoot);
  ReportTimings();
}

static VOID EFIAPI OnWipeEnd(EFI_EVENT Event, VOID *Context) {
  gBS->CloseEvent(Event);
  SpanEnd(SpanWipe);
}

static VOID EFIAPI OnWipeStart(EFI_EVENT Event, VOID *Context) {
  gBS->CloseEvent(Event);
  SpanStart(SpanWipe);
}

static VOID EFIAPI OnReadyToBootStart(EFI_EVENT Event, VOID *Context) {
  gBS->CloseEvent(Event);
  SpanStart(SpanReadyToBoot);
}

static VOID MakeMarker(EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify, const EFI_GUID *Group,
                       const char *Name) {
  EFI_EVENT Event = NULL;
  EFI_STATUS Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, Tpl, Notify, NULL, Group, &Event);
  if (EFI_ERROR(Status)) {
    Report("TIMING marker %s = %r", Name, Status);
  }
}

// Made after the driver's prompt event (ShowSplash comes after its entry),
// so it runs just before the driver's handler. The wipe's end marker is made
// here, before the driver arms its wipe, so that it runs just after it.
static VOID EFIAPI OnPromptStart(EFI_EVENT Event, VOID *Context) {
  gBS->CloseEvent(Event);
  MakeMarker(TPL_CALLBACK, OnWipeEnd, &gEfiEventReadyToBootGuid, "wipe end");
  SpanStart(SpanPrompt);
}

// Made at the bench's entry, before the driver's: runs just after its handler,
// which has armed the wipe by then.
static VOID EFIAPI OnPromptEnd(EFI_EVENT Event, VOID *Context) {
  SpanEnd(SpanPrompt);
  gBS->CloseEvent(Event);
  MakeMarker(TPL_CALLBACK, OnWipeStart, &gEfiEventReadyToBootGuid, "wipe start");
  MakeMarker(TPL_NOTIFY, OnReadyToBootStart, &gEfiEventReadyToBootGuid, "ready-to-boot start");
}

// ------------------------------------------------------------- set-up ----

VOID TimeShowSplashStart(VOID) {
  WrapBootLogo();
  MakeMarker(TPL_NOTIFY, OnPromptStart, &gPromptEventGroupGuid, "prompt start");
  mInShowSplash = TRUE;
  SpanStart(SpanShowSplash);
}

VOID TimeShowSplashEnd(VOID) {
  SpanEnd(SpanShowSplash);
  mInShowSplash = FALSE;
  RunPeerAndFloor();
}

EFI_STATUS StartTiming(VOID) {
  mTscHz = CalibrateTsc();
  EFI_STATUS Status =
      gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnImageLoaded, NULL, &mLoadedEvent);
  if (!EFI_ERROR(Status)) {
    Status = gBS->RegisterProtocolNotify(&gEfiLoadedImageProtocolGuid, mLoadedEvent,
                                         &mLoadedRegistration);
  }
  Report("TIMING armed = %r, tsc-hz=%u", Status, mTscHz);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The oldest of the bench's ready-to-boot events: everything the driver
  // (dispatched after the bench) does at ready-to-boot runs before it.
  MakeMarker(TPL_CALLBACK, OnReadyToBootEnd, &gEfiEventReadyToBootGuid, "ready-to-boot end");
  MakeMarker(TPL_NOTIFY, OnPromptEnd, &gPromptEventGroupGuid, "prompt end");
  return EFI_SUCCESS;
}

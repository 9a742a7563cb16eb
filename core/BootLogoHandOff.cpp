// The hand-over of the drawn logo to the operating system, which redraws it
// from the ACPI Boot Graphics Resource Table: EDK II's boot-logo record when
// the firmware has one (its module builds the table at ready-to-boot), else a
// table of our own, installed at ready-to-boot.
#include "../uefi/Acpi.h"
#include "../uefi/BootLogo2.h"
#include "SplashDxe.h"

#define BMP_HEADER_SIZE sizeof(BMP_IMAGE_HEADER)
// Removing tables renumbers the rest; this bounds a firmware that never
// stops listing one.
#define MAX_TABLE_LOOKUPS 256
#define EFI_ACPI_FADT_SIGNATURE 0x50434146u  // "FACP"

static EDKII_BOOT_LOGO2_PROTOCOL *mBootLogo2 = nullptr;
static EFI_ACPI_TABLE_PROTOCOL *mAcpiTable = nullptr;
// TRUE while the firmware or our ready-to-boot handler counts the logo as on
// the screen.
static BOOLEAN mBootLogoShown = FALSE;
static UINT32 mBootLogoX = 0;
static UINT32 mBootLogoY = 0;
// Our own table: the BMP it points to (NULL: not installed), its key and the
// status byte it was installed with.
static UINT8 *mBgrtImage = nullptr;
static UINTN mBgrtTableKey = 0;
static UINT8 mBgrtStatus = 0;
// Created once, at the hand-over, and closed once no table of ours is left to
// look after. The late check is signalled from the ready-to-boot handler so
// that it runs after the other handlers of the same signal and level.
static EFI_EVENT mReadyToBootEvent = nullptr;
static EFI_EVENT mLateCheckEvent = nullptr;

// Version 1: Linux takes versions 0 and 1 only. The OEM fields are the
// platform's where its FADT can be read.
static const EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE mBgrtTemplate = {
    {EFI_ACPI_BGRT_SIGNATURE, sizeof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE),
     EFI_ACPI_BGRT_REVISION, 0, {'S', 'P', 'L', 'A', 'S', 'H'},
     0x58444853414C5053ull,  // "SPLASHDX"
     1, 0x444C5053u,         // "SPLD"
     1},
    EFI_ACPI_BGRT_VERSION,
    EFI_ACPI_BGRT_STATUS_DISPLAYED,
    EFI_ACPI_BGRT_IMAGE_TYPE_BMP,
    0,
    0,
    0};

// The logo as a 24-bit bottom-up BMP in boot-services pool (the memory type
// Linux accepts for the image); NULL when it does not fit 32-bit sizes or
// there is no pool.
static UINT8 *BuildBmp(const EFI_IMAGE_INPUT *Image) {
  UINT64 RowSize = (static_cast<UINT64>(Image->Width) * 3 + 3) & ~static_cast<UINT64>(3);
  UINT64 FileSize = BMP_HEADER_SIZE + RowSize * Image->Height;
  // The header's size fields are 32 bits wide.
  if (FileSize > 0xFFFFFFFFu) {
    return nullptr;
  }
  UINT8 *Bmp = static_cast<UINT8 *>(AllocateZeroPool(static_cast<UINTN>(FileSize)));
  if (Bmp == nullptr) {
    return nullptr;
  }
  BMP_IMAGE_HEADER *Header = reinterpret_cast<BMP_IMAGE_HEADER *>(Bmp);
  Header->CharB = 'B';
  Header->CharM = 'M';
  Header->Size = static_cast<UINT32>(FileSize);
  Header->ImageOffset = BMP_HEADER_SIZE;
  Header->HeaderSize = BMP_HEADER_SIZE - 14;
  Header->PixelWidth = Image->Width;
  Header->PixelHeight = Image->Height;
  Header->Planes = 1;
  Header->BitPerPixel = 24;
  Header->ImageSize = static_cast<UINT32>(FileSize - BMP_HEADER_SIZE);
  for (UINTN Row = 0; Row < Image->Height; Row++) {
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *From = Image->Bitmap + Row * Image->Width;
    UINT8 *To = Bmp + BMP_HEADER_SIZE + (Image->Height - 1 - Row) * RowSize;
    for (UINTN Column = 0; Column < Image->Width; Column++, From++) {
      *To++ = From->Blue;
      *To++ = From->Green;
      *To++ = From->Red;
    }
  }
  return Bmp;
}

static EFI_ACPI_SDT_PROTOCOL *LocateSdt(VOID) {
  EFI_ACPI_SDT_PROTOCOL *Sdt = nullptr;
  EFI_STATUS Status = gBootServices->LocateProtocol(&gEfiAcpiSdtProtocolGuid, nullptr,
                                                    reinterpret_cast<VOID **>(&Sdt));
  return EFI_ERROR(Status) ? nullptr : Sdt;
}

// The platform's tables carry its OEM identity, as its FADT states it; a
// table of ours takes the same (the creator fields stay ours).
static VOID TakePlatformOemFields(EFI_ACPI_DESCRIPTION_HEADER *Header) {
  EFI_ACPI_SDT_PROTOCOL *Sdt = LocateSdt();
  if (Sdt == nullptr) {
    return;
  }
  for (UINTN Index = 0; Index < MAX_TABLE_LOOKUPS; Index++) {
    EFI_ACPI_DESCRIPTION_HEADER *Table = nullptr;
    EFI_ACPI_TABLE_VERSION Version = 0;
    UINTN Key = 0;
    if (EFI_ERROR(Sdt->GetAcpiTable(Index, &Table, &Version, &Key)) || Table == nullptr) {
      return;
    }
    if (Table->Signature == EFI_ACPI_FADT_SIGNATURE &&
        Table->Length >= sizeof(EFI_ACPI_DESCRIPTION_HEADER)) {
      CopyMem(Header->OemId, Table->OemId, sizeof(Header->OemId));
      Header->OemTableId = Table->OemTableId;
      Header->OemRevision = Table->OemRevision;
      return;
    }
  }
}

// Linux takes the first BGRT it finds, so every other one goes while ours is
// in (a failed install leaves the firmware's tables as they were). Without
// the SDT protocol the tables cannot be listed and ours is merely added.
static VOID RemoveOtherBgrts(VOID) {
  EFI_ACPI_SDT_PROTOCOL *Sdt = LocateSdt();
  if (Sdt == nullptr) {
    return;
  }
  UINTN Index = 0;
  for (UINTN Lookup = 0; Lookup < MAX_TABLE_LOOKUPS; Lookup++) {
    EFI_ACPI_DESCRIPTION_HEADER *Table = nullptr;
    EFI_ACPI_TABLE_VERSION Version = 0;
    UINTN Key = 0;
    if (EFI_ERROR(Sdt->GetAcpiTable(Index, &Table, &Version, &Key)) || Table == nullptr) {
      return;
    }
    // A removed table's successor takes its index.
    if (Table->Signature != EFI_ACPI_BGRT_SIGNATURE || Key == mBgrtTableKey ||
        EFI_ERROR(mAcpiTable->UninstallAcpiTable(mAcpiTable, Key))) {
      Index++;
    }
  }
}

static VOID CloseHandOffEvents(VOID) {
  if (mReadyToBootEvent != nullptr) {
    gBootServices->CloseEvent(mReadyToBootEvent);
    mReadyToBootEvent = nullptr;
  }
  if (mLateCheckEvent != nullptr) {
    gBootServices->CloseEvent(mLateCheckEvent);
    mLateCheckEvent = nullptr;
  }
}

// Installs our table over mBgrtImage with the given status; on success a
// table installed before under mBgrtTableKey is removed.
static EFI_STATUS InstallBgrt(UINT8 Status, BOOLEAN Replace) {
  EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE Table;
  UINTN Key = 0;

  CopyMem(&Table, &mBgrtTemplate, sizeof(Table));
  TakePlatformOemFields(&Table.Header);
  Table.Status = Status;
  Table.ImageAddress = reinterpret_cast<UINTN>(mBgrtImage);
  Table.ImageOffsetX = mBootLogoX;
  Table.ImageOffsetY = mBootLogoY;
  UINT8 Sum = 0;
  for (UINTN Index = 0; Index < sizeof(Table); Index++) {
    Sum = static_cast<UINT8>(Sum + reinterpret_cast<UINT8 *>(&Table)[Index]);
  }
  Table.Header.Checksum = static_cast<UINT8>(0 - Sum);

  EFI_STATUS Result = mAcpiTable->InstallAcpiTable(mAcpiTable, &Table, sizeof(Table), &Key);
  if (!EFI_ERROR(Result)) {
    // Should the old table refuse to go, the new one still comes first.
    if (Replace) {
      mAcpiTable->UninstallAcpiTable(mAcpiTable, mBgrtTableKey);
    }
    mBgrtTableKey = Key;
    mBgrtStatus = Status;
  }
  return Result;
}

static VOID EFIAPI OnLateBgrtCheck(EFI_EVENT Event, VOID *Context) {
  if (mBgrtImage != nullptr) {
    RemoveOtherBgrts();
  }
}

static VOID EFIAPI OnReadyToBootBgrt(EFI_EVENT Event, VOID *Context) {
  if (mBgrtImage == nullptr) {
    mBgrtImage = BuildBmp(mLogoImage);
    if (mBgrtImage == nullptr || EFI_ERROR(InstallBgrt(EFI_ACPI_BGRT_STATUS_DISPLAYED, FALSE))) {
      if (mBgrtImage != nullptr) {
        gBootServices->FreePool(mBgrtImage);
        mBgrtImage = nullptr;
      }
      // The next boot option does not find the logo on the screen either.
      mBootLogoShown = FALSE;
      CloseHandOffEvents();
      return;
    }
  } else if (mBgrtStatus != 0) {
    // A later ready-to-boot: the boot option announced by the one before
    // came back, and what it and the boot manager drew since has replaced
    // the logo. The image stays; the table no longer says it is shown.
    mBootLogoShown = FALSE;
    InstallBgrt(0, TRUE);
  }
  RemoveOtherBgrts();
  // A producer whose handler runs after ours in this signal adds its table
  // then; the late check removes it before the boot option starts.
  if (mLateCheckEvent != nullptr) {
    gBootServices->SignalEvent(mLateCheckEvent);
  }
}

VOID HandOverBootLogo(UINTN X, UINTN Y, UINT64 HRes, UINT64 VRes) {
  EFI_STATUS Status;
  UINTN Width = mLogoImage->Width;
  UINTN Height = mLogoImage->Height;

  // The logo policy that keeps the image from other components keeps it
  // from the OS too.
  if (mBlockLogoImage) {
    return;
  }
  // A clipped logo is not the image the OS would redraw.
  if (Width == 0 || Height == 0 || X + Width > HRes || Y + Height > VRes) {
    return;
  }
  // Once per boot: the events and the table belong to the first hand-over.
  if (mBootLogoShown || mBgrtImage != nullptr || mReadyToBootEvent != nullptr) {
    return;
  }
  mBootLogoX = static_cast<UINT32>(X);
  mBootLogoY = static_cast<UINT32>(Y);

  // Where the firmware keeps its own record, it owns the table: a failed
  // update leaves that record as it was.
  Status = gBootServices->LocateProtocol(&gEdkiiBootLogo2ProtocolGuid, nullptr,
                                         reinterpret_cast<VOID **>(&mBootLogo2));
  if (!EFI_ERROR(Status) && mBootLogo2 != nullptr) {
    Status = mBootLogo2->SetBootLogo(mBootLogo2, mLogoImage->Bitmap, X, Y, Width, Height);
    mBootLogoShown = !EFI_ERROR(Status);
    return;
  }
  mBootLogo2 = nullptr;

  Status = gBootServices->LocateProtocol(&gEfiAcpiTableProtocolGuid, nullptr,
                                         reinterpret_cast<VOID **>(&mAcpiTable));
  if (EFI_ERROR(Status) || mAcpiTable == nullptr) {
    return;
  }
  Status = gBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReadyToBootBgrt,
                                        nullptr, &gEfiEventReadyToBootGuid, &mReadyToBootEvent);
  if (EFI_ERROR(Status)) {
    mReadyToBootEvent = nullptr;
    return;
  }
  // Without the late check a later producer's table would stay beside ours
  // until the next ready-to-boot; the table itself is still worth having.
  Status = gBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnLateBgrtCheck, nullptr,
                                        nullptr, &mLateCheckEvent);
  if (EFI_ERROR(Status)) {
    mLateCheckEvent = nullptr;
  }
  mBootLogoShown = TRUE;
}

VOID WithdrawBootLogo(VOID) {
  if (!mBootLogoShown) {
    return;
  }
  mBootLogoShown = FALSE;
  if (mBootLogo2 != nullptr) {
    mBootLogo2->SetBootLogo(mBootLogo2, nullptr, 0, 0, 0, 0);
  } else if (mBgrtImage == nullptr) {
    // Not installed yet, and nothing left to install.
    CloseHandOffEvents();
  } else if (!EFI_ERROR(mAcpiTable->UninstallAcpiTable(mAcpiTable, mBgrtTableKey))) {
    gBootServices->FreePool(mBgrtImage);
    mBgrtImage = nullptr;
    CloseHandOffEvents();
  }
  // A table that could not be removed keeps its image; the next
  // ready-to-boot clears its status.
}

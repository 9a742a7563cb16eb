// Logo package selection: the custom package stored in "SplashLogoPackage",
// unless it carries the stock marker, else the built-in package. The choice is
// kept in mCustomLogo and in bit 0 of CMOS register 0x6A.
#include "../platform/PortIo.h"
#include "../resources/Resources.h"
#include "ByteOrder.h"
#include "LogoPackageCheck.h"
#include "SplashDxe.h"

#define CMOS_INDEX_PORT 0x70
#define CMOS_DATA_PORT 0x71
// Bit 7 of the index port masks NMI: a register from 0x80 on cannot be
// reached without touching it, so such a register means "no CMOS write".
#define CMOS_LAST_REGISTER 0x7F

// Where the custom-logo flag lives: register 0x6A, bit 0, unless the platform
// patched the image (SplashPkg's patchable PCDs; the build finds the two bytes
// after the signature). Register 0xFF, or a bit beyond 7, turns the write off.
// Volatile, so that the compiler reads the image's bytes instead of folding
// the defaults into the code.
struct CMOS_FLAG_LOCATION {
  UINT8 Signature[14];
  UINT8 Register;
  UINT8 Bit;
};
static const volatile CMOS_FLAG_LOCATION mCustomLogoCmosFlag = {
    {'S', 'p', 'l', 'a', 's', 'h', 'C', 'm', 'o', 's', 'F', 'l', 'a', 'g'}, 0x6A, 0};

// The only attributes under which the content is used. An authenticated
// variable stays until the holder of its key removes it, so an OS program
// could lock the logo in; append-write and volatile ones are no logo either.
#define LOGO_VARIABLE_ATTRIBUTES \
  (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

// Packages made by the firmware's maker carry this text somewhere inside.
const UINT8 mStockLogoMarker[STOCK_LOGO_MARKER_SIZE] = {
    'S', 'p', 'l', 'a', 's', 'h', 'D', 'x', 'e', ' ', 's', 't',
    'o', 'c', 'k', ' ', 'l', 'o', 'g', 'o', ' ', 'v', '1'};

static VOID WriteUint32(UINT8 *Bytes, UINT32 Value) {
  Bytes[0] = static_cast<UINT8>(Value);
  Bytes[1] = static_cast<UINT8>(Value >> 8);
  Bytes[2] = static_cast<UINT8>(Value >> 16);
  Bytes[3] = static_cast<UINT8>(Value >> 24);
}

static BOOLEAN ContentHasStockMarker(const UINT8 *Content, UINTN DataSize) {
  // The last five bytes never start a compared run: the search stops at
  // DataSize - 28, as packages from the maker have always been matched.
  for (UINTN Offset = 0; Offset + 27 < DataSize; Offset++) {
    UINTN Index = 0;
    while (Index < STOCK_LOGO_MARKER_SIZE && Content[Offset + Index] == mStockLogoMarker[Index]) {
      Index++;
    }
    if (Index == STOCK_LOGO_MARKER_SIZE) {
      return TRUE;
    }
  }
  return FALSE;
}

static VOID RecordCustomLogoInCmos(BOOLEAN CustomLogo) {
  UINT8 Register = mCustomLogoCmosFlag.Register;
  UINT8 Bit = mCustomLogoCmosFlag.Bit;
  UINT8 Mask;
  UINT8 Value;

  if (Register > CMOS_LAST_REGISTER || Bit > 7) {
    return;
  }
  Mask = static_cast<UINT8>(1U << Bit);
  IoWrite8(CMOS_INDEX_PORT, Register);
  Value = IoRead8(CMOS_DATA_PORT);
  IoWrite8(CMOS_INDEX_PORT, Register);
  if (CustomLogo) {
    Value = static_cast<UINT8>(Value | Mask);
  } else {
    Value = static_cast<UINT8>(Value & ~Mask);
  }
  IoWrite8(CMOS_DATA_PORT, Value);
}

// A pool copy of the whole built-in array, length prefix included.
static UINT8 *CopyBuiltInPackage(VOID) {
  UINT32 TotalLength = ReadUint32(mBuiltInLogoPackage);
  UINT8 *Buffer = static_cast<UINT8 *>(AllocateZeroPool(TotalLength));
  if (Buffer != nullptr) {
    CopyMem(Buffer, mBuiltInLogoPackage, TotalLength);
  }
  return Buffer;
}

// Hands a package array to the platform and gives the buffer back; the
// platform keeps its own copy.
static EFI_STATUS RegisterPackageArray(UINT8 *Buffer) {
  EFI_STATUS Status = mImageDisplay->AddPackages(mImageDisplay, &gSplashLogoPackageListGuid,
                                                 Buffer, &mLogoHiiHandle);
  gBootServices->FreePool(Buffer);
  if (EFI_ERROR(Status)) {
    mLogoHiiHandle = nullptr;
  }
  return Status;
}

EFI_STATUS LoadLogoPackage(VOID) {
  EFI_STATUS Status;
  UINTN DataSize;
  UINT32 Attributes;
  BOOLEAN Usable;
  UINT8 *Buffer;

  DataSize = 0;
  Status = gRuntimeServices->GetVariable(SPLASH_LOGO_PACKAGE_VARIABLE, &gSplashLogoVariableGuid,
                                         nullptr, &DataSize, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  // The array's length prefix is 32 bits; a larger variable cannot be framed.
  if (DataSize > 0xFFFFFFFFULL - 4) {
    return EFI_BAD_BUFFER_SIZE;
  }

  Buffer = static_cast<UINT8 *>(AllocateZeroPool(DataSize + 4));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  Attributes = 0;
  Status = gRuntimeServices->GetVariable(SPLASH_LOGO_PACKAGE_VARIABLE, &gSplashLogoVariableGuid,
                                         &Attributes, &DataSize, Buffer + 4);
  if (EFI_ERROR(Status)) {
    gBootServices->FreePool(Buffer);
    return Status;
  }

  mCustomLogo = TRUE;
  WriteUint32(Buffer, static_cast<UINT32>(DataSize + 4));

  // A locked variable counts as a custom package that is refused: nothing in
  // it is looked at, not even for the marker.
  Usable = Attributes == LOGO_VARIABLE_ATTRIBUTES;
  if (Usable && ContentHasStockMarker(Buffer + 4, DataSize)) {
    mCustomLogo = FALSE;
  }

  RecordCustomLogoInCmos(mCustomLogo);

  // The platform's HII database and image decoder trust what they parse, and
  // the variable can be written from the operating system: only content of
  // exactly a custom logo's form reaches them.
  if (mCustomLogo && (!Usable || CheckLogoPackage(Buffer + 4, DataSize, nullptr) != LogoCheckOk)) {
    gBootServices->FreePool(Buffer);
    return EFI_UNSUPPORTED;
  }

  if (!mCustomLogo) {
    gBootServices->FreePool(Buffer);
    Buffer = CopyBuiltInPackage();
    if (Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }

  return RegisterPackageArray(Buffer);
}

EFI_STATUS SelectLogoPackage(VOID) {
  EFI_STATUS Status;
  UINT8 *Buffer;

  Status = LoadLogoPackage();
  if (!EFI_ERROR(Status)) {
    return EFI_SUCCESS;
  }

  mCustomLogo = FALSE;
  Buffer = CopyBuiltInPackage();
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = RegisterPackageArray(Buffer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return EFI_SUCCESS;
}

// The platform's IMAGE_DISPLAY_PROTOCOL on OVMF: package arrays become HII
// package lists in the firmware's own database, and images are drawn with the
// GOP's Blt, clipped to the screen. (DrawImageIdEx straight to the screen hung
// this firmware; GetImageEx followed by Blt does not.)
#include "SplashPlatform.h"

// Anything larger than this is not a logo package but a broken length field.
#define PACKAGE_ARRAY_LIMIT (16u * 1024u * 1024u)

// Starts as NULL, which makes InstallProtocolInterface create a new handle.
static EFI_HANDLE mImageDisplayHandle;

// Reads little-endian byte by byte, because lengths and offsets inside packages need not be
// aligned. Bytes 10 02 00 00 give 0x210, or 528. Each byte is widened before its shift, so a top
// byte of 0x80 or more does not reach the sign bit of an int.
static UINT32 Read32(const UINT8 *Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) |
         ((UINT32)Bytes[3] << 24);
}

static UINT16 Read16(const UINT8 *Bytes) { return (UINT16)(Bytes[0] | (Bytes[1] << 8)); }

// Size of the image block at Block (Limit bytes left in the package), or 0
// when the block is unknown or does not fit.
static UINT64 ImageBlockSize(const UINT8 *Block, UINT64 Limit) {
  if (Limit < 1) {
    return 0;
  }
  // Sizes are computed in 64 bits, so that large dimensions or lengths cannot wrap to a small
  // value and pass the final comparison with Limit. Each case first makes sure that the header
  // fields it reads lie within Limit.
  UINT64 Size = 0;
  switch (Block[0]) {
  case EFI_HII_IIBT_END:
    Size = 1;
    break;
  case EFI_HII_IIBT_EXT1:
    // The three extension blocks carry their own total length at offset 2, in one, two or four
    // bytes. A stored length of 0 comes out as 0 and is refused, which also keeps the caller's
    // walk from standing still.
    Size = Limit >= 3 ? Block[2] : 0;
    break;
  case EFI_HII_IIBT_EXT2:
    Size = Limit >= 4 ? Read16(Block + 2) : 0;
    break;
  case EFI_HII_IIBT_EXT4:
    Size = Limit >= 6 ? Read32(Block + 2) : 0;
    break;
  case EFI_HII_IIBT_IMAGE_1BIT:
  case EFI_HII_IIBT_IMAGE_1BIT_TRANS:
  case EFI_HII_IIBT_IMAGE_4BIT:
  case EFI_HII_IIBT_IMAGE_4BIT_TRANS:
  case EFI_HII_IIBT_IMAGE_8BIT:
  case EFI_HII_IIBT_IMAGE_8BIT_TRANS: {
    if (Limit < 6) {
      return 0;
    }
    UINT64 Width = Read16(Block + 2);
    UINT64 Height = Read16(Block + 4);
    // Rows are padded to whole bytes, and the comparisons rely on the numeric order of the block
    // types. A 1-bit image 10 pixels wide takes (10 + 7) / 8 = 2 bytes a row, so with 3 rows the
    // block is 6 + 2 * 3 = 12 bytes. A 4-bit row of 5 pixels takes 3 bytes.
    UINT64 Row = Block[0] <= EFI_HII_IIBT_IMAGE_1BIT_TRANS   ? (Width + 7) / 8
                 : Block[0] <= EFI_HII_IIBT_IMAGE_4BIT_TRANS ? (Width + 1) / 2
                                                             : Width;
    Size = 6 + Row * Height;
    break;
  }
  case EFI_HII_IIBT_IMAGE_24BIT:
  case EFI_HII_IIBT_IMAGE_24BIT_TRANS:
    if (Limit < 5) {
      return 0;
    }
    // These blocks have no palette index, so the header is 5 bytes rather than 6, and each pixel
    // takes 3 bytes: 10x2 pixels give 5 + 60 = 65.
    Size = 5 + (UINT64)Read16(Block + 1) * Read16(Block + 3) * 3;
    break;
  case EFI_HII_IIBT_IMAGE_JPEG:
  case EFI_HII_IIBT_IMAGE_PNG:
    Size = Limit >= 5 ? 5 + (UINT64)Read32(Block + 1) : 0;
    break;
  case EFI_HII_IIBT_DUPLICATE:
  case EFI_HII_IIBT_SKIP2:
    // The constant sizes need no test of their own, as the comparison at the end refuses a block
    // that is cut off.
    Size = 3;
    break;
  case EFI_HII_IIBT_SKIP1:
    Size = 2;
    break;
  default:
    return 0;
  }
  // A block may end exactly at the package end. Since 0 stands for refusal, each accepted block
  // moves the walk on by at least one byte.
  return Size <= Limit ? Size : 0;
}

// The firmware's database walks these blocks on trust, so a package is
// checked here, block by block, before it is handed over.
static const char *CheckImagePackage(const UINT8 *Package, UINT32 Length) {
  // Must come first: it makes both offset fields readable and keeps Length - 2 below from
  // wrapping.
  if (Length < sizeof(EFI_HII_IMAGE_PACKAGE_HDR)) {
    return "image package shorter than its header";
  }
  UINT32 ImageInfo = Read32(Package + 4);
  UINT32 PaletteInfo = Read32(Package + 8);
  // An offset of 0 means that the package has no such part. Any other value must point past the
  // header, and for palettes there must be room for the 2-byte count.
  if (PaletteInfo != 0) {
    if (PaletteInfo < sizeof(EFI_HII_IMAGE_PACKAGE_HDR) || PaletteInfo > Length - 2) {
      return "palette information outside the package";
    }
    UINT64 Offset = PaletteInfo + 2;
    for (UINT32 Palette = 0; Palette < Read16(Package + PaletteInfo); Palette++) {
      // The order of the tests matters: the size field is read only once its two bytes are known
      // to lie inside the package. A size below 2 could not even cover that field.
      if (Offset + 2 > Length || Offset + Read16(Package + Offset) > Length ||
          Read16(Package + Offset) < 2) {
        return "palette outside the package";
      }
      Offset += Read16(Package + Offset);
    }
  }
  if (ImageInfo == 0) {
    return NULL;
  }
  if (ImageInfo < sizeof(EFI_HII_IMAGE_PACKAGE_HDR) || ImageInfo >= Length) {
    return "image information outside the package";
  }
  UINT64 Offset = ImageInfo;
  // Ends only at an END block or a fault. If the blocks run out without an END, Offset reaches
  // Length, the limit becomes 0 and ImageBlockSize returns 0, so the package is refused.
  for (;;) {
    UINT64 Size = ImageBlockSize(Package + Offset, Length - Offset);
    if (Size == 0) {
      return "image block unknown or past the package end";
    }
    if (Package[Offset] == EFI_HII_IIBT_END) {
      return NULL;
    }
    Offset += Size;
  }
}

// Validates a package array (a UINT32 total length counting itself, then HII
// packages) and reports how many package bytes it carries.
static const char *CheckPackageArray(const UINT8 *Array, UINT32 *PackageBytes) {
  // The total is read before anything can be checked, so the caller must supply at least four
  // readable bytes.
  UINT32 Total = Read32(Array);
  if (Total < 4) {
    return "total length below 4";
  }
  if (Total > PACKAGE_ARRAY_LIMIT) {
    return "total length beyond the limit";
  }
  UINT32 Offset = 4;
  UINT32 Count = 0;
  while (Offset < Total) {
    // The remaining bytes are compared by subtraction, which cannot wrap because Offset never
    // passes Total.
    if (Total - Offset < sizeof(EFI_HII_PACKAGE_HEADER)) {
      return "package header cut off";
    }
    UINT32 Header = Read32(Array + Offset);
    // The header packs a 24-bit length below an 8-bit type: bytes 0C 00 00 06 read as 0x0600000C,
    // an image package (type 6) of 12 bytes.
    UINT32 Length = Header & 0xFFFFFF;
    UINT8 Type = (UINT8)(Header >> 24);
    if (Length < sizeof(EFI_HII_PACKAGE_HEADER) || Length > Total - Offset) {
      return "package length disagrees with the array";
    }
    // DisplayAddPackages appends the END package itself, and an earlier one would end the list
    // before the packages behind it.
    if (Type == EFI_HII_PACKAGE_END) {
      return "END package inside the array";
    }
    if (Type == EFI_HII_PACKAGE_IMAGES) {
      const char *Fault = CheckImagePackage(Array + Offset, Length);
      if (Fault != NULL) {
        return Fault;
      }
    }
    Offset += Length;
    Count++;
  }
  if (Count == 0) {
    return "no package";
  }
  *PackageBytes = Total - 4;
  return NULL;
}

// Starts FALSE like any static-storage object, so packages are validated unless something sets it.
BOOLEAN gThinPlatform;

static EFI_STATUS EFIAPI DisplayAddPackages(IMAGE_DISPLAY_PROTOCOL *This,
                                            const EFI_GUID *PackageListGuid, VOID *Packages,
                                            EFI_HII_HANDLE *HiiHandle) {
  if (PackageListGuid == NULL || Packages == NULL || HiiHandle == NULL) {
    Report("DISPLAY AddPackages = EFI_INVALID_PARAMETER (NULL argument)");
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Array = static_cast<const UINT8 *>(Packages);
  UINT32 PackageBytes = 0;
  if (gThinPlatform) {
    // What a naive platform does: the array's total taken on trust and
    // nothing checked, so whatever the caller passes reaches the firmware's
    // walkers.
    PackageBytes = Read32(Array) - 4;
  } else {
    const char *Fault = CheckPackageArray(Array, &PackageBytes);
    if (Fault != NULL) {
      Report("DISPLAY AddPackages total=%u = EFI_INVALID_PARAMETER (%s)", (UINT64)Read32(Array),
             Fault);
      return EFI_INVALID_PARAMETER;
    }
  }

  // Package list: its header, the packages, and the END package.
  UINT32 ListLength = (UINT32)sizeof(EFI_HII_PACKAGE_LIST_HEADER) + PackageBytes + 4;
  UINT8 *List = static_cast<UINT8 *>(AllocateZeroPool(ListLength));
  if (List == NULL) {
    Report(gThinPlatform ? "DISPLAY AddPackages thin = EFI_OUT_OF_RESOURCES"
                         : "DISPLAY AddPackages = EFI_OUT_OF_RESOURCES");
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_HII_PACKAGE_LIST_HEADER *Header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List);
  Header->PackageListGuid = *PackageListGuid;
  Header->PackageLength = ListLength;
  CopyMem(List + sizeof(EFI_HII_PACKAGE_LIST_HEADER), Array + 4, PackageBytes);
  UINT8 *End = List + ListLength - 4;
  End[0] = 4;
  End[3] = EFI_HII_PACKAGE_END;
  if (gThinPlatform) {
    // Announced first: when the database hangs on the list, the report says where.
    Report("DISPLAY AddPackages thin total=%u", (UINT64)Read32(Array));
  }

  *HiiHandle = NULL;
  EFI_STATUS Status = gHiiDatabase->NewPackageList(
      gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List), NULL, HiiHandle);
  FreePool(List);
  if (!EFI_ERROR(Status) && *HiiHandle != NULL) {
    AddSplashList(*HiiHandle);
  }
  Report("DISPLAY AddPackages total=%u = %r handle=%s", (UINT64)Read32(Array), Status,
         *HiiHandle != NULL ? "set" : "NULL");
  return Status;
}

static EFI_STATUS EFIAPI DisplayRemovePackages(IMAGE_DISPLAY_PROTOCOL *This,
                                               EFI_HII_HANDLE HiiHandle) {
  EFI_STATUS Status = gHiiDatabase->RemovePackageList(gHiiDatabase, HiiHandle);
  if (!EFI_ERROR(Status)) {
    RemoveSplashList(HiiHandle);
  }
  Report("DISPLAY RemovePackages = %r", Status);
  return Status;
}

// The display's GOP as last found, and its handle (NULL: search on the next
// draw). The search runs whenever a GOP or a text output is installed, so a
// draw normally only checks that the handle still carries that GOP.
static EFI_HANDLE mGopHandle;
static EFI_GRAPHICS_OUTPUT_PROTOCOL *mGop;
static EFI_EVENT mConsoleEvent;
static VOID *mGopRegistration;
static VOID *mTextRegistration;

// The console's own device: a GOP handle that also carries text output and
// a device path, as the driver chooses it.
static EFI_GRAPHICS_OUTPUT_PROTOCOL *SearchDisplayGop(EFI_HANDLE *Handle) {
  EFI_HANDLE *Handles = NULL;
  UINTN Count = 0;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Found = NULL;
  *Handle = NULL;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiGraphicsOutputProtocolGuid, NULL,
                                         &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count && Found == NULL; Index++) {
      VOID *Interface = NULL;
      if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiSimpleTextOutProtocolGuid,
                                        &Interface)) ||
          EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiDevicePathProtocolGuid,
                                        &Interface))) {
        continue;
      }
      if (!EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiGraphicsOutputProtocolGuid,
                                         reinterpret_cast<VOID **>(&Found)))) {
        *Handle = Handles[Index];
      }
    }
    FreePool(Handles);
  }
  return Found;
}

static VOID EFIAPI OnConsoleChange(EFI_EVENT Event, VOID *Context) {
  mGop = SearchDisplayGop(&mGopHandle);
}

EFI_GRAPHICS_OUTPUT_PROTOCOL *FindDisplayGop(VOID) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Found = NULL;
  VOID *TextOut = NULL;
  // Nothing signals an uninstall: the handle must still be what the search
  // would take. (A handle that is gone is refused by the firmware.)
  if (mGop != NULL &&
      !EFI_ERROR(gBS->HandleProtocol(mGopHandle, &gEfiGraphicsOutputProtocolGuid,
                                     reinterpret_cast<VOID **>(&Found))) &&
      Found == mGop &&
      !EFI_ERROR(gBS->HandleProtocol(mGopHandle, &gEfiSimpleTextOutProtocolGuid, &TextOut))) {
    return Found;
  }
  mGop = SearchDisplayGop(&mGopHandle);
  Found = mGop;
  if (Found == NULL) {
    gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, NULL,
                        reinterpret_cast<VOID **>(&Found));
  }
  return Found;
}

// Draws the part of the image that fits on the screen. The drawn size is set to zero first, so
// both callers can report it whatever the outcome; it becomes non-zero only after a successful
// Blt.
static EFI_STATUS BltClipped(const EFI_IMAGE_INPUT *Image, UINTN X, UINTN Y, UINTN *DrawnWidth,
                             UINTN *DrawnHeight) {
  *DrawnWidth = 0;
  *DrawnHeight = 0;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = FindDisplayGop();
  if (Gop == NULL || Gop->Mode == NULL || Gop->Mode->Info == NULL) {
    return EFI_NOT_FOUND;
  }
  if (Image->Bitmap == NULL || Image->Width == 0 || Image->Height == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN ScreenWidth = Gop->Mode->Info->HorizontalResolution;
  UINTN ScreenHeight = Gop->Mode->Info->VerticalResolution;
  // This test must precede the subtractions below, which would wrap if X or Y lay beyond the
  // screen.
  if (X >= ScreenWidth || Y >= ScreenHeight) {
    return EFI_SUCCESS; // wholly off the screen: nothing to draw
  }
  // X and Y are unsigned, so only the right and bottom edges need clipping. A 200x100 image at
  // 700,550 on an 800x600 screen is cut to 100x50.
  UINTN Width = Image->Width < ScreenWidth - X ? Image->Width : ScreenWidth - X;
  UINTN Height = Image->Height < ScreenHeight - Y ? Image->Height : ScreenHeight - Y;
  // The last argument is the row length of the whole image, not of the clipped part. In that
  // example it is 200 * 4 = 800 bytes; using the clipped width would start each row at the wrong
  // pixel.
  EFI_STATUS Status = Gop->Blt(Gop, Image->Bitmap, EfiBltBufferToVideo, 0, 0, X, Y, Width,
                               Height, (UINTN)Image->Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  if (!EFI_ERROR(Status)) {
    *DrawnWidth = Width;
    *DrawnHeight = Height;
  }
  return Status;
}

static EFI_STATUS EFIAPI DisplayDrawImage(IMAGE_DISPLAY_PROTOCOL *This, EFI_IMAGE_INPUT *Image,
                                          UINT32 Flags, UINTN X, UINTN Y) {
  if (Image == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Width;
  UINTN Height;
  EFI_STATUS Status = BltClipped(Image, X, Y, &Width, &Height);
  Report("DISPLAY DrawImage %ux%u flags=0x%x x=%u y=%u = %r drawn=%ux%u", (UINT64)Image->Width,
         (UINT64)Image->Height, (UINT64)Flags, (UINT64)X, (UINT64)Y, Status, (UINT64)Width,
         (UINT64)Height);
  return Status;
}

static EFI_STATUS EFIAPI DisplayDrawImageId(IMAGE_DISPLAY_PROTOCOL *This,
                                            EFI_HII_HANDLE HiiHandle, EFI_IMAGE_ID ImageId,
                                            UINT32 Flags, UINTN X, UINTN Y) {
  // A splash list's image is drawn from the decode its GetImage kept; any
  // other list's is fetched for this draw alone.
  const EFI_IMAGE_INPUT *Kept = NULL;
  BOOLEAN Decoded = TRUE;
  EFI_IMAGE_INPUT Fetched = {};
  EFI_STATUS Status;
  if (IsSplashList(HiiHandle)) {
    Status = GetSplashImage(HiiHandle, ImageId, &Kept, &Decoded);
  } else {
    Status = gHiiImageEx->GetImageEx(gHiiImageEx, HiiHandle, ImageId, &Fetched);
    Kept = &Fetched;
  }
  if (EFI_ERROR(Status)) {
    Report("DISPLAY DrawImageId id=%u flags=0x%x x=%u y=%u = %r (GetImageEx)", (UINT64)ImageId,
           (UINT64)Flags, (UINT64)X, (UINT64)Y, Status);
    return Status;
  }
  UINTN Width;
  UINTN Height;
  Status = BltClipped(Kept, X, Y, &Width, &Height);
  // One line, kept short: a report character costs about a microsecond
  // under emulation, and this runs inside the splash. "kept": drawn from the
  // decode GetImage kept.
  Report("DISPLAY DrawImageId id=%u %ux%u flags=0x%x x=%u y=%u = %r drawn=%ux%u%s",
         (UINT64)ImageId, (UINT64)Kept->Width, (UINT64)Kept->Height, (UINT64)Flags, (UINT64)X,
         (UINT64)Y, Status, (UINT64)Width, (UINT64)Height, Decoded ? "" : " kept");
  if (Fetched.Bitmap != NULL) {
    FreePool(Fetched.Bitmap);
  }
  return Status;
}

// The initialisers are positional and must follow the protocol's member order, in which
// RemovePackages comes before AddPackages.
static IMAGE_DISPLAY_PROTOCOL mImageDisplay = {DisplayRemovePackages, DisplayAddPackages,
                                               DisplayDrawImage, DisplayDrawImageId};

EFI_STATUS InstallImageDisplay(VOID) {
  // Without the notification every draw searches; nothing else changes.
  if (!EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnConsoleChange, NULL,
                                  &mConsoleEvent))) {
    if (EFI_ERROR(gBS->RegisterProtocolNotify(&gEfiGraphicsOutputProtocolGuid, mConsoleEvent,
                                              &mGopRegistration)) ||
        EFI_ERROR(gBS->RegisterProtocolNotify(&gEfiSimpleTextOutProtocolGuid, mConsoleEvent,
                                              &mTextRegistration))) {
      gBS->CloseEvent(mConsoleEvent);
      mConsoleEvent = NULL;
    }
  }
  EFI_STATUS Status = gBS->InstallProtocolInterface(
      &mImageDisplayHandle, &gImageDisplayProtocolGuid, EFI_NATIVE_INTERFACE, &mImageDisplay);
  Report("PLATFORM install ImageDisplay = %r", Status);
  return Status;
}

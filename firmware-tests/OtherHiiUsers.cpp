// Other users of the firmware's HII image support, beside the splash: a JPEG
// decoder the platform already has (platform=jpeg installs a stand-in before
// the GIF decoder), and a component that fetches images of its own package
// list (step otherhii). The splash's image support must leave both as the
// firmware serves them.
#include "Harness.h"

// A package list of another component: image 1 a JPEG-type block of JPEG
// data (start and end markers only), image 2 a 2 x 1 24-bit bitmap.
static const UINT8 mOtherImages[] = {
    // image package header: length 33, type images; image info at 12, no palette
    33, 0, 0, EFI_HII_PACKAGE_IMAGES, 12, 0, 0, 0, 0, 0, 0, 0,
    EFI_HII_IIBT_IMAGE_JPEG, 4, 0, 0, 0, 0xFF, 0xD8, 0xFF, 0xD9,
    EFI_HII_IIBT_IMAGE_24BIT, 2, 0, 1, 0, 0x56, 0x34, 0x12, 0xCC, 0xBB, 0xAA,
    EFI_HII_IIBT_END,
    // END package
    4, 0, 0, EFI_HII_PACKAGE_END};
static const EFI_GUID mOtherListGuid = {
    0x5B1E2E70, 0x6C0B, 0x4D5E, {0x9A, 0x61, 0x3C, 0x1F, 0x0E, 0x77, 0x28, 0x4B}};

static EFI_GUID mStandInNames[1] = {gEfiHiiImageDecoderNameJpegGuid};
static EFI_HANDLE mStandInHandle;

static BOOLEAN IsJpeg(const VOID *Image, UINTN Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Image);
  return Bytes != NULL && Size >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xD8;
}

static EFI_STATUS EFIAPI StandInName(EFI_HII_IMAGE_DECODER_PROTOCOL *This, EFI_GUID **DecoderName,
                                     UINT16 *NumberOfDecoderName) {
  if (DecoderName == NULL || NumberOfDecoderName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *DecoderName = mStandInNames;
  *NumberOfDecoderName = 1;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI StandInInfo(EFI_HII_IMAGE_DECODER_PROTOCOL *This, VOID *Image,
                                     UINTN SizeOfImage,
                                     EFI_HII_IMAGE_DECODER_IMAGE_INFO_HEADER **ImageInfo) {
  Report("JPEG stand-in GetImageInfo size=%u", (UINT64)SizeOfImage);
  return EFI_UNSUPPORTED;
}

// Any JPEG data decodes to the same 2 x 1 picture.
static EFI_STATUS EFIAPI StandInDecode(EFI_HII_IMAGE_DECODER_PROTOCOL *This, VOID *Image,
                                       UINTN ImageRawDataSize, EFI_IMAGE_OUTPUT **Bitmap,
                                       BOOLEAN Transparent) {
  Report("JPEG stand-in Decode size=%u%s", (UINT64)ImageRawDataSize,
         IsJpeg(Image, ImageRawDataSize) ? "" : " (not JPEG)");
  if (Bitmap == NULL || *Bitmap != NULL || !IsJpeg(Image, ImageRawDataSize)) {
    return EFI_UNSUPPORTED;
  }
  EFI_IMAGE_OUTPUT *Output =
      static_cast<EFI_IMAGE_OUTPUT *>(AllocateZeroPool(sizeof(EFI_IMAGE_OUTPUT)));
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
      AllocateZeroPool(2 * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (Output == NULL || Pixels == NULL) {
    FreePool(Output);
    FreePool(Pixels);
    return EFI_OUT_OF_RESOURCES;
  }
  Pixels[0].Red = 0x4A;
  Pixels[1].Red = 0x4A;
  Output->Width = 2;
  Output->Height = 1;
  Output->Image.Bitmap = Pixels;
  *Bitmap = Output;
  return EFI_SUCCESS;
}

static EFI_HII_IMAGE_DECODER_PROTOCOL mStandIn = {StandInName, StandInInfo, StandInDecode};

VOID InstallStandInJpegDecoder(VOID) {
  EFI_STATUS Status = gBS->InstallProtocolInterface(
      &mStandInHandle, &gEfiHiiImageDecoderProtocolGuid, EFI_NATIVE_INTERFACE, &mStandIn);
  Report("JPEG stand-in install = %r", Status);
}

static VOID ReportImage(const char *Call, EFI_IMAGE_ID Id, EFI_STATUS Status,
                        EFI_IMAGE_INPUT *Image) {
  if (EFI_ERROR(Status) || Image->Bitmap == NULL) {
    Report("OTHER %s id=%u = %r", Call, (UINT64)Id, Status);
    return;
  }
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *First = Image->Bitmap;
  Report("OTHER %s id=%u = %r %ux%u first=%x,%x,%x", Call, (UINT64)Id, Status,
         (UINT64)Image->Width, (UINT64)Image->Height, (UINT64)First->Red, (UINT64)First->Green,
         (UINT64)First->Blue);
  FreePool(Image->Bitmap);
  Image->Bitmap = NULL;
}

VOID StepOtherHiiUser(VOID) {
  EFI_HII_IMAGE_PROTOCOL *HiiImage = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiHiiImageProtocolGuid, NULL,
                                          reinterpret_cast<VOID **>(&HiiImage));
  if (EFI_ERROR(Status) || HiiImage == NULL) {
    Report("OTHER no HII image protocol (%r)", Status);
    return;
  }
  UINT8 List[sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(mOtherImages)];
  EFI_HII_PACKAGE_LIST_HEADER *Header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List);
  Header->PackageListGuid = mOtherListGuid;
  Header->PackageLength = sizeof(List);
  CopyMem(List + sizeof(EFI_HII_PACKAGE_LIST_HEADER), mOtherImages, sizeof(mOtherImages));
  EFI_HII_HANDLE Handle = NULL;
  Status = gHiiDatabase->NewPackageList(gHiiDatabase, Header, NULL, &Handle);
  Report("OTHER NewPackageList = %r", Status);
  if (EFI_ERROR(Status)) {
    return;
  }
  for (EFI_IMAGE_ID Id = 1; Id <= 2; Id++) {
    EFI_IMAGE_INPUT Image = {};
    ReportImage("GetImage", Id, HiiImage->GetImage(HiiImage, Handle, Id, &Image), &Image);
  }
  EFI_IMAGE_INPUT Image = {};
  ReportImage("GetImageEx", 1, gHiiImageEx->GetImageEx(gHiiImageEx, Handle, 1, &Image), &Image);
  Report("OTHER RemovePackageList = %r", gHiiDatabase->RemovePackageList(gHiiDatabase, Handle));
}

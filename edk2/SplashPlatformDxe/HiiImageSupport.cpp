// The platform's HII image support for GIF payloads in JPEG-type blocks.
// OVMF's HII database hands such blocks to the image decoder registered under
// the JPEG decoder name, but only through the Image Ex protocol; its plain
// GetImage serves bitmap blocks alone. So the decoder is registered here and
// the GetImage member of OVMF's image protocol is pointed at GetImageEx.
#include "SplashPlatform.h"

// Makes GIF images readable through the firmware's ordinary HII image calls.
// InstallHiiImageSupport locates the three HII protocols, publishes mGifDecoder and finally swaps
// in ForwardGetImage, which sends each request through gHiiImageEx. GifGetImageInfo and
// GifDecodeImage both use FindGif to find the GIF data before they pass it to the GIF reader. The
// two global pointers are shared with the image-display code, whose handlers use them unchecked,
// so InstallHiiImageSupport must succeed before those handlers run.
EFI_HII_IMAGE_EX_PROTOCOL *gHiiImageEx;
EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;

static EFI_HII_IMAGE_PROTOCOL *mHiiImage;
// GifGetDecoderName gives out a pointer to this array, so it has to be static; the caller must not
// free it.
static EFI_GUID mDecoderNames[1] = {gEfiHiiImageDecoderNameJpegGuid};
static EFI_HANDLE mDecoderHandle;
static BOOLEAN mInputFormReported;

// The database may pass the payload alone or the whole block; both are
// accepted so that the decoder does not depend on that choice.
static BOOLEAN FindGif(VOID *Image, UINTN Size, const UINT8 **Gif, UINTN *GifSize) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Image);
  if (Bytes == NULL) {
    return FALSE;
  }
  if (!mInputFormReported) {
    mInputFormReported = TRUE;
    Report("DECODER first input: %s, %u bytes",
           Size >= 1 && Bytes[0] == 'G' ? "the payload" : "not a GIF signature", (UINT64)Size);
  }
  // Six bytes hold the GIF signature and its version, such as GIF89a, but only the first three are
  // compared.
  if (Size >= 6 && Bytes[0] == 'G' && Bytes[1] == 'I' && Bytes[2] == 'F') {
    *Gif = Bytes;
    *GifSize = Size;
    return TRUE;
  }
  // Eleven bytes are the 5-byte block header (type, then a little-endian length) plus the six of a
  // GIF signature. Length bytes 2C 01 00 00 give 300, so Size must be at least 305. The minimum of
  // 11 also keeps Size - 5 from wrapping.
  if (Size >= 11 && Bytes[0] == EFI_HII_IIBT_IMAGE_JPEG && Bytes[5] == 'G') {
    UINT32 Payload = (UINT32)Bytes[1] | ((UINT32)Bytes[2] << 8) | ((UINT32)Bytes[3] << 16) |
                     ((UINT32)Bytes[4] << 24);
    if (Payload <= Size - 5) {
      *Gif = Bytes + 5;
      *GifSize = Payload;
      return TRUE;
    }
  }
  return FALSE;
}

static EFI_STATUS EFIAPI GifGetDecoderName(EFI_HII_IMAGE_DECODER_PROTOCOL *This,
                                           EFI_GUID **DecoderName,
                                           UINT16 *NumberOfDecoderName) {
  if (DecoderName == NULL || NumberOfDecoderName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *DecoderName = mDecoderNames;
  *NumberOfDecoderName = 1;
  return EFI_SUCCESS;
}

// Reads only the dimensions and decodes no pixels. The record is pool memory that passes to the
// caller, and *ImageInfo is written only on success.
static EFI_STATUS EFIAPI GifGetImageInfo(EFI_HII_IMAGE_DECODER_PROTOCOL *This, VOID *Image,
                                         UINTN SizeOfImage,
                                         EFI_HII_IMAGE_DECODER_IMAGE_INFO_HEADER **ImageInfo) {
  if (ImageInfo == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Gif;
  UINTN GifSize;
  if (!FindGif(Image, SizeOfImage, &Gif, &GifSize)) {
    Report("DECODER GetImageInfo size=%u refused: not a GIF", (UINT64)SizeOfImage);
    return EFI_UNSUPPORTED;
  }
  UINT16 Width = 0;
  UINT16 Height = 0;
  const char *Reason = "";
  EFI_STATUS Status = GifReadSize(Gif, GifSize, &Width, &Height, &Reason);
  if (EFI_ERROR(Status)) {
    Report("DECODER GetImageInfo refused: %s", Reason);
    return Status;
  }
  EFI_HII_IMAGE_DECODER_IMAGE_INFO_HEADER *Info =
      static_cast<EFI_HII_IMAGE_DECODER_IMAGE_INFO_HEADER *>(
          AllocateZeroPool(sizeof(EFI_HII_IMAGE_DECODER_IMAGE_INFO_HEADER)));
  if (Info == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // This must be the name the decoder is registered under in mDecoderNames, not one of its own for
  // GIF.
  Info->DecoderName = gEfiHiiImageDecoderNameJpegGuid;
  Info->ImageInfoSize = sizeof(EFI_HII_IMAGE_DECODER_IMAGE_INFO_HEADER);
  Info->ImageWidth = Width;
  Info->ImageHeight = Height;
  Info->ColorType = EFI_HII_IMAGE_DECODER_COLOR_TYPE_RGB;
  Info->ColorDepthInBits = 24;
  *ImageInfo = Info;
  return EFI_SUCCESS;
}

// Serves two ownership cases, chosen by *Bitmap, which the caller must therefore initialise. NULL
// means a new record is allocated and takes over the decoded pixels; otherwise the pixels are
// copied into the caller's buffer and the decoded ones are freed. Decoding comes first because the
// fit test needs the dimensions.
static EFI_STATUS EFIAPI GifDecodeImage(EFI_HII_IMAGE_DECODER_PROTOCOL *This, VOID *Image,
                                        UINTN ImageRawDataSize, EFI_IMAGE_OUTPUT **Bitmap,
                                        BOOLEAN Transparent) {
  if (Bitmap == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Gif;
  UINTN GifSize;
  if (!FindGif(Image, ImageRawDataSize, &Gif, &GifSize)) {
    Report("DECODER Decode size=%u refused: not a GIF", (UINT64)ImageRawDataSize);
    return EFI_UNSUPPORTED;
  }
  UINT16 Width = 0;
  UINT16 Height = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = NULL;
  const char *Reason = "";
  EFI_STATUS Status = GifDecode(Gif, GifSize, &Width, &Height, &Pixels, &Reason);
  if (EFI_ERROR(Status)) {
    Report("DECODER Decode size=%u = %r: %s", (UINT64)GifSize, Status, Reason);
    return Status;
  }

  if (*Bitmap != NULL) {
    // A record supplied by the caller is filled only when its bitmap fits.
    EFI_IMAGE_OUTPUT *Output = *Bitmap;
    // The fit is judged by pixel count, not by each side: a 100x50 record accepts a 50x100 image,
    // since both hold 5000 pixels. The casts make the products UINTN, as 65535 x 65535 would
    // overflow an int.
    if (Output->Image.Bitmap == NULL ||
        (UINTN)Output->Width * Output->Height < (UINTN)Width * Height) {
      FreePool(Pixels);
      Report("DECODER Decode caller record too small");
      return EFI_BUFFER_TOO_SMALL;
    }
    CopyMem(Output->Image.Bitmap, Pixels, (UINTN)Width * Height * sizeof(*Pixels));
    FreePool(Pixels);
    Output->Width = Width;
    Output->Height = Height;
  } else {
    EFI_IMAGE_OUTPUT *Output =
        static_cast<EFI_IMAGE_OUTPUT *>(AllocateZeroPool(sizeof(EFI_IMAGE_OUTPUT)));
    if (Output == NULL) {
      // The pixels have no owner yet, so they would leak if this path did not free them. *Bitmap
      // stays NULL.
      FreePool(Pixels);
      return EFI_OUT_OF_RESOURCES;
    }
    Output->Width = Width;
    Output->Height = Height;
    // Ownership moves to the record here, which is why this branch does not free Pixels.
    Output->Image.Bitmap = Pixels;
    *Bitmap = Output;
  }
  Report("DECODER Decode size=%u = EFI_SUCCESS %ux%u", (UINT64)GifSize, (UINT64)Width,
         (UINT64)Height);
  return EFI_SUCCESS;
}

static EFI_HII_IMAGE_DECODER_PROTOCOL mGifDecoder = {GifGetDecoderName, GifGetImageInfo,
                                                     GifDecodeImage};

static EFI_STATUS EFIAPI ForwardGetImage(const EFI_HII_IMAGE_PROTOCOL *This,
                                         EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                                         EFI_IMAGE_INPUT *Image) {
  EFI_STATUS Status = gHiiImageEx->GetImageEx(gHiiImageEx, PackageList, ImageId, Image);
  // The dimensions may be read only after a successful call with a record to look at.
  if (EFI_ERROR(Status) || Image == NULL) {
    Report("HII GetImage id=%u = %r", (UINT64)ImageId, Status);
  } else {
    Report("HII GetImage id=%u = %r %ux%u flags=0x%x", (UINT64)ImageId, Status,
           (UINT64)Image->Width, (UINT64)Image->Height, (UINT64)Image->Flags);
  }
  return Status;
}

EFI_STATUS InstallHiiImageSupport(VOID) {
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, NULL,
                                          reinterpret_cast<VOID **>(&gHiiDatabase));
  Report("PLATFORM locate HiiDatabase = %r", Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->LocateProtocol(&gEfiHiiImageExProtocolGuid, NULL,
                               reinterpret_cast<VOID **>(&gHiiImageEx));
  Report("PLATFORM locate HiiImageEx = %r", Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->LocateProtocol(&gEfiHiiImageProtocolGuid, NULL,
                               reinterpret_cast<VOID **>(&mHiiImage));
  Report("PLATFORM locate HiiImage = %r", Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // mDecoderHandle is still NULL, so the firmware creates a new handle for the decoder. It keeps a
  // pointer to mGifDecoder, which therefore has static storage.
  Status = gBS->InstallProtocolInterface(&mDecoderHandle, &gEfiHiiImageDecoderProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &mGifDecoder);
  Report("PLATFORM install GIF decoder = %r", Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Done last, so that any earlier failure leaves the firmware's own GetImage in place. From here
  // on a firmware structure points into this image, which must stay loaded.
  mHiiImage->GetImage = ForwardGetImage;
  Report("PLATFORM HiiImage.GetImage forwarded to GetImageEx");
  return EFI_SUCCESS;
}

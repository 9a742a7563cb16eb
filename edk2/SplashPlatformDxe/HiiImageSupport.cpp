// The platform's HII image support for GIF payloads in JPEG-type blocks.
// OVMF's HII database hands such blocks to the first image decoder that names
// the JPEG decoder GUID, but only through the Image Ex protocol; its plain
// GetImage serves bitmap blocks alone. So the GIF decoder is put first under
// that name (taking the place of a JPEG decoder already there, to which it
// passes everything that is not a GIF), and GetImage of OVMF's image protocol
// is routed through the Image Ex protocol for the splash's own package lists
// only: every other list gets the firmware's own GetImage, unchanged.
//
// The image of a splash list last fetched is kept decoded, so that the
// driver's GetImage and the DrawImageId that follows cost one decode; it is
// dropped when its list is removed and at ready-to-boot, when the splash is
// over.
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
static EFI_HII_GET_IMAGE mFirmwareGetImage;
static EFI_GUID mDecoderNames[1] = {gEfiHiiImageDecoderNameJpegGuid};
static EFI_HANDLE mDecoderHandle;
// The JPEG decoder whose place the GIF decoder took, or NULL.
static EFI_HII_IMAGE_DECODER_PROTOCOL *mNextDecoder;

// The package lists registered through the image display (the splash's).
#define MAX_SPLASH_LISTS 8
static EFI_HII_HANDLE mSplashLists[MAX_SPLASH_LISTS];

// One decoded image of a splash list (mCached.Bitmap NULL: none).
static EFI_HII_HANDLE mCachedList;
static EFI_IMAGE_ID mCachedId;
static EFI_IMAGE_INPUT mCached;
static EFI_EVENT mReadyToBootEvent;

// GetImage's caller gets its own bitmap. When GetImage has the image decoded
// (mCopyWanted TRUE around that request), the decoder writes that bitmap in
// the same pass as the one the platform keeps, and leaves it here.
static BOOLEAN mCopyWanted;
static EFI_GRAPHICS_OUTPUT_BLT_PIXEL *mDecodedCopy;
static UINTN mDecodedCopyPixels;

// The database may pass the payload alone or the whole block; both are
// accepted so that the decoder does not depend on that choice.
static BOOLEAN FindGif(VOID *Image, UINTN Size, const UINT8 **Gif, UINTN *GifSize) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Image);
  if (Bytes == NULL) {
    return FALSE;
  }
  if (Size >= 6 && Bytes[0] == 'G' && Bytes[1] == 'I' && Bytes[2] == 'F') {
    *Gif = Bytes;
    *GifSize = Size;
    return TRUE;
  }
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
  // In another decoder's place its names stand: it may serve more than JPEG.
  if (mNextDecoder != NULL) {
    return mNextDecoder->GetImageDecoderName(mNextDecoder, DecoderName, NumberOfDecoderName);
  }
  *DecoderName = mDecoderNames;
  *NumberOfDecoderName = 1;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI GifGetImageInfo(EFI_HII_IMAGE_DECODER_PROTOCOL *This, VOID *Image,
                                         UINTN SizeOfImage,
                                         EFI_HII_IMAGE_DECODER_IMAGE_INFO_HEADER **ImageInfo) {
  if (ImageInfo == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Gif;
  UINTN GifSize;
  if (!FindGif(Image, SizeOfImage, &Gif, &GifSize)) {
    if (mNextDecoder != NULL) {
      Report("DECODER GetImageInfo size=%u: not a GIF, passed on", (UINT64)SizeOfImage);
      return mNextDecoder->GetImageInfo(mNextDecoder, Image, SizeOfImage, ImageInfo);
    }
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
  Info->DecoderName = gEfiHiiImageDecoderNameJpegGuid;
  Info->ImageInfoSize = sizeof(EFI_HII_IMAGE_DECODER_IMAGE_INFO_HEADER);
  Info->ImageWidth = Width;
  Info->ImageHeight = Height;
  Info->ColorType = EFI_HII_IMAGE_DECODER_COLOR_TYPE_RGB;
  Info->ColorDepthInBits = 24;
  *ImageInfo = Info;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI GifDecodeImage(EFI_HII_IMAGE_DECODER_PROTOCOL *This, VOID *Image,
                                        UINTN ImageRawDataSize, EFI_IMAGE_OUTPUT **Bitmap,
                                        BOOLEAN Transparent) {
  if (Bitmap == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Gif;
  UINTN GifSize;
  if (!FindGif(Image, ImageRawDataSize, &Gif, &GifSize)) {
    if (mNextDecoder != NULL) {
      EFI_STATUS Passed =
          mNextDecoder->Decode(mNextDecoder, Image, ImageRawDataSize, Bitmap, Transparent);
      Report("DECODER Decode size=%u: not a GIF, passed on = %r", (UINT64)ImageRawDataSize,
             Passed);
      return Passed;
    }
    Report("DECODER Decode size=%u refused: not a GIF", (UINT64)ImageRawDataSize);
    return EFI_UNSUPPORTED;
  }
  UINT16 Width = 0;
  UINT16 Height = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = NULL;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Copy = NULL;
  const char *Reason = "";
  EFI_STATUS Status;
  if (mCopyWanted && *Bitmap == NULL) {
    // One copy per request.
    mCopyWanted = FALSE;
    Status = GifDecodeWithCopy(Gif, GifSize, &Width, &Height, &Pixels, &Copy, &Reason);
    if (!EFI_ERROR(Status)) {
      FreePool(mDecodedCopy);
      mDecodedCopy = Copy;
      mDecodedCopyPixels = (UINTN)Width * Height;
    }
  } else {
    Status = GifDecode(Gif, GifSize, &Width, &Height, &Pixels, &Reason);
  }
  if (EFI_ERROR(Status)) {
    Report("DECODER Decode size=%u = %r: %s", (UINT64)GifSize, Status, Reason);
    return Status;
  }

  if (*Bitmap != NULL) {
    // A record supplied by the caller is filled only when its bitmap fits.
    EFI_IMAGE_OUTPUT *Output = *Bitmap;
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
      FreePool(Pixels);
      return EFI_OUT_OF_RESOURCES;
    }
    Output->Width = Width;
    Output->Height = Height;
    Output->Image.Bitmap = Pixels;
    *Bitmap = Output;
  }
  Report("DECODER Decode size=%u = EFI_SUCCESS %ux%u", (UINT64)GifSize, (UINT64)Width,
         (UINT64)Height);
  return EFI_SUCCESS;
}

static EFI_HII_IMAGE_DECODER_PROTOCOL mGifDecoder = {GifGetDecoderName, GifGetImageInfo,
                                                     GifDecodeImage};

BOOLEAN IsSplashList(EFI_HII_HANDLE List) {
  for (UINTN Index = 0; Index < MAX_SPLASH_LISTS; Index++) {
    if (List != NULL && mSplashLists[Index] == List) {
      return TRUE;
    }
  }
  return FALSE;
}

static VOID DropCachedImage(VOID) {
  if (mCached.Bitmap != NULL) {
    FreePool(mCached.Bitmap);
  }
  mCached = EFI_IMAGE_INPUT{};
  mCachedList = NULL;
  mCachedId = 0;
}

VOID AddSplashList(EFI_HII_HANDLE List) {
  for (UINTN Index = 0; Index < MAX_SPLASH_LISTS; Index++) {
    if (mSplashLists[Index] == NULL) {
      mSplashLists[Index] = List;
      return;
    }
  }
  // Past the table's end the list is served like any other: GetImage then
  // refuses its GIF blocks, as the firmware does.
  Report("PLATFORM splash list table full");
}

VOID RemoveSplashList(EFI_HII_HANDLE List) {
  for (UINTN Index = 0; Index < MAX_SPLASH_LISTS; Index++) {
    if (mSplashLists[Index] == List) {
      mSplashLists[Index] = NULL;
    }
  }
  if (mCachedList == List) {
    DropCachedImage();
  }
}

EFI_STATUS GetSplashImage(EFI_HII_HANDLE List, EFI_IMAGE_ID ImageId, const EFI_IMAGE_INPUT **Image,
                          BOOLEAN *Decoded) {
  *Image = NULL;
  *Decoded = FALSE;
  if (!IsSplashList(List)) {
    return EFI_NOT_FOUND;
  }
  if (mCached.Bitmap != NULL && mCachedList == List && mCachedId == ImageId) {
    *Image = &mCached;
    return EFI_SUCCESS;
  }
  EFI_IMAGE_INPUT Fresh = {};
  EFI_STATUS Status = gHiiImageEx->GetImageEx(gHiiImageEx, List, ImageId, &Fresh);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Fresh.Bitmap == NULL) {
    return EFI_NOT_FOUND;
  }
  // Bounded to one image: the one fetched last.
  DropCachedImage();
  mCached = Fresh;
  mCachedList = List;
  mCachedId = ImageId;
  *Image = &mCached;
  *Decoded = TRUE;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI RoutedGetImage(const EFI_HII_IMAGE_PROTOCOL *This,
                                        EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                                        EFI_IMAGE_INPUT *Image) {
  if (!IsSplashList(PackageList) || Image == NULL || ImageId == 0) {
    return mFirmwareGetImage(This, PackageList, ImageId, Image);
  }
  const EFI_IMAGE_INPUT *Kept = NULL;
  BOOLEAN Decoded = FALSE;
  mCopyWanted = TRUE;
  EFI_STATUS Status = GetSplashImage(PackageList, ImageId, &Kept, &Decoded);
  mCopyWanted = FALSE;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap = mDecodedCopy;
  UINTN CopyPixels = mDecodedCopyPixels;
  mDecodedCopy = NULL;
  mDecodedCopyPixels = 0;
  if (EFI_ERROR(Status)) {
    FreePool(Bitmap);
    Report("HII GetImage id=%u = %r", (UINT64)ImageId, Status);
    return Status;
  }
  // The caller owns what it gets, as from the firmware's GetImage: the
  // decoder's second bitmap when this request decoded the image, else a copy
  // of the kept one.
  UINTN Pixels = (UINTN)Kept->Width * Kept->Height;
  if (Bitmap != NULL && (!Decoded || CopyPixels != Pixels)) {
    FreePool(Bitmap);
    Bitmap = NULL;
  }
  if (Bitmap == NULL) {
    Bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
        AllocateUncleared(Pixels * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
    if (Bitmap == NULL) {
      Report("HII GetImage id=%u = EFI_OUT_OF_RESOURCES", (UINT64)ImageId);
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(Bitmap, Kept->Bitmap, Pixels * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  }
  Image->Flags = Kept->Flags;
  Image->Width = Kept->Width;
  Image->Height = Kept->Height;
  Image->Bitmap = Bitmap;
  Report("HII GetImage id=%u = %r %ux%u flags=0x%x (%s)", (UINT64)ImageId, Status,
         (UINT64)Image->Width, (UINT64)Image->Height, (UINT64)Image->Flags,
         Decoded ? "decoded" : "kept");
  return Status;
}

static VOID EFIAPI OnReadyToBootDropImage(EFI_EVENT Event, VOID *Context) {
  if (mCached.Bitmap != NULL) {
    Report("PLATFORM ready-to-boot: decoded image released");
  }
  DropCachedImage();
}

// The first decoder that names the JPEG decoder GUID, and its handle.
static EFI_HII_IMAGE_DECODER_PROTOCOL *FindJpegDecoder(EFI_HANDLE *Handle) {
  EFI_HANDLE *Handles = NULL;
  UINTN Count = 0;
  EFI_HII_IMAGE_DECODER_PROTOCOL *Found = NULL;
  *Handle = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiHiiImageDecoderProtocolGuid, NULL, &Count,
                                        &Handles))) {
    return NULL;
  }
  for (UINTN Index = 0; Index < Count && Found == NULL; Index++) {
    EFI_HII_IMAGE_DECODER_PROTOCOL *Decoder = NULL;
    EFI_GUID *Names = NULL;
    UINT16 NameCount = 0;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiHiiImageDecoderProtocolGuid,
                                      reinterpret_cast<VOID **>(&Decoder))) ||
        Decoder == NULL || Decoder == &mGifDecoder ||
        EFI_ERROR(Decoder->GetImageDecoderName(Decoder, &Names, &NameCount)) || Names == NULL) {
      continue;
    }
    for (UINT16 Name = 0; Name < NameCount; Name++) {
      if (EfiGuidEqual(&Names[Name], &gEfiHiiImageDecoderNameJpegGuid)) {
        Found = Decoder;
        *Handle = Handles[Index];
        break;
      }
    }
  }
  FreePool(Handles);
  return Found;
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
  Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReadyToBootDropImage, NULL,
                              &gEfiEventReadyToBootGuid, &mReadyToBootEvent);
  if (EFI_ERROR(Status)) {
    Report("PLATFORM ready-to-boot event = %r", Status);
    return Status;
  }

  // The database asks the first decoder that names JPEG, and a new instance
  // would come after one already there: so ours takes that one's place on its
  // handle and passes it whatever is not a GIF.
  EFI_HANDLE JpegHandle = NULL;
  EFI_HII_IMAGE_DECODER_PROTOCOL *Jpeg = FindJpegDecoder(&JpegHandle);
  Status = EFI_NOT_FOUND;
  if (Jpeg != NULL) {
    mNextDecoder = Jpeg;
    Status = gBS->ReinstallProtocolInterface(JpegHandle, &gEfiHiiImageDecoderProtocolGuid, Jpeg,
                                             &mGifDecoder);
    Report("PLATFORM GIF decoder in front of the JPEG decoder = %r", Status);
    if (EFI_ERROR(Status)) {
      mNextDecoder = NULL;
    } else {
      mDecoderHandle = JpegHandle;
    }
  }
  if (EFI_ERROR(Status)) {
    Status = gBS->InstallProtocolInterface(&mDecoderHandle, &gEfiHiiImageDecoderProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &mGifDecoder);
    Report("PLATFORM install GIF decoder = %r", Status);
  }
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(mReadyToBootEvent);
    mReadyToBootEvent = NULL;
    return Status;
  }
  mFirmwareGetImage = mHiiImage->GetImage;
  mHiiImage->GetImage = RoutedGetImage;
  Report("PLATFORM HiiImage.GetImage routes the splash's lists to GetImageEx");
  return EFI_SUCCESS;
}

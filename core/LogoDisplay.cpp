// Logo display: the launch protocol's ShowSplash and the work of the splash.
#include "SplashDxe.h"

// Widest screens first; the last row matches every screen.
const LOGO_SCALE_ENTRY mLogoScaleTable[LOGO_SCALE_ROWS] = {
    {3840, 5}, {2560, 4}, {1920, 3}, {1600, 2}, {0, 1}};

#define LOGO_DRAW_FLAGS 9

EFI_STATUS EFIAPI ShowSplash(SPLASH_LAUNCH_PROTOCOL *This) {
  if (mBootMode == BOOT_ON_FLASH_UPDATE) {
    SetTextMode80x25();
    return EFI_SUCCESS;
  }
  return DisplayLogo();
}

// Top of the prompt: a little below the screen's middle, following the text
// console's rows so that it sits where a console line would be.
static UINTN PromptTop(UINT64 VRes, UINTN Rows) {
  UINT64 Y = VRes * 35 / 100 + (Rows / 2) * TEXT_CELL_HEIGHT;
  if (VRes >= TEXT_CELL_HEIGHT && Y > VRes - TEXT_CELL_HEIGHT) {
    Y = VRes - TEXT_CELL_HEIGHT;
  }
  return Y;
}

EFI_STATUS DisplayLogo(VOID) {
  EFI_STATUS Status;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  UINT64 HRes;
  UINT64 VRes;
  UINT64 HalfHeightLimit;
  EFI_IMAGE_ID ImageId;
  UINTN Columns;
  UINTN Rows;
  UINTN PromptWidth;
  UINTN X;
  UINTN Y;

  mSplashControlProtocol.PrepareConsole = PrepareConsole;
  mSplashControlProtocol.ShowMessage = ShowMessage;
  mSplashControlProtocol.ClearPrompt = ClearPrompt;
  mSplashControlProtocol.GetLogoImage = GetLogoImage;

  Status = gBootServices->InstallProtocolInterface(&mImageHandle, &gSplashControlProtocolGuid,
                                                   EFI_NATIVE_INTERFACE,
                                                   &mSplashControlProtocol);
  if (EFI_ERROR(Status)) {
    return EFI_UNSUPPORTED;
  }

  ConOut = gSystemTable->ConOut;
  if (mSavedConsoleMode == -1) {
    mSavedConsoleMode = ConOut->Mode->Mode;
  }

  // A GOP that cannot describe its mode places nothing: as good as none.
  Status = FindConsoleGop(&Gop);
  if (EFI_ERROR(Status) || Gop->Mode == nullptr || Gop->Mode->Info == nullptr) {
    return EFI_UNSUPPORTED;
  }

  InitPromptFont(Gop);

  HRes = Gop->Mode->Info->HorizontalResolution;
  VRes = Gop->Mode->Info->VerticalResolution;

  ImageId = 1;
  if (!mCustomLogo) {
    for (UINTN Row = 0; Row < LOGO_SCALE_ROWS; Row++) {
      if (mLogoScaleTable[Row].MinHorizontalResolution <= HRes) {
        ImageId = mLogoScaleTable[Row].ImageId;
        break;
      }
    }
  }

  // A console that cannot report its mode gets as many rows as fit the screen.
  Columns = 0;
  Rows = 0;
  Status = ConOut->QueryMode(ConOut, static_cast<UINTN>(static_cast<INTN>(ConOut->Mode->Mode)),
                             &Columns, &Rows);
  if (EFI_ERROR(Status)) {
    Rows = VRes / TEXT_CELL_HEIGHT;
  }

  // A prompt wider than the screen starts at its left edge.
  PromptWidth = MeasureText(mPromptString);
  mPromptX = PromptWidth <= HRes ? (HRes - PromptWidth) / 2 : 0;
  mPromptY = PromptTop(VRes, Rows);

  if (mLogoHiiHandle == nullptr) {
    return EFI_SUCCESS;
  }

  mLogoImage = static_cast<EFI_IMAGE_INPUT *>(AllocateZeroPool(sizeof(EFI_IMAGE_INPUT)));
  if (mLogoImage == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  Status = mHiiImage->GetImage(mHiiImage, mLogoHiiHandle, ImageId, mLogoImage);
  if (EFI_ERROR(Status)) {
    gBootServices->FreePool(mLogoImage);
    mLogoImage = nullptr;
    return Status;
  }

  // An image that does not fit on an axis is placed at 0 on that axis rather
  // than at a wrapped-around coordinate.
  X = mLogoImage->Width <= HRes ? (HRes - mLogoImage->Width) / 2 : 0;
  HalfHeightLimit = VRes * 382 / 1000;
  Y = static_cast<UINT64>(mLogoImage->Height / 2) <= HalfHeightLimit
          ? static_cast<UINTN>(static_cast<UINT32>(HalfHeightLimit) - mLogoImage->Height / 2)
          : 0;

  Status = mImageDisplay->DrawImageId(mImageDisplay, mLogoHiiHandle, ImageId, LOGO_DRAW_FLAGS, X,
                                      Y);
  if (!EFI_ERROR(Status)) {
    HandOverBootLogo(X, Y, HRes, VRes);
  }
  return Status;
}

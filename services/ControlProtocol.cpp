// SPLASH_CONTROL_PROTOCOL: what other firmware components may do with the
// splash while it is on the screen.
#include "../core/SplashDxe.h"

EFI_STATUS EFIAPI PrepareConsole(SPLASH_CONTROL_PROTOCOL *This) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gSystemTable->ConOut;

  // Either way the console clears the screen, logo and all.
  WithdrawBootLogo();
  ConOut->SetAttribute(ConOut, PROMPT_DRAW_ATTRIBUTE);
  if (!mGraphicsMode) {
    SetTextMode80x25();
  } else {
    // Before the mode is captured this asks for mode -1, which the console
    // refuses; the cursor is hidden all the same.
    ConOut->SetMode(ConOut, static_cast<UINTN>(static_cast<INTN>(mSavedConsoleMode)));
    ConOut->EnableCursor(ConOut, FALSE);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ShowMessage(SPLASH_CONTROL_PROTOCOL *This, CHAR16 *Message) {
  if (Message != nullptr) {
    DrawMessage(Message);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ClearPrompt(SPLASH_CONTROL_PROTOCOL *This) {
  // Where DrawMessage would put a prompt-wide message.
  EraseMessage(mPromptString);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetLogoImage(SPLASH_CONTROL_PROTOCOL *This, EFI_IMAGE_INPUT **Image) {
  if (Image == nullptr) {
    return EFI_UNSUPPORTED;
  }
  *Image = nullptr;
  if (mLogoHiiHandle == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (mLogoImage == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (mBlockLogoImage) {
    return EFI_UNSUPPORTED;
  }
  *Image = mLogoImage;
  return EFI_SUCCESS;
}

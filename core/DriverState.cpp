// The driver's shared state, with the values it holds when the image is
// loaded. Only constant initialisers: the firmware build runs no constructors.
#include "SplashDxe.h"

// Defines the globals through which start-up, logo and prompt code pass on their results.
// _ModuleEntryPoint sets the table pointers before InitializeSplash calls through them.
EFI_SYSTEM_TABLE *gSystemTable = nullptr;
EFI_BOOT_SERVICES *gBootServices = nullptr;
EFI_RUNTIME_SERVICES *gRuntimeServices = nullptr;
VOID *mHobList = nullptr;

EFI_HANDLE mImageHandle = nullptr;
EFI_BOOT_MODE mBootMode = 0;
// Stands unless ReadLogoPolicy gets at least 5 bytes of policy.
BOOLEAN mBlockLogoImage = FALSE;
BOOLEAN mGraphicsMode = FALSE;
IMAGE_DISPLAY_PROTOCOL *mImageDisplay = nullptr;
EFI_HII_IMAGE_PROTOCOL *mHiiImage = nullptr;
EFI_HII_HANDLE mLogoHiiHandle = nullptr;
BOOLEAN mCustomLogo = TRUE;
INT32 mSavedConsoleMode = -1;
EFI_IMAGE_INPUT *mLogoImage = nullptr;
UINTN mPromptX = 0;
UINTN mPromptY = 0;
// 0 already selects a font, so the start value lies outside the valid indexes.
INTN mFontIndex = -1;
EFI_GRAPHICS_OUTPUT_PROTOCOL *mGop = nullptr;
UINTN mConsoleColumns = 0;
UINTN mConsoleRows = 0;
UINT32 mCellWidth = 0;
UINT32 mCellHeight = 0;
const UINT8 *mGlyphWidths = nullptr;
UINT8 *mGlyphPixels = nullptr;
UINTN mPenX = 0;
UINTN mPenY = 0;
SPLASH_CONTROL_PROTOCOL mSplashControlProtocol = {nullptr, nullptr, nullptr, nullptr};
SPLASH_LAUNCH_PROTOCOL mSplashLaunchProtocol = {16, ShowSplash};

// A text longer than PROMPT_LENGTH does not compile; a shorter one does, padded with zeros.
const CHAR16 mPromptString[PROMPT_LENGTH + 1] = u"To interrupt normal startup, press Enter";
static_assert(sizeof(mPromptString) == (PROMPT_LENGTH + 1) * sizeof(CHAR16), "40 characters");

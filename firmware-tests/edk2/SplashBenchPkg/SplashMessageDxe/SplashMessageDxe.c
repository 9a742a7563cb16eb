/** @file
  SplashMessageDxe: a C consumer of SplashPkg's control protocol, built by
  EDK II from the package's headers. It registers for the control protocol,
  and once SplashDxe installs it, joins the prompt event group so that it
  shows the bench's message right after SplashDxe drew the prompt.
**/

#include <Uefi.h>

#include <Guid/SplashLogoPackageList.h>
#include <Guid/SplashPromptEvent.h>
#include <Guid/SplashVariables.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/QemuFwCfgLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/SplashControl.h>
#include <Protocol/SplashImageDisplay.h>
#include <Protocol/SplashLaunch.h>

//
// The records as SplashDxe lays them out, checked against MdePkg's types.
//
STATIC_ASSERT (sizeof (SPLASH_CONTROL_PROTOCOL) == 32, "SPLASH_CONTROL_PROTOCOL");
STATIC_ASSERT (OFFSET_OF (SPLASH_CONTROL_PROTOCOL, ShowMessage) == 8, "ShowMessage");
STATIC_ASSERT (OFFSET_OF (SPLASH_CONTROL_PROTOCOL, GetLogoImage) == 24, "GetLogoImage");
STATIC_ASSERT (sizeof (SPLASH_LAUNCH_PROTOCOL) == 16, "SPLASH_LAUNCH_PROTOCOL");
STATIC_ASSERT (OFFSET_OF (SPLASH_LAUNCH_PROTOCOL, ShowSplash) == 8, "ShowSplash");
STATIC_ASSERT (sizeof (IMAGE_DISPLAY_PROTOCOL) == 32, "IMAGE_DISPLAY_PROTOCOL");
STATIC_ASSERT (OFFSET_OF (IMAGE_DISPLAY_PROTOCOL, DrawImageId) == 24, "DrawImageId");
STATIC_ASSERT (sizeof (EFI_IMAGE_INPUT) == 16, "EFI_IMAGE_INPUT");
STATIC_ASSERT (OFFSET_OF (EFI_IMAGE_INPUT, Bitmap) == 8, "EFI_IMAGE_INPUT.Bitmap");
STATIC_ASSERT (sizeof (SPLASH_LOGO_POLICY_VARIABLE_NAME) == 4 * sizeof (CHAR16), "UCS-2 names");

#define MESSAGE_FILE_NAME     "opt/splashdxe/message"
#define MESSAGE_MAX_LENGTH    200

STATIC CHAR16                   *mMessage;
STATIC SPLASH_CONTROL_PROTOCOL  *mControl;
STATIC VOID                     *mControlRegistration;

/**
  Shows the message; SplashDxe's own member of the group runs first
  (TPL_NOTIFY) and draws the prompt.
**/
STATIC
VOID
EFIAPI
OnPromptSignalled (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  EFI_STATUS  Status;

  gBS->CloseEvent (Event);
  Status = mControl->ShowMessage (mControl, mMessage);
  DEBUG ((DEBUG_INFO, "SplashMessageDxe: ShowMessage = %r\n", Status));
}

/**
  Runs when a control protocol is installed (and once at registration).
**/
STATIC
VOID
EFIAPI
OnControlInstalled (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  EFI_STATUS  Status;
  EFI_EVENT   PromptEvent;

  Status = gBS->LocateProtocol (&gSplashControlProtocolGuid, mControlRegistration, (VOID **)&mControl);
  if (EFI_ERROR (Status)) {
    return;
  }

  gBS->CloseEvent (Event);
  Status = gBS->CreateEventEx (
                  EVT_NOTIFY_SIGNAL,
                  TPL_CALLBACK,
                  OnPromptSignalled,
                  NULL,
                  &gPromptEventGroupGuid,
                  &PromptEvent
                  );
  DEBUG ((DEBUG_INFO, "SplashMessageDxe: control protocol found, prompt event = %r\n", Status));
}

/**
  Reads the bench's message and registers for the control protocol.

  @param[in] ImageHandle  The module's image handle.
  @param[in] SystemTable  The system table.

  @retval EFI_SUCCESS  Registered, or no message to show.
  @return              The error of an allocation or of the registration.
**/
EFI_STATUS
EFIAPI
SplashMessageDxeEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  FIRMWARE_CONFIG_ITEM  Item;
  UINTN                 Size;
  UINTN                 Index;
  CHAR8                 *Text;
  EFI_EVENT             Event;

  if (EFI_ERROR (QemuFwCfgFindFile (MESSAGE_FILE_NAME, &Item, &Size))) {
    return EFI_SUCCESS;
  }

  if ((Size == 0) || (Size > MESSAGE_MAX_LENGTH)) {
    DEBUG ((DEBUG_ERROR, "SplashMessageDxe: message of %u bytes refused\n", (UINT32)Size));
    return EFI_SUCCESS;
  }

  Text     = AllocateZeroPool (Size + 1);
  mMessage = AllocateZeroPool ((Size + 1) * sizeof (CHAR16));
  if ((Text == NULL) || (mMessage == NULL)) {
    if (Text != NULL) {
      FreePool (Text);
    }

    if (mMessage != NULL) {
      FreePool (mMessage);
    }

    return EFI_OUT_OF_RESOURCES;
  }

  QemuFwCfgSelectItem (Item);
  QemuFwCfgReadBytes (Size, Text);
  for (Index = 0; Index < Size; Index++) {
    // Printable ASCII only; anything else shows as a space.
    mMessage[Index] = ((Text[Index] >= 0x20) && (Text[Index] < 0x7F)) ? (CHAR16)Text[Index] : L' ';
  }

  FreePool (Text);
  Event = EfiCreateProtocolNotifyEvent (
            &gSplashControlProtocolGuid,
            TPL_CALLBACK,
            OnControlInstalled,
            NULL,
            &mControlRegistration
            );
  if (Event == NULL) {
    FreePool (mMessage);
    return EFI_OUT_OF_RESOURCES;
  }

  DEBUG ((DEBUG_INFO, "SplashMessageDxe: waiting for the control protocol\n"));
  return EFI_SUCCESS;
}

// What the bench needs to check the firmware's hand-over to the OS: hiding
// EDK II's boot-logo record (so that the driver takes its own ACPI route),
// reporting the BGRTs the firmware has installed, and starting a Linux kernel
// (an EFI stub) from the volume as a boot manager starts a boot option.
#include "../uefi/Acpi.h"
#include "../uefi/BootLogo2.h"
#include "Harness.h"

#define LINUX_KERNEL_PATH "\\SPLASHFT\\LINUX.EFI"
// One line: the kernel's command line, initrd= included.
#define LINUX_OPTIONS_PATH "\\SPLASHFT\\LINUX.TXT"
#define MAX_TABLES 256

static CHAR16 mLinuxOptions[512];

VOID StepHideBootLogo2(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  EFI_STATUS Status =
      gBS->LocateHandleBuffer(ByProtocol, &gEdkiiBootLogo2ProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    Report("BOOTLOGO2 absent (%r)", Status);
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    VOID *Interface = NULL;
    gBS->HandleProtocol(Handles[Index], &gEdkiiBootLogo2ProtocolGuid, &Interface);
    Status =
        gBS->UninstallProtocolInterface(Handles[Index], &gEdkiiBootLogo2ProtocolGuid, Interface);
    Report("BOOTLOGO2 uninstall = %r", Status);
  }
  FreePool(Handles);
}

VOID StepReportBgrt(VOID) {
  EFI_ACPI_SDT_PROTOCOL *Sdt = NULL;
  EFI_STATUS Status =
      gBS->LocateProtocol(&gEfiAcpiSdtProtocolGuid, NULL, reinterpret_cast<VOID **>(&Sdt));
  if (EFI_ERROR(Status) || Sdt == NULL) {
    Report("BGRT no SDT protocol (%r)", Status);
    return;
  }
  UINTN Found = 0;
  for (UINTN Index = 0; Index < MAX_TABLES; Index++) {
    EFI_ACPI_DESCRIPTION_HEADER *Table = NULL;
    EFI_ACPI_TABLE_VERSION Version = 0;
    UINTN Key = 0;
    if (EFI_ERROR(Sdt->GetAcpiTable(Index, &Table, &Version, &Key)) || Table == NULL) {
      break;
    }
    if (Table->Signature != EFI_ACPI_BGRT_SIGNATURE) {
      continue;
    }
    Found++;
    EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE *Bgrt =
        reinterpret_cast<EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE *>(Table);
    const BMP_IMAGE_HEADER *Bmp =
        reinterpret_cast<const BMP_IMAGE_HEADER *>((UINTN)Bgrt->ImageAddress);
    Report(
        "BGRT index=%u oem=%c%c%c%c%c%c version=%u status=%u type=%u x=%u y=%u image=%ux%u "
        "bpp=%u size=%u",
        (UINT64)Index, Table->OemId[0], Table->OemId[1], Table->OemId[2], Table->OemId[3],
        Table->OemId[4], Table->OemId[5], (UINT64)Bgrt->Version, (UINT64)Bgrt->Status,
        (UINT64)Bgrt->ImageType, (UINT64)Bgrt->ImageOffsetX, (UINT64)Bgrt->ImageOffsetY,
        (UINT64)(Bmp != NULL ? Bmp->PixelWidth : 0), (UINT64)(Bmp != NULL ? Bmp->PixelHeight : 0),
        (UINT64)(Bmp != NULL ? Bmp->BitPerPixel : 0), (UINT64)(Bmp != NULL ? Bmp->Size : 0));
  }
  Report("BGRT count=%u", (UINT64)Found);
}

VOID StepBootLinux(VOID) {
  UINT8 *Options = NULL;
  UINTN OptionsSize = 0;
  EFI_STATUS Status = ReadEspFile(LINUX_OPTIONS_PATH, &Options, &OptionsSize);
  if (EFI_ERROR(Status)) {
    Report("LINUX options %s = %r", LINUX_OPTIONS_PATH, Status);
    return;
  }
  for (UINTN Index = 0; Index < OptionsSize; Index++) {
    if (Options[Index] == '\r' || Options[Index] == '\n') {
      Options[Index] = '\0';
    }
  }
  AsciiToUcs2(reinterpret_cast<char *>(Options), mLinuxOptions,
              sizeof(mLinuxOptions) / sizeof(mLinuxOptions[0]));
  FreePool(Options);

  UINT8 *Kernel = NULL;
  UINTN KernelSize = 0;
  Status = ReadEspFile(LINUX_KERNEL_PATH, &Kernel, &KernelSize);
  Report("LINUX read %s size=%u = %r", LINUX_KERNEL_PATH, (UINT64)KernelSize, Status);
  if (EFI_ERROR(Status)) {
    return;
  }
  EFI_HANDLE KernelHandle = NULL;
  Status = gBS->LoadImage(FALSE, gImageHandle, NULL, Kernel, KernelSize, &KernelHandle);
  FreePool(Kernel);
  Report("LINUX LoadImage = %r", Status);
  if (EFI_ERROR(Status)) {
    return;
  }

  // Loaded from a buffer, the image has no volume; the stub reads initrd=
  // from the volume of its own loaded-image record, so it gets ours.
  EFI_LOADED_IMAGE_PROTOCOL *Own = NULL;
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Own));
  Status = gBS->HandleProtocol(KernelHandle, &gEfiLoadedImageProtocolGuid,
                               reinterpret_cast<VOID **>(&Loaded));
  if (EFI_ERROR(Status) || Loaded == NULL || Own == NULL) {
    Report("LINUX no loaded-image record (%r)", Status);
    return;
  }
  Loaded->DeviceHandle = Own->DeviceHandle;
  Loaded->LoadOptions = mLinuxOptions;
  UINTN Length = 0;
  while (mLinuxOptions[Length] != 0) {
    Length++;
  }
  Loaded->LoadOptionsSize = (UINT32)((Length + 1) * sizeof(CHAR16));
  Report("LINUX start \"%S\"", mLinuxOptions);
  StopConsoleLog();
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = NULL;
  // Returns only when the stub fails before it exits boot services.
  Status = gBS->StartImage(KernelHandle, &ExitDataSize, &ExitData);
  Report("LINUX returned = %r", Status);
}

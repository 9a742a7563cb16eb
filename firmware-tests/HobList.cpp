// The hand-off block list from the configuration table, through which the
// bench reads and sets the boot mode.
#include "Harness.h"

EFI_HOB_HANDOFF_INFO_TABLE *FindHandoffTable(VOID) {
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (EfiGuidEqual(&gST->ConfigurationTable[Index].VendorGuid, &gEfiHobListGuid)) {
      return static_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(gST->ConfigurationTable[Index].VendorTable);
    }
  }
  return NULL;
}

// Reports what OVMF's HII database holds: one line per package list with its
// handle, GUID and the types of its packages in order, as ExportPackageLists
// hands them out. The runner compares the lines before and after the driver.
#include "Harness.h"

// Enough for the longest package lists OVMF registers (its fonts and forms).
#define TYPES_CAPACITY 192

static VOID FormatGuid(const EFI_GUID *Guid, char *Text) {
  static const char Digits[] = "0123456789abcdef";
  UINT8 Bytes[16];
  CopyMem(Bytes, Guid, sizeof(Bytes));
  // Data1..Data3 are little-endian; the text form shows them as numbers.
  static const UINT8 Order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  UINTN Out = 0;
  for (UINTN Index = 0; Index < 16; Index++) {
    if (Index == 4 || Index == 6 || Index == 8 || Index == 10) {
      Text[Out++] = '-';
    }
    Text[Out++] = Digits[Bytes[Order[Index]] >> 4];
    Text[Out++] = Digits[Bytes[Order[Index]] & 0xF];
  }
  Text[Out] = '\0';
}

static VOID ReportList(const char *When, EFI_HII_HANDLE Handle) {
  UINTN Size = 0;
  EFI_STATUS Status = gHiiDatabase->ExportPackageLists(gHiiDatabase, Handle, &Size, NULL);
  EFI_HII_PACKAGE_LIST_HEADER *List = NULL;
  if (Status == EFI_BUFFER_TOO_SMALL && Size >= sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    List = static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(AllocateZeroPool(Size));
    Status = List == NULL ? EFI_OUT_OF_RESOURCES
                          : gHiiDatabase->ExportPackageLists(gHiiDatabase, Handle, &Size, List);
  }
  if (EFI_ERROR(Status) || List == NULL) {
    Report("HIIDB %s list handle=0x%x export = %r", When, (UINT64)(UINTN)Handle,
           EFI_ERROR(Status) ? Status : EFI_BAD_BUFFER_SIZE);
    FreePool(List);
    return;
  }
  char Guid[40];
  FormatGuid(&List->PackageListGuid, Guid);
  char Types[TYPES_CAPACITY];
  UINTN TypesLength = 0;
  UINTN Count = 0;
  // The exported copy is walked with its own lengths, bounded by the buffer.
  UINTN Limit = List->PackageLength < Size ? List->PackageLength : Size;
  UINTN Offset = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (Offset + sizeof(EFI_HII_PACKAGE_HEADER) <= Limit) {
    UINT8 *Package = reinterpret_cast<UINT8 *>(List) + Offset;
    UINT32 Header;
    CopyMem(&Header, Package, sizeof(Header));
    UINT32 Length = Header & 0xFFFFFF;
    UINT8 Type = (UINT8)(Header >> 24);
    if (TypesLength + 4 < TYPES_CAPACITY) {
      static const char Digits[] = "0123456789abcdef";
      if (TypesLength > 0) {
        Types[TypesLength++] = ',';
      }
      Types[TypesLength++] = Digits[Type >> 4];
      Types[TypesLength++] = Digits[Type & 0xF];
    }
    Count++;
    if (Type == EFI_HII_PACKAGE_END || Length < sizeof(EFI_HII_PACKAGE_HEADER)) {
      break;
    }
    Offset += Length;
  }
  Types[TypesLength] = '\0';
  Report("HIIDB %s list handle=0x%x guid=%s length=%u packages=%u types=%s", When,
         (UINT64)(UINTN)Handle, Guid, (UINT64)List->PackageLength, (UINT64)Count, Types);
  FreePool(List);
}

VOID ReportHiiDatabase(const char *When) {
  if (gHiiDatabase == NULL) {
    Report("HIIDB %s no database", When);
    return;
  }
  UINTN Size = 0;
  EFI_STATUS Status =
      gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, NULL, &Size, NULL);
  EFI_HII_HANDLE *Handles = NULL;
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Handles = static_cast<EFI_HII_HANDLE *>(AllocateZeroPool(Size));
    Status = Handles == NULL ? EFI_OUT_OF_RESOURCES
                             : gHiiDatabase->ListPackageLists(
                                   gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, NULL, &Size, Handles);
  }
  if (EFI_ERROR(Status)) {
    Report("HIIDB %s list = %r", When, Status);
    FreePool(Handles);
    return;
  }
  UINTN Count = Size / sizeof(EFI_HII_HANDLE);
  Report("HIIDB %s lists=%u", When, (UINT64)Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    ReportList(When, Handles[Index]);
  }
  Report("HIIDB %s done", When);
  FreePool(Handles);
}

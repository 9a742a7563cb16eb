// EFI_HII_DATABASE_PROTOCOL: only registration and removal of package lists
// are used here; the other members keep their places as opaque pointers.
#pragma once

#include "HiiImage.h"
#include "UefiBase.h"

inline constexpr EFI_GUID gEfiHiiDatabaseProtocolGuid = {
    0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}};

// Declared ahead because the function types below take a pointer to the structure that in turn
// holds them.
struct EFI_HII_DATABASE_PROTOCOL;

// The handle stored through Handle is what RemovePackageList later needs, so a caller that wants
// to withdraw its packages must keep it.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NEW_PACK)(
    const EFI_HII_DATABASE_PROTOCOL *This, const EFI_HII_PACKAGE_LIST_HEADER *PackageList,
    EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_REMOVE_PACK)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                         EFI_HII_HANDLE Handle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_UPDATE_PACK)(
    const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
    const EFI_HII_PACKAGE_LIST_HEADER *PackageList);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_LIST_PACKS)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                        UINT8 PackageType,
                                                        const EFI_GUID *PackageGuid,
                                                        UINTN *HandleBufferLength,
                                                        EFI_HII_HANDLE *Handle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_EXPORT_PACKS)(
    const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *BufferSize,
    EFI_HII_PACKAGE_LIST_HEADER *Buffer);

// The firmware supplies this table and calls go through fixed offsets, so members must not be
// reordered, dropped or inserted. An entry shifted by one slot would call a different service with
// the wrong arguments.
struct EFI_HII_DATABASE_PROTOCOL {
  EFI_HII_DATABASE_NEW_PACK NewPackageList;
  EFI_HII_DATABASE_REMOVE_PACK RemovePackageList;
  EFI_HII_DATABASE_UPDATE_PACK UpdatePackageList;
  EFI_HII_DATABASE_LIST_PACKS ListPackageLists;
  EFI_HII_DATABASE_EXPORT_PACKS ExportPackageLists;
  // From here on each slot only fills its eight bytes, at offsets 40 to 80. To call one, give it a
  // function type of the same size in the same place.
  VOID *RegisterPackageNotify;
  VOID *UnregisterPackageNotify;
  VOID *FindKeyboardLayouts;
  VOID *GetKeyboardLayout;
  VOID *SetKeyboardLayout;
  VOID *GetPackageListHandle;
};
static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, NewPackageList) == 0, "layout");
static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, RemovePackageList) == 8, "layout");
static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, ListPackageLists) == 24, "layout");
static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, GetPackageListHandle) == 80, "layout");
// Eleven pointers of 8 bytes make 88, so this header compiles only for targets with 64-bit
// pointers.
static_assert(sizeof(EFI_HII_DATABASE_PROTOCOL) == 88, "layout");

// ACPI tables as the firmware publishes them: the description header, the
// Boot Graphics Resource Table with its BMP image, and the PI protocols that
// install tables (EFI_ACPI_TABLE_PROTOCOL) and enumerate them
// (EFI_ACPI_SDT_PROTOCOL, whose table keys the former uninstalls).
#pragma once

#include "UefiBase.h"

inline constexpr EFI_GUID gEfiAcpiTableProtocolGuid = {
    0xFFE06BDD, 0x6107, 0x46A6, {0x7B, 0xB2, 0x5A, 0x9C, 0x7E, 0xC5, 0x27, 0x5C}};
inline constexpr EFI_GUID gEfiAcpiSdtProtocolGuid = {
    0xEB97088E, 0xCFDF, 0x49C6, {0xBE, 0x4B, 0xD9, 0x06, 0xA5, 0xB2, 0x0E, 0x86}};
inline constexpr EFI_GUID gEfiAcpi20TableGuid = {
    0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};

#pragma pack(push, 1)
struct EFI_ACPI_DESCRIPTION_HEADER {
  UINT32 Signature;
  UINT32 Length;
  UINT8 Revision;
  UINT8 Checksum;  // all bytes of the table sum to 0
  UINT8 OemId[6];
  UINT64 OemTableId;
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
};
static_assert(sizeof(EFI_ACPI_DESCRIPTION_HEADER) == 36, "layout");

#define EFI_ACPI_BGRT_SIGNATURE 0x54524742u  // "BGRT"
#define EFI_ACPI_BGRT_REVISION 1
#define EFI_ACPI_BGRT_VERSION 1
#define EFI_ACPI_BGRT_STATUS_DISPLAYED 0x01
#define EFI_ACPI_BGRT_IMAGE_TYPE_BMP 0

struct EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE {
  EFI_ACPI_DESCRIPTION_HEADER Header;
  UINT16 Version;
  UINT8 Status;  // bit 0: displayed; bits 1-2: orientation (0: none)
  UINT8 ImageType;
  UINT64 ImageAddress;
  UINT32 ImageOffsetX;
  UINT32 ImageOffsetY;
};
static_assert(offsetof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE, Version) == 36, "layout");
static_assert(offsetof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE, ImageAddress) == 40, "layout");
static_assert(sizeof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE) == 56, "layout");

// BMP file and info headers (BITMAPFILEHEADER, BITMAPINFOHEADER).
struct BMP_IMAGE_HEADER {
  UINT8 CharB;
  UINT8 CharM;
  UINT32 Size;  // of the whole file
  UINT16 Reserved[2];
  UINT32 ImageOffset;
  UINT32 HeaderSize;  // 40
  UINT32 PixelWidth;
  UINT32 PixelHeight;  // positive: the bottom row comes first
  UINT16 Planes;
  UINT16 BitPerPixel;
  UINT32 CompressionType;
  UINT32 ImageSize;
  UINT32 XPixelsPerMeter;
  UINT32 YPixelsPerMeter;
  UINT32 NumberOfColors;
  UINT32 ImportantColors;
};
static_assert(offsetof(BMP_IMAGE_HEADER, ImageOffset) == 10, "layout");
static_assert(offsetof(BMP_IMAGE_HEADER, BitPerPixel) == 28, "layout");
static_assert(sizeof(BMP_IMAGE_HEADER) == 54, "layout");
#pragma pack(pop)

struct EFI_ACPI_TABLE_PROTOCOL;
// Copies the table into ACPI memory and links it into the RSDT/XSDT.
typedef EFI_STATUS(EFIAPI *EFI_ACPI_TABLE_INSTALL_ACPI_TABLE)(EFI_ACPI_TABLE_PROTOCOL *This,
                                                              VOID *AcpiTableBuffer,
                                                              UINTN AcpiTableBufferSize,
                                                              UINTN *TableKey);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE)(EFI_ACPI_TABLE_PROTOCOL *This,
                                                                UINTN TableKey);
struct EFI_ACPI_TABLE_PROTOCOL {
  EFI_ACPI_TABLE_INSTALL_ACPI_TABLE InstallAcpiTable;
  EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE UninstallAcpiTable;
};
static_assert(sizeof(EFI_ACPI_TABLE_PROTOCOL) == 16, "layout");

typedef UINT32 EFI_ACPI_TABLE_VERSION;
struct EFI_ACPI_SDT_PROTOCOL;
// The Index-th installed table (EFI_NOT_FOUND past the last one).
typedef EFI_STATUS(EFIAPI *EFI_ACPI_GET_ACPI_TABLE2)(UINTN Index,
                                                     EFI_ACPI_DESCRIPTION_HEADER **Table,
                                                     EFI_ACPI_TABLE_VERSION *Version,
                                                     UINTN *TableKey);
// The AML-walking members are not used here; only their slots are.
struct EFI_ACPI_SDT_PROTOCOL {
  EFI_ACPI_TABLE_VERSION AcpiVersion;
  EFI_ACPI_GET_ACPI_TABLE2 GetAcpiTable;
  VOID *RegisterNotify;
  VOID *Open;
  VOID *OpenSdt;
  VOID *Close;
  VOID *GetChild;
  VOID *GetOption;
  VOID *SetOption;
  VOID *FindPath;
};
static_assert(offsetof(EFI_ACPI_SDT_PROTOCOL, GetAcpiTable) == 8, "layout");
static_assert(sizeof(EFI_ACPI_SDT_PROTOCOL) == 80, "layout");

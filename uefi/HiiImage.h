// HII image package format and EFI_HII_IMAGE_PROTOCOL.
#pragma once

#include "GraphicsOutput.h"
#include "UefiBase.h"

// Package header: 24-bit length (the whole package) and 8-bit type.
struct EFI_HII_PACKAGE_HEADER {
  // The two bit fields share one little-endian UINT32: Length fills the low three bytes and Type
  // the top one. A 16-byte image package reads as 0x06000010, and a package can't exceed 0xFFFFFF
  // bytes.
  UINT32 Length : 24;
  UINT32 Type : 8;
};
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4, "layout");

#define EFI_HII_PACKAGE_TYPE_ALL 0x00
#define EFI_HII_PACKAGE_IMAGES 0x06
// Marks the package that closes a package list, so a walk that steps by Length stops here.
#define EFI_HII_PACKAGE_END 0xDF

struct EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  // Counts the whole list, this 20-byte header included, so the first package starts at the
  // header's end and the list stops PackageLength bytes from its start.
  UINT32 PackageLength;
};
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20, "layout");

#pragma pack(push, 1)
struct EFI_HII_IMAGE_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // Both offsets count from the start of this package header, not from the end of it; zero means
  // the package has no such part.
  UINT32 ImageInfoOffset;
  UINT32 PaletteInfoOffset;
};
static_assert(sizeof(EFI_HII_IMAGE_PACKAGE_HDR) == 12, "layout");

// Blocks follow one another without a common length field. A reader has to work out each block's
// size from BlockType before it can reach the next one.
struct EFI_HII_IMAGE_BLOCK {
  UINT8 BlockType;
};

// Packing puts Size directly after the one-byte type, at offset 1; natural alignment would move it
// to 4 and misread the stream.
struct EFI_HII_IIBT_JPEG_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  UINT32 Size;
  // Stands for Size bytes of file data. Use offsetof(Data) rather than sizeof, which counts one
  // data byte: with Size 1000 the next block begins 5 + 1000 = 1005 bytes on.
  UINT8 Data[1];
};
static_assert(offsetof(EFI_HII_IIBT_JPEG_BLOCK, Size) == 1, "layout");
static_assert(offsetof(EFI_HII_IIBT_JPEG_BLOCK, Data) == 5, "layout");
#pragma pack(pop)

#define EFI_HII_IIBT_END 0x00
#define EFI_HII_IIBT_EXT1 0x30
#define EFI_HII_IIBT_EXT2 0x31
#define EFI_HII_IIBT_EXT4 0x32
#define EFI_HII_IIBT_IMAGE_1BIT 0x10
#define EFI_HII_IIBT_IMAGE_1BIT_TRANS 0x11
#define EFI_HII_IIBT_IMAGE_4BIT 0x12
#define EFI_HII_IIBT_IMAGE_4BIT_TRANS 0x13
#define EFI_HII_IIBT_IMAGE_8BIT 0x14
#define EFI_HII_IIBT_IMAGE_8BIT_TRANS 0x15
#define EFI_HII_IIBT_IMAGE_24BIT 0x16
#define EFI_HII_IIBT_IMAGE_24BIT_TRANS 0x17
#define EFI_HII_IIBT_IMAGE_JPEG 0x18
#define EFI_HII_IIBT_IMAGE_PNG 0x19
// Image ids come from a block's place in the sequence, starting at 1. Duplicate and skip blocks
// use up ids without carrying pixels, so a reader that ignores them would number later images
// wrongly.
#define EFI_HII_IIBT_DUPLICATE 0x20
#define EFI_HII_IIBT_SKIP2 0x21
#define EFI_HII_IIBT_SKIP1 0x22

#define EFI_IMAGE_TRANSPARENT 0x00000001U

struct EFI_IMAGE_INPUT {
  UINT32 Flags;
  UINT16 Width;
  UINT16 Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
};
static_assert(offsetof(EFI_IMAGE_INPUT, Width) == 4, "layout");
static_assert(offsetof(EFI_IMAGE_INPUT, Height) == 6, "layout");
static_assert(offsetof(EFI_IMAGE_INPUT, Bitmap) == 8, "layout");
static_assert(sizeof(EFI_IMAGE_INPUT) == 16, "layout");

// The union carries no tag: EFI_HII_DIRECT_TO_SCREEN in the draw flags tells whether Screen or
// Bitmap is the valid member. Four bytes of padding after Height align the pointer to 8.
struct EFI_IMAGE_OUTPUT {
  UINT16 Width;
  UINT16 Height;
  union {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
    struct EFI_GRAPHICS_OUTPUT_PROTOCOL *Screen;
  } Image;
};
static_assert(offsetof(EFI_IMAGE_OUTPUT, Image) == 8, "layout");
static_assert(sizeof(EFI_IMAGE_OUTPUT) == 16, "layout");

typedef UINT32 EFI_HII_DRAW_FLAGS;
#define EFI_HII_DRAW_FLAG_CLIP 0x00000001U
// A mask over a two-bit choice, not a flag of its own: compare (Flags & 0x30) with 0x00, 0x10 or
// 0x20 to tell default, forced transparent and forced opaque apart.
#define EFI_HII_DRAW_FLAG_TRANSPARENT 0x00000030U
#define EFI_HII_DRAW_FLAG_DEFAULT 0x00000000U
#define EFI_HII_DRAW_FLAG_FORCE_TRANS 0x00000010U
#define EFI_HII_DRAW_FLAG_FORCE_OPAQUE 0x00000020U
#define EFI_HII_DIRECT_TO_SCREEN 0x00000080U

struct EFI_HII_IMAGE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_HII_NEW_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This,
                                              EFI_HII_HANDLE PackageList,
                                              EFI_IMAGE_ID *ImageId,
                                              const EFI_IMAGE_INPUT *Image);
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This,
                                              EFI_HII_HANDLE PackageList,
                                              EFI_IMAGE_ID ImageId, EFI_IMAGE_INPUT *Image);
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This,
                                              EFI_HII_HANDLE PackageList,
                                              EFI_IMAGE_ID ImageId,
                                              const EFI_IMAGE_INPUT *Image);
// Blt is a pointer to a pointer so that the callee can supply the output: if *Blt is null on
// entry, it allocates the image and the caller must free it.
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This,
                                               EFI_HII_DRAW_FLAGS Flags,
                                               const EFI_IMAGE_INPUT *Image,
                                               EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY);
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE_ID)(const EFI_HII_IMAGE_PROTOCOL *This,
                                                  EFI_HII_DRAW_FLAGS Flags,
                                                  EFI_HII_HANDLE PackageList,
                                                  EFI_IMAGE_ID ImageId,
                                                  EFI_IMAGE_OUTPUT **Blt, UINTN BltX,
                                                  UINTN BltY);

// Callers reach the services by slot position, so the order of these pointers is binary interface
// and must not change.
struct EFI_HII_IMAGE_PROTOCOL {
  EFI_HII_NEW_IMAGE NewImage;
  EFI_HII_GET_IMAGE GetImage;
  EFI_HII_SET_IMAGE SetImage;
  EFI_HII_DRAW_IMAGE DrawImage;
  EFI_HII_DRAW_IMAGE_ID DrawImageId;
};
static_assert(offsetof(EFI_HII_IMAGE_PROTOCOL, GetImage) == 8, "layout");
static_assert(offsetof(EFI_HII_IMAGE_PROTOCOL, DrawImageId) == 32, "layout");
static_assert(sizeof(EFI_HII_IMAGE_PROTOCOL) == 40, "layout");

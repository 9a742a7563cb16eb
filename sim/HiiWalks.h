// The walks EDK II 2022.11's HII database makes over package and block
// bytes, step for step as its release build takes them (no ASSERTs), with
// every read checked against the buffer it lands in. Where the firmware
// would loop forever or read past a buffer, the walk stops and records a
// PlatformFault instead; the statuses are otherwise the firmware's own.
//
// Internal to the simulator's HII database (sim/HiiImage.cpp); the public
// interface is HiiDatabase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/HiiImage.h"
#include "uefi/Uefi.h"

namespace splash::sim::hii {

// Package types the database knows (UEFI's HII package types).
inline constexpr uint8_t kPackageGuid = 0x01;
inline constexpr uint8_t kPackageForms = 0x02;
inline constexpr uint8_t kPackageStrings = 0x04;
inline constexpr uint8_t kPackageFonts = 0x05;
inline constexpr uint8_t kPackageImages = 0x06;
inline constexpr uint8_t kPackageSimpleFonts = 0x07;
inline constexpr uint8_t kPackageDevicePath = 0x08;
inline constexpr uint8_t kPackageKeyboardLayout = 0x09;
inline constexpr uint8_t kPackageEnd = 0xDF;

// The firmware's pool refuses larger allocations (a 256 MB machine cannot
// serve them; EDK II turns an underflowed size into such a request).
inline constexpr uint64_t kPoolLimit = 64ull * 1024 * 1024;

// Status a walk returns once it has recorded a fault: no real firmware
// returns at all there.
inline constexpr EFI_STATUS kFaulted = EFI_ABORTED;

// A walk's reads, each checked against the buffer it reads.
class Walk {
 public:
  // Whether `count` bytes at `offset` of `buffer` are readable; records an
  // out-of-bounds fault naming `what` when not.
  bool Readable(std::span<const uint8_t> buffer, uint64_t offset, uint64_t count, const char* what);
  uint8_t U8(std::span<const uint8_t> buffer, uint64_t offset, const char* what);
  uint16_t U16(std::span<const uint8_t> buffer, uint64_t offset, const char* what);
  uint32_t U32(std::span<const uint8_t> buffer, uint64_t offset, const char* what);
  // A NUL-terminated run of 8-bit (width 1) or 16-bit (width 2) units at
  // `offset`: its size in bytes with the terminator (AsciiStrSize/StrSize).
  uint64_t TerminatedSize(std::span<const uint8_t> buffer, uint64_t offset, unsigned width,
                          const char* what);
  // A read at a fixed address outside any buffer (a NULL block pointer).
  void WildRead(const std::string& what);
  void Hang(const std::string& what);

  bool Faulted() const { return fault_.has_value(); }
  const std::optional<PlatformFault>& Fault() const { return fault_; }

 private:
  std::optional<PlatformFault> fault_;
};

struct StringPackage {
  std::vector<uint8_t> header;  // HdrSize bytes, as the firmware copies them
  std::vector<uint8_t> blocks;  // Length - HdrSize bytes
  std::string language;
  uint16_t maxStringId = 0;
};

struct FontPackage {
  std::vector<uint8_t> header;
  std::vector<uint8_t> glyphs;
  uint32_t style = 0;
  uint16_t size = 0;
  std::u16string name;
};

struct ImagePackage {
  std::vector<uint8_t> header;                  // EFI_HII_IMAGE_PACKAGE_HDR
  std::optional<std::vector<uint8_t>> palette;  // absent: PaletteInfoOffset 0
  std::optional<std::vector<uint8_t>> blocks;   // absent: ImageInfoOffset 0
};

// A package list's content as NewPackageList leaves it.
struct ListContent {
  std::vector<std::vector<uint8_t>> forms;  // IFR bytes after each header
  std::vector<StringPackage> strings;
  std::vector<FontPackage> fonts;
  std::optional<ImagePackage> image;
  std::vector<uint8_t> types;  // type of each package taken in, in order
  bool devicePath = false;
  uint64_t end = 0;  // offset of the END package in the list
};

// A font every package list sees (EDK II's global font list).
struct FontKey {
  uint32_t style;
  uint16_t size;
  std::u16string name;
};

// AddPackages of EDK II's database: walks the packages after the 20-byte
// list header of `list` up to the END package, taking each into `content`.
// Fails where the firmware fails, keeping what it took so far. A font
// package whose font is in `globalFonts` is refused, as EDK II refuses it.
EFI_STATUS AddPackages(Walk& walk, std::span<const uint8_t> list, ListContent& content,
                       const std::vector<FontKey>& globalFonts);

// The string walk (FindStringBlock): id 0xFFFF counts the ids of a package
// (the registration walk); any other id finds its string.
struct StringFound {
  uint8_t type = 0;
  uint64_t block = 0;  // offset of the block in the package's blocks
  uint64_t text = 0;   // offset of the text from the block
  uint16_t lastId = 0;
};
EFI_STATUS FindStringBlock(Walk& walk, std::span<const uint8_t> blocks, uint16_t maxStringId,
                           uint16_t id, StringFound& found);
// The text of string `id` of a package (HiiGetString's reading of it).
EFI_STATUS GetString(Walk& walk, const StringPackage& package, uint16_t id, std::u16string& text);

// The image walk (GetImageIdOrAddress): the offset of the block that holds
// image `id` in `blocks`, following DUPLICATE blocks. NOT_FOUND when none.
// With id 0 the walk runs to the END block and `nextId` gets the id after
// the last one the blocks assign.
EFI_STATUS FindImageBlock(Walk& walk, std::span<const uint8_t> blocks, uint16_t id,
                          uint64_t& offset, uint16_t* nextId = nullptr);

// The bitmap of a 1-, 4-, 8- or 24-bit image block at `offset`, as IGetImage
// expands it (pixels and flags); JPEG/PNG blocks are not handled here.
EFI_STATUS ExpandBitmapBlock(Walk& walk, const ImagePackage& package, uint64_t offset,
                             DecodedImage& image, uint32_t& flags);

// OVMF's front page: the form set of every forms package (the first
// FORM_SET opcode of each) and its title string's id.
struct FormSetEntry {
  uint16_t title;
};
void WalkFormSets(Walk& walk, const std::vector<uint8_t>& ifr, std::vector<FormSetEntry>& entries);

// A package list as EDK II's NewPackageList takes it: the header (GUID and
// total length), the packages, and the END package.
std::vector<uint8_t> MakeList(const EFI_GUID& guid, std::span<const uint8_t> packages);

// HiiDatabase::Vet with the given global fonts.
bool VetList(std::span<const uint8_t> list, const std::vector<FontKey>& globalFonts,
             std::string& why);

}  // namespace splash::sim::hii

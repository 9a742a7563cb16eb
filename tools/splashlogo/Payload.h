// The "SplashLogoPackage" variable's content and its two file forms: raw (the
// HII package bytes alone) and Linux efivarfs (UINT32 attributes, then them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace splash::logo {

inline constexpr std::string_view kVariableName = "SplashLogoPackage";
inline constexpr std::string_view kVariableGuid = "e5bbf7be-2417-499b-97db-39f4896391bc";

inline constexpr uint32_t kAttributeNonVolatile = 0x1;
inline constexpr uint32_t kAttributeBootService = 0x2;
inline constexpr uint32_t kAttributeRuntime = 0x4;
inline constexpr uint32_t kLogoAttributes =
    kAttributeNonVolatile | kAttributeBootService | kAttributeRuntime;
// Every attribute bit UEFI defines; others in an efivarfs file mean it is not one.
inline constexpr uint32_t kKnownAttributes = 0xFF;
inline constexpr size_t kEfivarfsHeaderSize = 4;

// OVMF's 4 MB build allows 0x8400 bytes per variable, counting its
// authenticated-format header (60 bytes) and its name in UCS-2 with the NUL
// (36): 33696 bytes of content are stored, 33697 refused.
inline constexpr size_t kOvmfMaxVariableSize = 0x8400;
inline constexpr size_t kVariableHeaderReserve = 60;
inline constexpr size_t kVariableNameBytes = (kVariableName.size() + 1) * 2;
inline constexpr size_t kDefaultMaxPayload =
    kOvmfMaxVariableSize - kVariableHeaderReserve - kVariableNameBytes;
// The same budget for platforms with 8 KiB variables.
inline constexpr size_t kSmallPlatformMaxPayload = 0x2000 - kVariableHeaderReserve - kVariableNameBytes;

// The driver's marker search over the variable's content: start offsets i
// with i + 27 < size, 23 bytes compared. Returns the offset of the first
// match, or -1.
long FindStockMarker(std::span<const uint8_t> content);
std::span<const uint8_t> StockMarker();

// The efivarfs file for content with the given attributes.
std::vector<uint8_t> ToEfivarfs(std::span<const uint8_t> content,
                                uint32_t attributes = kLogoAttributes);

inline uint32_t ReadU32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}
inline uint32_t ReadU16(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8;
}

}  // namespace splash::logo

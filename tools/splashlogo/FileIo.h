// Whole-file reads with a size cap and atomic writes (temporary file in the
// same directory, then rename), so a failed run never leaves a half file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace splash::logo {

inline constexpr size_t kMaxInputFile = 64u * 1024 * 1024;

// Throws Error naming the file and the reason.
std::vector<uint8_t> ReadWholeFile(const std::string &path, size_t maxBytes = kMaxInputFile);
void WriteFileAtomically(const std::string &path, std::span<const uint8_t> bytes);
// For writers that need a path: `write` fills the temporary path given to it
// and returns false on failure.
void WriteFileAtomically(const std::string &path,
                         const std::function<bool(const std::string &temporary)> &write);

}  // namespace splash::logo

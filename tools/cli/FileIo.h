// Whole-file reads with a size cap and atomic writes (temporary file in the
// same directory, then rename), so a failed run never leaves a half file.
// The name "-" stands for standard input or standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace splash::cli {

inline constexpr size_t kMaxInputFile = 64u * 1024 * 1024;

bool IsStandardStream(const std::string &path);
// How messages name the file: "standard input"/"standard output" for "-".
std::string DisplayName(const std::string &path, bool output = false);

// Throws Error naming the file and the reason.
std::vector<uint8_t> ReadWholeFile(const std::string &path, size_t maxBytes = kMaxInputFile);
void WriteFileAtomically(const std::string &path, std::span<const uint8_t> bytes);
// For writers that need a path: `write` fills the temporary path given to it
// and returns false on failure. For "-", the file is then copied to standard
// output.
void WriteFileAtomically(const std::string &path,
                         const std::function<bool(const std::string &temporary)> &write);
// Refuses early an output whose folder does not exist or that is a folder,
// so that a typo fails before any work is done, and "-" when standard
// output is a terminal.
void CheckOutputPath(const std::string &path, const std::string &option);

}  // namespace splash::cli

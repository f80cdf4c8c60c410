#pragma once
// Whole-file conveniences over AtomicFileWriter that report failure instead of throwing: a crash or
// failure mid-write never leaves half a file where a whole one was. Thread-safe for distinct
// targets.

#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// Returns false with a reason in `error` when anything fails; the old file is then untouched.
// `mode` is the permission of the new file (0600 keeps it to the user).
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view data,
                         std::string* error = nullptr, unsigned mode = 0644);

// Whole file into `out`; false when it cannot be read or is larger than `maxBytes`.
bool ReadWholeFile(const std::filesystem::path& file, std::string& out,
                   size_t maxBytes = size_t{1} << 30, std::string* error = nullptr);

}  // namespace engine

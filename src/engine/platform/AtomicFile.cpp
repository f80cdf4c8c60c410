/*
 * Wraps AtomicFileWriter so that its exceptions become a false result and an optional error text.
 */
#include "engine/platform/AtomicFile.h"

#include <exception>

#include "engine/platform/AtomicFileWriter.h"

namespace engine {

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view data,
                         std::string* error, unsigned mode) {
  try {
    std::error_code ec;
    // A bare file name has no parent to create. An error in ec is not examined: if the folder is
    // missing, opening the temporary file fails and supplies the reason.
    if (!target.parent_path().empty())
      std::filesystem::create_directories(target.parent_path(), ec);
    AtomicFileWriter writer(target, true, mode);
    writer.Write(data);
    writer.Commit();
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

bool ReadWholeFile(const std::filesystem::path& file, std::string& out, size_t maxBytes,
                   std::string* error) {
  try {
    const std::vector<uint8_t> bytes = AtomicFileWriter::ReadFile(file, maxBytes);
    // Reached only after a complete read, so a failed read leaves the caller's string unchanged.
    out.assign(bytes.begin(), bytes.end());
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

}  // namespace engine

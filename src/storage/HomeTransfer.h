#pragma once
// Moving the whole home in and out of one password-protected zip archive: the home file with the
// two service credentials in it, and every floor's point files.
//
// Export never writes the credentials into the home file on disk: the archive's home file entry
// is made in memory. Import unpacks into a staging folder beside the home data folder, checks
// every entry (password, checksums, sizes, names), that the home file is there and reads, and that
// every point file it names is there; only then does it store the credentials (all or none) and
// swap the folders by renames, putting the credentials back when the swap fails. On any failure
// the current home, its point files and the stored credentials stay exactly as they were.
//
// The page and the commands call these; HomeFileManager::ExportHomeData / ImportHomeData add
// the file picker around them. Frame thread or a command's main thread; one transfer at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "absl/status/status.h"
#include "engine/platform/ZipArchiver.h"

namespace havrelo {

class HomeEvents;

struct HomeTransferOptions {
  std::string password;  // empty: the configured archive password
  bool aes = false;      // WinZip AES-256 instead of traditional PKWARE encryption (export)
  engine::ZipUnpackLimits limits;  // import
  std::function<void(float)> progress;
  // Import: told the home is wiped once the archive has proved good, before the swap (the
  // screens drop the current floor's points and widgets); none for a command.
  const HomeEvents* events = nullptr;
};

struct HomeTransferOutcome {
  // NoChooser: the device has no file chooser to pick or save the archive with.
  enum class Kind { Done, Cancelled, NoPermission, NoChooser, Failed };
  Kind kind = Kind::Failed;
  std::string reason;  // for a person; empty when Done
  uint64_t files = 0;
  uint64_t bytes = 0;         // of the files packed or unpacked
  uint64_t archiveBytes = 0;  // of the archive file itself
  std::string archivePath;
  // Import only: the screens were told the home is wiped (the application flow must start over).
  bool sceneCleared = false;

  bool ok() const { return kind == Kind::Done; }
  static HomeTransferOutcome Failure(std::string reason);
  // A failure of a step below; a cancelled one is Cancelled.
  static HomeTransferOutcome Failure(const absl::Status& status);
};

class HomeTransfer {
 public:
  // Where the archive password comes from: HAVRELO_ARCHIVE_PASSWORD, else the protected
  // credential "ArchivePassword", else the default below (the value other installations use).
  static constexpr std::string_view DefaultArchivePassword = "Havrelo-HomeData";
  static constexpr std::string_view ArchivePasswordKey = "ArchivePassword";
  static constexpr std::string_view StagingFolder = "HomeData.import-staging";
  static constexpr std::string_view PreviousFolder = "HomeData.import-previous";
  static std::string ArchivePassword();

  // Packs the home data folder of `dataPath` into `archive` (replacing it only when complete).
  static HomeTransferOutcome Export(const std::string& dataPath,
                                    const std::filesystem::path& archive,
                                    const HomeTransferOptions& options = {});
  // Replaces the home of `dataPath` with the archive's content.
  static HomeTransferOutcome Import(const std::string& dataPath,
                                    const std::filesystem::path& archive,
                                    const HomeTransferOptions& options = {});

  // Puts the previous home back when a run stopped between the two renames of an import.
  static void RecoverInterruptedImport(const std::string& dataPath);
};

}  // namespace havrelo

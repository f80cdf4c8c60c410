#include "storage/HomeTransfer.h"

#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "devices/CredentialKeys.h"
#include "diagnostics/Logger.h"
#include "engine/core/HostLog.h"
#include "engine/platform/AtomicFileWriter.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/FilePicker.h"
#include "engine/platform/ZipArchiver.h"
#include "storage/HomeEvents.h"
#include "storage/HomeFileFormat.h"
#include "storage/HomeFileManager.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTokenKey = CredentialKeys::SmartThingsToken;
constexpr const char* kHueUserKey = CredentialKeys::HueUserName;

fs::path HomeFolder(const std::string& dataPath) {
  return fs::path(dataPath) / HomeFileManager::HomeDataFolder;
}

// Turns an empty string into no value, so that a credential the store returns as empty is left
// unset in the exported home.
std::optional<std::string> NonEmpty(std::string value) {
  if (value.empty()) return std::nullopt;
  return value;
}

std::string ErrorOf(const std::error_code& ec) { return ec.message(); }

// Drops the error. A path that does not exist is no error for remove_all, so callers need not
// check first; a folder that could not be removed shows up in a later step, such as a rename onto
// it.
void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace

// The counts stay zero and sceneCleared stays false, so Import sets sceneCleared itself when it
// fails after the screens' hook has run.
HomeTransferOutcome HomeTransferOutcome::Failure(std::string reason) {
  HomeTransferOutcome o;
  o.kind = Kind::Failed;
  o.reason = std::move(reason);
  return o;
}

HomeTransferOutcome HomeTransferOutcome::Failure(const absl::Status& status) {
  HomeTransferOutcome o = Failure(std::string(status.message()));
  if (status.code() == absl::StatusCode::kCancelled) o.kind = Kind::Cancelled;
  return o;
}

// A variable that is set but empty counts as not set, and so does an empty stored value, so the
// result is never empty. Both places are read on each call.
std::string HomeTransfer::ArchivePassword() {
  if (const char* v = std::getenv("HAVRELO_ARCHIVE_PASSWORD"); v != nullptr && *v != '\0') return v;
  std::string stored = engine::CredentialStore::Get().GetString(std::string(ArchivePasswordKey));
  return stored.empty() ? std::string(DefaultArchivePassword) : stored;
}

void HomeTransfer::RecoverInterruptedImport(const std::string& dataPath) {
  const fs::path home = HomeFolder(dataPath);
  const fs::path previous = fs::path(dataPath) / PreviousFolder;
  std::error_code ec;
  // A previous folder without a home is the state between Import's two renames, and only then is
  // it renamed back. When both exist, the home is kept and the previous folder stays until the
  // next import removes it.
  if (fs::exists(previous, ec) && !fs::exists(home, ec)) fs::rename(previous, home, ec);
  // Staging may be half unpacked, so nothing in it is ever reused.
  RemoveQuietly(fs::path(dataPath) / StagingFolder);
}

HomeTransferOutcome HomeTransfer::Export(const std::string& dataPath, const fs::path& archive,
                                         const HomeTransferOptions& options) {
  if (HomeFileManager::IsInHomeDataFolder(dataPath, archive))
    return HomeTransferOutcome::Failure("the archive " + archive.string() +
                                        " would be written into the home's own folder; choose "
                                        "a place outside " + HomeFolder(dataPath).string());
  RecoverInterruptedImport(dataPath);
  // The store would set an unreadable home file aside and go on with an empty home: an export
  // of that would look like a backup of the user's home and hold none of it.
  const fs::path homeFile = HomeFileManager::HomeFilePath(dataPath);
  std::error_code readable;
  if (fs::exists(homeFile, readable) && fs::file_size(homeFile, readable) > 0) {
    if (const absl::StatusOr<HomeData> stored = HomeFileManager::ReadHomeFile(homeFile);
        !stored.ok())
      return HomeTransferOutcome::Failure("the home file " + homeFile.string() +
                                          " cannot be read (" +
                                          std::string(stored.status().message()) +
                                          "); nothing was exported");
  }
  HomeData home = HomeFileManager::Load(dataPath);
  // A home file left with credentials by an older export must not keep them.
  if (home.SmartThingsToken || home.PhilipsHueBridgeUserName) {
    HomeData clean = home;
    clean.SmartThingsToken.reset();
    clean.PhilipsHueBridgeUserName.reset();
    HomeFileManager::Save(clean, dataPath);
  }
  engine::CredentialStore& credentials = engine::CredentialStore::Get();
  home.SmartThingsToken = NonEmpty(credentials.GetString(kTokenKey));
  home.PhilipsHueBridgeUserName = NonEmpty(credentials.GetString(kHueUserKey));
  const std::vector<uint8_t> bytes = HomeFileFormat::Write(home);

  engine::ZipPackOptions pack;
  pack.password = options.password.empty() ? ArchivePassword() : options.password;
  pack.encryption = options.aes ? engine::ZipEncryption::Aes256 : engine::ZipEncryption::ZipCrypto;
  pack.contentOverrides.emplace(std::string(HomeFileManager::FileName),
                                std::string(bytes.begin(), bytes.end()));
  if (options.progress)
    pack.progress = [&](double f) {
      options.progress(static_cast<float>(f));
      return true;
    };
  std::error_code ec;
  if (!archive.parent_path().empty()) fs::create_directories(archive.parent_path(), ec);
  const engine::ZipResult r = engine::ZipArchiver::Pack(HomeFolder(dataPath), archive, pack);
  if (!r.ok()) return HomeTransferOutcome::Failure(r.status());
  HomeTransferOutcome o;
  o.kind = HomeTransferOutcome::Kind::Done;
  o.files = r->entries;
  o.bytes = r->bytes;
  o.archiveBytes = fs::file_size(archive, ec);
  o.archivePath = archive.string();
  return o;
}

HomeTransferOutcome HomeTransfer::Import(const std::string& dataPath, const fs::path& archive,
                                         const HomeTransferOptions& options) {
  RecoverInterruptedImport(dataPath);
  const fs::path home = HomeFolder(dataPath);
  const fs::path staging = fs::path(dataPath) / StagingFolder;
  const fs::path previous = fs::path(dataPath) / PreviousFolder;
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec)
    return HomeTransferOutcome::Failure("cannot create " + staging.string() + ": " + ErrorOf(ec));

  auto fail = [&](auto reason) {
    RemoveQuietly(staging);
    return HomeTransferOutcome::Failure(std::move(reason));
  };

  const std::string password = options.password.empty() ? ArchivePassword() : options.password;
  std::function<bool(double)> progress;
  if (options.progress)
    progress = [&](double f) {
      options.progress(static_cast<float>(f));
      return true;
    };
  const engine::ZipResult r =
      engine::ZipArchiver::Unpack(archive, staging, password, options.limits, progress);
  if (!r.ok()) return fail(r.status());

  // The staged home file must read before anything of the current home is touched. An export
  // always writes it: an archive without one was made by something else (a zip picked by
  // mistake), and importing it would replace the home with an empty one.
  const fs::path stagedHomeFile = staging / HomeFileManager::FileName;
  if (!fs::is_regular_file(stagedHomeFile, ec))
    return fail("not a home archive: it holds no " + std::string(HomeFileManager::FileName));
  absl::StatusOr<HomeData> staged = HomeFileManager::ReadHomeFile(stagedHomeFile);
  if (!staged.ok())
    return fail("the archive's home file is unreadable: " + std::string(staged.status().message()));
  HomeData imported = *std::move(staged);
  // A floor whose point file is missing would import as a floor that cannot load.
  for (const FloorData& floor : imported.Floors) {
    for (const std::optional<std::string>* name :
         {&floor.MeshPointsFile, &floor.MeshDensityPointsFile}) {
      if (!*name || (*name)->empty()) continue;
      // PointFilePath refuses names that are not plain file names in the home data folder.
      if (!HomeFileManager::PointFilePath(dataPath, *name) ||
          !fs::is_regular_file(staging / **name, ec))
        return fail("the archive's floor \"" + floor.FloorName.value_or("") +
                    "\" names the point file " + **name + ", which the archive does not hold");
    }
  }
  const std::optional<std::string> token = imported.SmartThingsToken;
  const std::optional<std::string> hueUser = imported.PhilipsHueBridgeUserName;
  imported.SmartThingsToken.reset();
  imported.PhilipsHueBridgeUserName.reset();
  if (const absl::Status written =
          engine::AtomicFileWriter::WriteFile(stagedHomeFile, HomeFileFormat::Write(imported));
      !written.ok())
    return fail("cannot write the imported home file: " + std::string(written.message()));

  // The credentials go in with the swap: stored first (all or none), and put back as they were
  // when the swap then fails, so the store never pairs one home with the other's credentials.
  // An archive without a credential leaves the stored one as it is.
  engine::CredentialStore& credentials = engine::CredentialStore::Get();
  std::vector<std::pair<std::string, std::string>> incoming;
  if (token && !token->empty()) incoming.emplace_back(kTokenKey, *token);
  if (hueUser && !hueUser->empty()) incoming.emplace_back(kHueUserKey, *hueUser);
  std::vector<std::pair<std::string, std::string>> kept;
  std::vector<std::string> absent;
  for (const auto& [key, value] : incoming) {
    if (credentials.HasKey(key))
      kept.emplace_back(key, credentials.GetString(key));
    else
      absent.push_back(key);
  }
  if (const absl::Status stored = credentials.SetStrings(incoming); !stored.ok())
    return fail("cannot store the archive's service credentials (" +
                std::string(stored.message()) +
                "); the current home and its credentials are unchanged");
  auto restoreCredentials = [&] {
    if (const absl::Status restored = credentials.SetStrings(kept); !restored.ok())
      engine::HostLog::Error("The service credentials could not be put back: " +
                             std::string(restored.message()));
    for (const std::string& key : absent) credentials.DeleteKey(key);
  };

  // Swap: the current home goes aside first, so that whatever the screens' clean-up writes lands
  // in a folder that is then discarded.
  RemoveQuietly(previous);
  bool sceneCleared = false;
  const bool hadHome = fs::exists(home, ec);
  if (hadHome) {
    fs::rename(home, previous, ec);
    if (ec) {
      restoreCredentials();
      return fail("cannot move the current home aside: " + ErrorOf(ec));
    }
  }
  if (options.events != nullptr) {
    sceneCleared = true;
    try {
      options.events->Publish(HomeEvent::HomeWiped);
    } catch (...) {
      // The screens log their own failures; the swap goes on either way.
    }
  }
  RemoveQuietly(home);
  fs::rename(staging, home, ec);
  if (ec) {
    const std::string why = ErrorOf(ec);
    RemoveQuietly(home);
    std::error_code back;
    if (hadHome) fs::rename(previous, home, back);
    restoreCredentials();
    HomeTransferOutcome o = fail("cannot put the imported home in place: " + why);
    o.sceneCleared = sceneCleared;
    return o;
  }
  RemoveQuietly(previous);

  HomeTransferOutcome o;
  o.kind = HomeTransferOutcome::Kind::Done;
  o.files = r->entries;
  o.bytes = r->bytes;
  o.archiveBytes = fs::file_size(archive, ec);
  o.archivePath = archive.string();
  o.sceneCleared = sceneCleared;
  return o;
}

}  // namespace havrelo

// The file picker's side of export and import, as the import and export page starts them.

namespace havrelo {
namespace {

void Finish(const HomeFileManager::TransferDone& done, const HomeTransferOutcome& outcome) {
  if (done) done(outcome);
}

// Without permission the picker shows nothing and never calls back: the page hears it here.
void OnPermission(engine::FilePermission permission, const HomeFileManager::TransferDone& done,
                  const std::string& archivePath = {}) {
  engine::HostLog::Info("Permission result: " +
                        std::string(engine::FilePermissionName(permission)));
  if (permission == engine::FilePermission::Granted) return;
  HomeTransferOutcome o;
  if (permission == engine::FilePermission::NoChooser) {
    o.kind = HomeTransferOutcome::Kind::NoChooser;
    o.reason = "this device has no file chooser";
    o.archivePath = archivePath;  // an export's archive is made and stays there
  } else {
    o.kind = HomeTransferOutcome::Kind::NoPermission;
    o.reason =
        "no permission to use files (" + std::string(engine::FilePermissionName(permission)) + ")";
  }
  Finish(done, o);
}

}  // namespace

void HomeFileManager::ExportHomeData(const std::string& dataPath, const TransferDone& done) {
  try {
    const fs::path archive = fs::path(dataPath) / HomeDataFolderCompressed;
    HomeTransferOutcome outcome = HomeTransfer::Export(dataPath, archive);
    if (!outcome.ok()) {
      Logger::LogError("Exception from HomeFileManager.ExportHomeData: " + outcome.reason);
      Finish(done, HomeTransferOutcome::Failure(outcome.reason));
      return;
    }
    const engine::FilePermission permission = engine::FilePicker::Get().ExportFile(
        archive.string(), [outcome, done](bool exported) mutable {
          Logger::Log(Logger::LogLevel::DEBUG,
                      std::string("File exported: ") + (exported ? "True" : "False"));
          if (!exported) {
            outcome.kind = HomeTransferOutcome::Kind::Cancelled;
            outcome.reason = "the archive was made but not saved or shared";
          }
          Finish(done, outcome);
        });
    OnPermission(permission, done, archive.string());
  } catch (const std::exception& e) {
    Logger::LogError(std::string("Exception from HomeFileManager.ExportHomeData: ") + e.what());
    Finish(done, HomeTransferOutcome::Failure(e.what()));
  }
}

void HomeFileManager::ImportHomeData(const std::string& dataPath, const TransferDone& done,
                                     const ConfirmImport& confirm, const HomeEvents* events) {
  try {
    const std::string type = engine::FilePicker::ConvertExtensionToFileType("zip");
    const engine::FilePermission permission = engine::FilePicker::Get().PickFile(
        [dataPath, done, confirm, events](const std::optional<std::string>& path) {
          if (!path || !confirm) {
            OnImportFilePicked(dataPath, path, done, events);
            return;
          }
          confirm(*path, [dataPath, path, done, events](bool replace) {
            if (replace) {
              OnImportFilePicked(dataPath, path, done, events);
              return;
            }
            // Declined: the picked copy goes as after an import, the home stays as it is.
            std::error_code ec;
            if (fs::path(*path).parent_path().filename() == "Picked") fs::remove(*path, ec);
            HomeTransferOutcome o;
            o.kind = HomeTransferOutcome::Kind::Cancelled;
            o.reason = "the home was kept";
            Finish(done, o);
          });
        },
        {type});
    OnPermission(permission, done);
  } catch (const std::exception& e) {
    Logger::LogError(std::string("Exception from HomeFileManager.ImportHomeData: ") + e.what());
    Finish(done, HomeTransferOutcome::Failure(e.what()));
  }
}

void HomeFileManager::OnImportFilePicked(const std::string& dataPath,
                                         const std::optional<std::string>& path,
                                         const TransferDone& done, const HomeEvents* events) {
  if (!path) {
    engine::HostLog::Info("Operation cancelled");
    HomeTransferOutcome o;
    o.kind = HomeTransferOutcome::Kind::Cancelled;
    o.reason = "no archive was picked";
    Finish(done, o);
    return;
  }
  engine::HostLog::Info("Picked file: " + *path);
  HomeTransferOptions options;
  options.events = events;
  HomeTransferOutcome outcome = HomeTransfer::Import(dataPath, *path, options);
  // The picked copy has served its purpose and may hold credentials.
  std::error_code ec;
  if (fs::path(*path).parent_path().filename() == "Picked") fs::remove(*path, ec);
  if (!outcome.ok())
    Logger::LogError(
        "Exception from HomeFileManager.ImportHomeData: the archive was not imported, "
        "the current home is unchanged: " +
        outcome.reason);
  // Also after a late failure: the screens dropped the current floor and must load it again.
  if (outcome.sceneCleared && events != nullptr) events->Publish(HomeEvent::HomeChanged);
  Finish(done, outcome);
}

}  // namespace havrelo

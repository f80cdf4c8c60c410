/*
 * Packs the home into a password-protected zip, or replaces it from one, as two subcommands.
 * AddHomeArchiveCommands registers both on the given parent command over one shared argument
 * record; once CLI11 has parsed either, its callback runs Export or Import and stores the exit
 * code. Both first point the application at the requested data folder, then leave the work to
 * HomeTransfer and print one result line, or the reason on stderr. A successful import also checks
 * the stored last-used floor against the new home.
 */
#include "app/HomeArchiveCommands.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "engine/core/HostLog.h"
#include "engine/platform/Application.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"
#include "storage/CurrentFloor.h"
#include "storage/HomeFileManager.h"
#include "storage/HomeTransfer.h"
#include "ui/HomeTransferText.h"

namespace havrelo {
namespace {

// Both subcommands bind this one record; `aes` is set by the export's flag alone, and Import does
// not read it.
struct Arguments {
  std::string dataDir, archive, password;
  bool aes = false;
};

// Routes the stores' own messages: errors to stderr, the rest stays quiet.
class ErrorsToStderr {
 public:
  ErrorsToStderr() {
    engine::HostLog::SetConsoleEnabled(false);
    id_ = engine::HostLog::Subscribe([](const engine::LogMessage& m) {
      if (m.type == engine::LogType::Error || m.type == engine::LogType::Exception)
        std::fprintf(stderr, "%s\n", m.condition.c_str());
    });
  }
  ~ErrorsToStderr() { engine::HostLog::Unsubscribe(id_); }

 private:
  int id_;
};

// Configure has to come first, since the path read back here depends on it. The result lines print
// that path, so they name the folder really used even when --data-dir was left out.
std::string DataPath(const Arguments& a) {
  engine::Application::Configure(a.dataDir, {});
  engine::CredentialStore::Reload();
  return engine::Application::PersistentDataPath().string();
}

int Export(const Arguments& a) {
  ErrorsToStderr quiet;
  const std::string data = DataPath(a);
  HomeTransferOptions options;
  options.password = a.password;
  options.aes = a.aes;
  const HomeTransferOutcome o = HomeTransfer::Export(data, a.archive, options);
  if (!o.ok()) {
    std::fprintf(stderr, "havrelo home export: %s\n", o.reason.c_str());
    return 1;
  }
  // The count picks the plural: 1 gives "1 file", 0 or 2 give "files".
  std::printf("Exported %llu file%s (%s) of %s/%s to %s (%s)\n",
              static_cast<unsigned long long>(o.files), o.files == 1 ? "" : "s",
              Megabytes(o.bytes).c_str(), data.c_str(),
              std::string(HomeFileManager::HomeDataFolder).c_str(), a.archive.c_str(),
              a.aes ? "AES-256" : "ZipCrypto");
  return 0;
}

int Import(const Arguments& a) {
  ErrorsToStderr quiet;
  const std::string data = DataPath(a);
  HomeTransferOptions options;
  options.password = a.password;
  const HomeTransferOutcome o = HomeTransfer::Import(data, a.archive, options);
  if (!o.ok()) {
    std::fprintf(stderr, "havrelo home import: %s: %s; the current home is unchanged\n",
                 a.archive.c_str(), o.reason.c_str());
    return 1;
  }
  // Loaded only after a successful import, so the floor count and the check below describe the
  // imported home.
  const HomeData home = HomeFileManager::Load(data);
  // The last-used floor of the replaced home is not one of these: without it, the next start
  // (and `floor export-ply`) chooses among the imported floors as after a first import.
  engine::Preferences::Reload();
  const std::string lastUsed = CurrentFloor::Id();
  // With "a" as the last-used floor and "b" and "c" imported, nothing matches and the setting is
  // cleared; had "b" been last used, it would stay.
  if (!lastUsed.empty() &&
      std::none_of(home.Floors.begin(), home.Floors.end(),
                   [&](const FloorData& f) { return f.UniqueGuid == lastUsed; }))
    CurrentFloor::Clear();
  std::printf("Imported %llu file%s (%s) from %s into %s/%s: %zu floor%s\n",
              static_cast<unsigned long long>(o.files), o.files == 1 ? "" : "s",
              Megabytes(o.bytes).c_str(), a.archive.c_str(), data.c_str(),
              std::string(HomeFileManager::HomeDataFolder).c_str(), home.Floors.size(),
              home.Floors.size() == 1 ? "" : "s");
  return 0;
}

}  // namespace

// CLI11 writes into the bound members during parsing, after this function has returned. The
// callbacks therefore hold the shared pointer by value, which keeps the record alive. `exitCode`
// is held by reference: the caller must keep it until parsing ends, and it stays untouched when
// neither command ran.
void AddHomeArchiveCommands(CLI::App& home, int& exitCode) {
  auto args = std::make_shared<Arguments>();
  const std::string passwordHelp =
      "Archive password (default: the configured archive password, HAVRELO_ARCHIVE_PASSWORD)";

  CLI::App* exp =
      home.add_subcommand("export", "Pack the whole home into a password-protected zip");
  exp->add_option("--data-dir", args->dataDir, "Private data folder");
  exp->add_option("--out", args->archive, "Archive to write (replaced only when complete)")
      ->required();
  exp->add_option("--password", args->password, passwordHelp);
  exp->add_flag("--aes", args->aes, "Encrypt with AES-256 instead of ZipCrypto");
  exp->callback([args, &exitCode] { exitCode = Export(*args); });

  CLI::App* imp = home.add_subcommand(
      "import", "Replace the home with an archive's content (the current home stays on failure)");
  imp->add_option("FILE", args->archive, "Archive to import")->required();
  imp->add_option("--data-dir", args->dataDir, "Private data folder");
  imp->add_option("--password", args->password, passwordHelp);
  imp->callback([args, &exitCode] { exitCode = Import(*args); });
}

}  // namespace havrelo

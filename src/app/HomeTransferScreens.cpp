/*
 * Connects the 3D home view's export and import actions to HomeFileManager and turns each outcome
 * into a sentence for the page. WireHomeTransfer fills two callbacks of the view and sets the
 * hooks HomeTransfer uses around an import. The data path is looked up when a callback runs, and
 * the outcome returns through the page's `done`.
 */
#include "app/HomeTransferScreens.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/platform/Application.h"
#include "storage/HomeFileManager.h"
#include "ui/Home3DViewManager.h"
#include "ui/UIManager.h"

namespace havrelo {
namespace {

// Decimal megabytes with one digit: 12,345,678 bytes give "12.3 MB", and 40,000 give "0.0 MB".
std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// The switch has no default, so a compiler can point out a kind added later. Failed leaves it for
// the last return, the one text that carries the reason.
std::string ExportText(const HomeTransferOutcome& o) {
  switch (o.kind) {
    case HomeTransferOutcome::Kind::Done:
      return "Home exported (" + Megabytes(o.archiveBytes) + ").";
    case HomeTransferOutcome::Kind::Cancelled:
      return "The archive was made but not saved or shared.";
    case HomeTransferOutcome::Kind::NoPermission:
      return "No permission to save files: allow it and try again.";
    case HomeTransferOutcome::Kind::NoChooser:
      return "This device has no file chooser, so the archive cannot be saved where you pick. "
             "It was made at " + o.archivePath + ".";
    case HomeTransferOutcome::Kind::Failed:
      break;
  }
  return "Export failed: " + o.reason + ".";
}

std::string ImportText(const HomeTransferOutcome& o) {
  switch (o.kind) {
    case HomeTransferOutcome::Kind::Done:
      return "Home imported (" + Megabytes(o.archiveBytes) + ").";
    case HomeTransferOutcome::Kind::Cancelled:
      return "Import cancelled: nothing was changed.";
    case HomeTransferOutcome::Kind::NoPermission:
      return "No permission to open files: allow it and try again.";
    case HomeTransferOutcome::Kind::NoChooser:
      return "This device has no file chooser, so no archive can be picked. Nothing was changed.";
    case HomeTransferOutcome::Kind::Failed:
      break;
  }
  return "Import failed, your home is unchanged: " + o.reason + ".";
}

}  // namespace

// The hook keeps a reference to `view`, so the view must live as long as the hooks can be called.
void WireHomeTransfer(Home3DViewManager& view) {
  view.screens.ExportHomeData = [](std::function<void(const std::string&)> done) {
    HomeFileManager::ExportHomeData(engine::Application::PersistentDataPath().string(),
                                    [done](const HomeTransferOutcome& o) { done(ExportText(o)); });
  };
  // An import empties the 3D view only once the archive has proved good, then starts the app
  // again on the imported home.
  HomeTransfer::SetHooks({[&view] { view.DestoryCurrentMeshAndPlacedDevices(); },
                          [] {
                            // Looked up when the hook runs rather than at wiring time; without a
                            // UIManager the restart is skipped.
                            if (UIManager* ui = UIManager::Find()) ui->ReloadApp();
                          }});
  view.screens.ImportHomeData =
      [](std::function<void(const std::string&)> done,
         std::function<void(const std::string&, std::function<void(bool)>)> ask) {
        HomeFileManager::ImportHomeData(
            engine::Application::PersistentDataPath().string(),
            [done](const HomeTransferOutcome& o) { done(ImportText(o)); },
            [ask](const std::string& path, std::function<void(bool)> answer) {
              // The question shows just the file name, so "/tmp/x/home.zip" is asked about as
              // "home.zip". The page's answer goes straight back to the import.
              ask(std::filesystem::path(path).filename().string(), std::move(answer));
            });
      };
}

}  // namespace havrelo

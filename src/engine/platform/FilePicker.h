#pragma once
// Picking a file to open and handing a file to the user to keep (save or share). Both return a
// permission outcome at once; with Granted the flow is shown and the callback arrives later on
// the frame thread (through the main-thread queue), exactly once. Without permission nothing is
// shown and the callback is not called.
//
// A picked file reaches the callback as the path of a readable copy in the temporary cache
// folder, so the caller never reads from wherever the user pointed.
//
// Backends: the desktop's file chooser (the XDG desktop portal over D-Bus, or zenity where no
// portal answers), and a scripted one for headless runs whose answers come from script lines
// (`pick PATH`, `pick cancel`, `export-to PATH`). Call from the frame thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// NoChooser: the device has no file chooser at all (nothing to grant).
enum class FilePermission { Denied = 0, Granted = 1, ShouldAsk = 2, NoChooser = 3 };

// "Denied", "Granted", "ShouldAsk" or "NoChooser".
std::string_view FilePermissionName(FilePermission permission);

class FilePicker {
 public:
  using PickCallback = std::function<void(std::optional<std::string> path)>;
  using ExportCallback = std::function<void(bool exported)>;

  virtual ~FilePicker() = default;

  // The type identifier (MIME type) for a file extension without its dot, e.g. "zip".
  static std::string ConvertExtensionToFileType(std::string_view extension);

  virtual FilePermission PickFile(PickCallback callback,
                                  const std::vector<std::string>& allowedFileTypes) = 0;
  virtual FilePermission ExportFile(const std::string& path, ExportCallback callback) = 0;

  // The process-wide picker: the scripted one once UseScripted() was called, else the desktop's.
  static FilePicker& Get();
  static void UseScripted();
  static void Set(std::unique_ptr<FilePicker> picker);

  // Answers for the scripted picker: the oldest waiting request takes the answer, or the next
  // request does when none waits. `pick` with no path cancels.
  static void ScriptPick(std::optional<std::filesystem::path> path);
  static void ScriptExportTo(std::filesystem::path destination);
  // Requests of the scripted picker still waiting for an answer.
  static int ScriptWaiting();

  // Copies `source` into the cache folder under its own file name; nullopt with the reason
  // logged when it cannot be read.
  static std::optional<std::string> ReadableCopy(const std::filesystem::path& source);
  // Copies the file to the destination the user chose (replacing it atomically).
  static bool CopyTo(const std::filesystem::path& source, const std::filesystem::path& destination);
};

// The desktop's chooser; defined in DesktopFilePicker.cpp.
std::unique_ptr<FilePicker> MakeDesktopFilePicker();

}  // namespace engine

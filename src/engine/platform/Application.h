#pragma once
// Application services: folders, identity, clock, randomness and the hooks a desktop host serves
// (browser, clipboard, quit, screen). Folders come from, in order: Configure() (the command-line
// flags), HAVRELO_DATA_DIR / HAVRELO_CACHE_DIR, then $XDG_DATA_HOME/<folder> and
// $XDG_CACHE_HOME/<folder> (~/.local/share and ~/.cache when unset), the folder being the
// identity's. The application hands its identity over at start; until then the engine's neutral
// one holds. Thread-safe.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace engine {

class Application {
 public:
  struct Identity {
    std::string name = "Application";          // window titles, keyring labels
    std::string identifier = "engine.application";  // the package identifier
    std::string version = "0.0.0";
    std::string folderName = "application";    // under the data and cache homes
  };
  static void SetIdentity(Identity identity);
  static Identity GetIdentity();

  // Empty paths keep the default.
  static void Configure(const std::filesystem::path& dataDir,
                        const std::filesystem::path& cacheDir);

  // Created on first use.
  static std::filesystem::path PersistentDataPath();
  // Where PersistentDataPath is, without making the folder.
  static std::filesystem::path PersistentDataPathUnmade();
  static std::filesystem::path TemporaryCachePath();

  static std::string Name();
  static std::string Version();
  static std::string Identifier();  // the package identifier
  // An application-specific hash of /etc/machine-id (never the raw id); "n/a" when there is none.
  static std::string DeviceUniqueIdentifier();

  // Local date and time as "yyyy-MM-dd HH:mm:ss" and its parts.
  static std::string LocalDateTimeText();
  static double TimeSinceStartup();

  // Uniform integer in [minInclusive, maxExclusive).
  static int RandomRange(int minInclusive, int maxExclusive);

  // Host hooks. Without a handler the request is logged and otherwise ignored.
  // True when a browser was started for it; false (logged) without one.
  static bool OpenURL(const std::string& url);
  static void SetClipboardText(const std::string& text);
  static std::string GetClipboardText();
  static void Quit();
  static bool QuitRequested();
  static int ScreenWidth();
  static int ScreenHeight();
  static void SetScreenSize(int width, int height);
  static void SetSleepTimeoutNever(bool never);

  struct Hooks {
    std::function<bool(const std::string&)> openUrl;  // true: a browser was started
    std::function<void(const std::string&)> setClipboard;
    std::function<std::string()> getClipboard;
  };
  static void SetHooks(Hooks hooks);
  // The last URL passed to OpenURL; for tests and headless scripts.
  static std::string LastOpenedURL();
};

}  // namespace engine

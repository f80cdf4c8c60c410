#pragma once
// The host runtime's outer loop: a GL context (an SDL2 window, or off-screen EGL with no window
// system), the scene's frame loop, the renderer, the 2D interface and the input feed, optionally
// driven by a script. It knows nothing of the application: the scene is built by the callback.
// Headless runs use the driven clock (one fixed step per frame), so scripted waits are exact.

#include <filesystem>
#include <functional>
#include <string>

namespace engine {

class Scene;
struct RenderStats;

struct HostOptions {
  bool headless = false;
  int width = 540;
  int height = 960;
  std::filesystem::path script;  // empty: none
  std::filesystem::path screenshotDir = "out";
  int frames = 0;                       // 0: until quit (headless: until the script ends)
  double secondsPerFrame = 1.0 / 30.0;  // the driven clock's step when headless
  double sceneBudgetMs = 20.0;          // point drawing per frame before views are thinned
  std::string title;  // empty: the application's name
  std::filesystem::path windowIcon;  // a PNG; empty or unreadable: the window manager's default
  // Called after each drawn frame with what the renderer did in it; for long-run probes.
  std::function<void(Scene&, const RenderStats&)> afterFrame;
};

class AppHost {
 public:
  // Runs until the window closes, the application quits, the script ends (headless) or the frame
  // count is reached. Returns 0, 1 when script checks failed, 2 when the host could not start.
  static int Run(const HostOptions& options, const std::function<void(Scene&)>& buildScene);
  // The window's class (X11 WM_CLASS, the Wayland app id): the desktop entry's name, so the
  // window manager groups the window with its menu entry. SDL reads it from the environment, so
  // call this at the start of main(), before any thread runs; a class the user set wins.
  static void SetWindowClass(const std::string& windowClass);
};

}  // namespace engine

/*
 * Runs the application's outer loop on a GL surface, which is either an SDL window or an
 * off-screen framebuffer behind one small interface. The window translates SDL events into calls
 * on Input, while a headless run gets its input from a script alone. Each frame polls events, lets
 * the script act, ticks the scene, lays out the interface, draws the view and the interface over
 * it, then takes screenshots and presents. The surface is created first and destroyed last,
 * because the renderer and the interface need its GL context. What happens during drawing reaches
 * the interface's handlers only in the next frame's tick.
 */
#include "engine/host/AppHost.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include <SDL.h>

#include "engine/host/FrameStats.h"
#include "engine/host/ScriptRunner.h"
#include "engine/platform/FilePicker.h"
#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/gui/GuiSystem.h"
#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "engine/platform/http/HttpClient.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/HeadlessGlContext.h"
#include "engine/render/PngWriter.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

// The GL surface the frame ends in: a window or the headless off-screen framebuffer.
class Surface {
 public:
  // Run holds the surface through this base, so the destructor must be virtual for the window or
  // the off-screen context to be released.
  virtual ~Surface() = default;
  virtual unsigned framebuffer() const = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Returns false when the window was closed.
  virtual bool PollEvents() { return true; }
  virtual void Present() {}
};

// Inherits the empty Present and a PollEvents that returns true each time, so nothing here ends a
// run; the loop's own conditions have to.
class HeadlessSurface : public Surface {
 public:
  bool Create(int w, int h) {
    std::string error;
    if (!ctx_.Create(w, h, &error)) {
      HostLog::Error("Headless GL context: " + error);
      return false;
    }
    return true;
  }
  unsigned framebuffer() const override { return ctx_.framebuffer(); }
  int width() const override { return ctx_.width(); }
  int height() const override { return ctx_.height(); }

 private:
  HeadlessGlContext ctx_;
};

// Web addresses go to the desktop's browser through xdg-open, as one argument and never through a
// shell; anything but http(s) is refused, so a stored or received text cannot start a program.
bool OpenInBrowser(const std::string& url) {
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
    HostLog::Warning("Not opening an address that is not a web address: " + url);
    return false;
  }
  HostLog::Info("Open URL: " + url);
  std::string program = "xdg-open";
  // An argument list needs writable char pointers and a closing null. Both strings outlive the
  // spawn call, which is as long as the pointers are used.
  std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns an error number, with 0 for success. A true result from this function
  // therefore means that the helper started, not that a page opened.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) {
    HostLog::Warning("No browser could be started for " + url);
    return false;
  }
  // Reap it without waiting: xdg-open hands the address over and ends.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

// Returns a pointer to one static value that the next call overwrites, so callers must copy the
// key at once. Null stands for a key the engine does not take, and the event is then dropped.
KeyCode* MapKey(SDL_Keycode k) {
  static KeyCode code;
  switch (k) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      code = KeyCode::Escape;
      break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      code = KeyCode::Return;
      break;
    case SDLK_BACKSPACE:
      code = KeyCode::Backspace;
      break;
    case SDLK_DELETE:
      code = KeyCode::Delete;
      break;
    case SDLK_TAB:
      code = KeyCode::Tab;
      break;
    case SDLK_LEFT:
      code = KeyCode::LeftArrow;
      break;
    case SDLK_UP:
      code = KeyCode::UpArrow;
      break;
    case SDLK_DOWN:
      code = KeyCode::DownArrow;
      break;
    case SDLK_w:
      code = KeyCode::W;
      break;
    case SDLK_a:
      code = KeyCode::A;
      break;
    case SDLK_s:
      code = KeyCode::S;
      break;
    case SDLK_d:
      code = KeyCode::D;
      break;
    case SDLK_RIGHT:
      code = KeyCode::RightArrow;
      break;
    case SDLK_HOME:
      code = KeyCode::Home;
      break;
    case SDLK_END:
      code = KeyCode::End;
      break;
    default:
      return nullptr;
  }
  return &code;
}

class WindowSurface : public Surface {
 public:
  // Undoes Create in reverse: the context, then its window, then SDL itself. Each step has its own
  // check, because Create may have failed after any of them.
  ~WindowSurface() override {
    if (gl_ != nullptr) SDL_GL_DeleteContext(gl_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (started_) SDL_Quit();
  }
  bool Create(const std::string& title, int w, int h, const std::filesystem::path& icon) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      HostLog::Error(std::string("SDL could not start: ") + SDL_GetError());
      return false;
    }
    // Set only once SDL has started, so that a failure further down still leads to SDL_Quit in the
    // destructor.
    started_ = true;
    // SDL can report a finger as a mouse and a mouse as a finger. Both are turned off, or one tap
    // would reach Input twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // These attributes must be set before the window is created, since SDL picks the window's
    // pixel format from them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) {
      HostLog::Error(std::string("No window: ") + SDL_GetError());
      return false;
    }
    SetIcon(icon);
    gl_ = SDL_GL_CreateContext(window_);
    if (gl_ == nullptr) {
      HostLog::Error(std::string("No OpenGL 3.3 core context: ") + SDL_GetError());
      return false;
    }
    SDL_GL_SetSwapInterval(0);  // software GL: never wait for a vertical blank on top
    SDL_StartTextInput();
    // The hooks capture nothing, so they hold no pointer to this surface.
    Application::SetHooks({OpenInBrowser,
                           [](const std::string& t) { SDL_SetClipboardText(t.c_str()); },
                           [] {
                             char* t = SDL_GetClipboardText();
                             // The text is copied before SDL's buffer is freed; a null result
                             // becomes an empty string.
                             std::string s = t != nullptr ? t : "";
                             SDL_free(t);
                             return s;
                           }});
    return true;
  }
  unsigned framebuffer() const override { return 0; }
  // Asked afresh on each call, so a resized window is noticed by the next frame without handling a
  // resize event.
  int width() const override {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
  }
  int height() const override {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
  }
  bool PollEvents() override {
    const float h = static_cast<float>(height());
    const float w = static_cast<float>(width());
    // SDL counts y down from the top, the engine up from the bottom: in a window 960 high, y = 100
    // becomes 860.
    auto pt = [h](int x, int y) {
      return Vector2(static_cast<float>(x), h - static_cast<float>(y));
    };
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          // Leaves any later events in the queue; Run ends its loop on false without drawing
          // another frame.
          return false;
        case SDL_MOUSEMOTION:
          if (e.motion.which != SDL_TOUCH_MOUSEID) Input::MouseMove(pt(e.motion.x, e.motion.y));
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
          if (e.button.which == SDL_TOUCH_MOUSEID) break;
          // Left is button 0 and right is button 1; the others give -1 and are ignored.
          const int b = e.button.button == SDL_BUTTON_LEFT    ? 0
                        : e.button.button == SDL_BUTTON_RIGHT ? 1
                                                              : -1;
          if (b >= 0)
            Input::MouseButton(b, e.type == SDL_MOUSEBUTTONDOWN, pt(e.button.x, e.button.y));
          break;
        }
        case SDL_MOUSEWHEEL: {
          int x = 0, y = 0;
          SDL_GetMouseState(&x, &y);
          Input::MouseWheel(static_cast<float>(e.wheel.y), pt(x, y));
          break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
          // SDL gives touch positions as shares of the window from its top left. At 540 x 960,
          // (0.5, 0.25) becomes (270, 720).
          const Vector2 p(e.tfinger.x * w, h - e.tfinger.y * h);
          // Only a finger going down may claim a slot. Moves and lifts of a finger that has none,
          // such as an eleventh one, get -1 and are dropped.
          const int id = FingerId(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
          if (id < 0) break;
          if (e.type == SDL_FINGERDOWN)
            Input::FingerDown(id, p);
          else if (e.type == SDL_FINGERMOTION)
            Input::FingerMove(id, p);
          else {
            Input::FingerUp(id, p);
            // Freed after the lift is reported, so the next finger down can take this id again.
            fingers_[static_cast<size_t>(id)] = 0;
          }
          break;
        }
        case SDL_KEYDOWN:
          // SDL repeats this event while a key is held, and the repeats are passed on too.
          if (KeyCode* k = MapKey(e.key.keysym.sym)) Input::KeyDown(*k);
          break;
        case SDL_KEYUP:
          if (KeyCode* k = MapKey(e.key.keysym.sym)) Input::KeyUp(*k);
          break;
        case SDL_TEXTINPUT:
          Input::Text(e.text.text);
          break;
        default:
          break;
      }
    }
    return true;
  }
  void Present() override { SDL_GL_SwapWindow(window_); }

 private:
  // Touch fingers get the lowest free small ids, so the first finger is finger 0.
  int FingerId(SDL_FingerID sdl, bool down) {
    // Slots hold the SDL id plus one, because 0 marks a free slot and SDL's own ids may be 0:
    // finger 0 is stored as 1.
    for (size_t i = 0; i < fingers_.size(); ++i)
      if (fingers_[i] == sdl + 1) return static_cast<int>(i);
    if (!down) return -1;
    for (size_t i = 0; i < fingers_.size(); ++i)
      if (fingers_[i] == 0) {
        fingers_[i] = sdl + 1;
        return static_cast<int>(i);
      }
    return -1;
  }
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  // A missing or unreadable icon never stops the start; the window just keeps its default one.
  void SetIcon(const std::filesystem::path& file) {
    if (file.empty()) return;
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    if (const absl::Status read = ReadPng(file, w, h, rgba); !read.ok()) {
      HostLog::Warning("No window icon from " + file.string() + ": " +
                       std::string(read.message()));
      return;
    }
    // The surface borrows the pixels in rgba, four bytes each, so a row of a 64-pixel icon takes
    // 256 bytes. The vector must live until the surface is freed.
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window_, icon);  // copies the pixels
    SDL_FreeSurface(icon);
  }

  bool started_ = false;
  std::vector<SDL_FingerID> fingers_ = std::vector<SDL_FingerID>(10, 0);
};

}  // namespace

void AppHost::SetWindowClass(const std::string& windowClass) {
  // SDL 2 takes these from the environment only (not as hints) when its video system starts.
  setenv("SDL_VIDEO_X11_WMCLASS", windowClass.c_str(), 0);
  // The final 0 in both calls keeps a value that is already in the environment.
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", windowClass.c_str(), 0);
}

// Sets up in order of dependence and returns 2 at the first step that fails, before any frame
// runs. Failed script steps do not stop the loop; they only change the result at the end.
int AppHost::Run(const HostOptions& o, const std::function<void(Scene&)>& buildScene) {
  std::unique_ptr<Surface> surface;
  if (o.headless) {
    FilePicker::UseScripted();  // no dialogs off-screen: the script answers
    auto s = std::make_unique<HeadlessSurface>();
    if (!s->Create(o.width, o.height)) return 2;
    surface = std::move(s);
  } else {
    auto s = std::make_unique<WindowSurface>();
    if (!s->Create(o.title.empty() ? Application::Name() : o.title, o.width, o.height,
                   o.windowIcon))
      return 2;
    surface = std::move(s);
  }

  ScriptRunner script;
  script.SetScreenshotDir(o.screenshotDir);
  // The script turns gesture durations into frames with this step. At 1/30 s, a drag of 0.3 s
  // takes 9 moves.
  script.SetSecondsPerFrame(o.headless ? o.secondsPerFrame : 1.0 / 30.0);
  if (!o.script.empty()) {
    std::string error;
    if (!script.LoadFile(o.script, &error)) {
      HostLog::Error("Script " + o.script.string() + ": " + error);
      return 2;
    }
  }

  Time::UseDrivenClock(o.headless);
  if (o.headless) Time::SetDrivenFrameStep(o.secondsPerFrame);
  Input::Reset();
  // Set before the scene is built, so the callback can already read the real size.
  Application::SetScreenSize(surface->width(), surface->height());

  int exitCode = 0;
  {
    // Everything in this block is destroyed at its closing brace, while the surface and its
    // context still exist.
    GlRenderer renderer;
    if (!renderer.Initialize()) return 2;
    renderer.SetFrameBudgetMs(o.sceneBudgetMs);
    GuiSystem gui;
    if (!gui.Initialize()) return 2;
    // The resolver keeps a reference to the renderer, which is declared before the interface and
    // so outlives it.
    gui.SetTextureResolver([&renderer](Texture2D& t) { return renderer.TextureFor(t); });

    Scene scene;
    FrameLoop loop(scene);
    loop.AddInputHook([&gui] {
      Input::BeginFrame();
      gui.DispatchEvents();
    });
    // Replies of the frame's HTTP exchanges reach their tasks before the components update.
    loop.AddInputHook([] { HttpClient::Get().Pump(); });
    buildScene(scene);
    // The scene is wired: its components get their ready step before the first frame.
    scene.StartComponents();

    // Reads from the surface's own framebuffer, so it must run after the interface is drawn and
    // before Present.
    auto screenshot = [&](const std::filesystem::path& file) {
      std::vector<uint8_t> px;
      const int w = surface->width(), h = surface->height();
      if (!GlRenderer::ReadPixels(surface->framebuffer(), w, h, px)) return false;
      if (const absl::Status written = WritePng(file, w, h, px); !written.ok()) {
        HostLog::Error("PNG " + file.string() + ": " + std::string(written.message()));
        return false;
      }
      return true;
    };

    FrameStats stats;
    auto last = std::chrono::steady_clock::now();
    // A count of 0 or less never ends the loop here; a count of 3 runs frames 0, 1 and 2.
    for (int frame = 0; o.frames <= 0 || frame < o.frames; ++frame) {
      const auto frameStart = std::chrono::steady_clock::now();
      if (!surface->PollEvents()) break;
      const int w = surface->width(), h = surface->height();
      // Updated before the script and the layout, since script points given in percent are worked
      // out from this size.
      if (w != Application::ScreenWidth() || h != Application::ScreenHeight())
        Application::SetScreenSize(w, h);
      // Runs before the tick so that the script's touches and keys count in this frame. This
      // frame's layout comes later, so the script aims at controls where an earlier layout put
      // them.
      if (!o.script.empty()) script.BeforeFrame(scene, gui, h);
      loop.Tick();
      gui.Layout(scene, w, h);
      // Taken after the layout and before any drawing, so the logic figure covers events, script,
      // tick and layout.
      const auto logicEnd = std::chrono::steady_clock::now();
      // The view goes into the framebuffer only when the interface does not cover it with its
      // kept picture of the view and the plates.
      renderer.Render(scene, w, h, surface->framebuffer(), false);
      const auto now = std::chrono::steady_clock::now();
      // Headless runs pass the fixed step, so the interface advances alike on slow and fast
      // machines. A window passes the real time since this point of the previous frame.
      const float dt = o.headless ? static_cast<float>(o.secondsPerFrame)
                                  : std::chrono::duration<float>(now - last).count();
      last = now;
      gui.DrawOver(renderer, surface->framebuffer(), w, h, dt);
      // Reading one pixel waits for the frame's drawing, so its cost counts in this frame.
      std::vector<uint8_t> probe;
      GlRenderer::ReadPixels(surface->framebuffer(), 1, 1, probe);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                  frameStart)
                            .count();
      stats.Record(ms, std::chrono::duration<double, std::milli>(logicEnd - frameStart).count());
      if (frame == 0)
        HostLog::Info("First frame drawn " +
                      std::to_string(static_cast<int>(Application::TimeSinceStartup() * 1000.0)) +
                      " ms after start");
      // Comes after the timing, so writing a PNG is not counted, and before Present, because a
      // swap leaves the back buffer's content undefined.
      if (!o.script.empty()) script.AfterFrame(screenshot);
      if (o.afterFrame) o.afterFrame(scene, renderer.stats());
      surface->Present();
      // Checked after Present, so the frame in which quitting was requested is still shown.
      if (Application::QuitRequested() || script.quitRequested()) break;
      // A finished script ends a headless run only when no frame count was given; with one, the
      // remaining frames still run.
      if (o.headless && !o.script.empty() && script.finished() && o.frames <= 0) break;
      if (o.headless && o.script.empty() && o.frames <= 0) break;  // nothing would ever change
    }
    // Empties the scene while the renderer, the interface and the GL context are all still alive.
    scene.Clear();
    HostLog::Info(stats.Summary());
    // Counts failed checks, steps that could not be carried out and screenshots that could not be
    // written.
    if (script.failures() > 0) {
      HostLog::Error("Script finished with " + std::to_string(script.failures()) +
                     " failed step(s)");
      exitCode = 1;
    }
  }
  // The clock is shared state, so the real one is put back for whatever runs after this call.
  Time::UseDrivenClock(false);
  return exitCode;
}

}  // namespace engine

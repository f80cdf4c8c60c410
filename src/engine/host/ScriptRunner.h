#pragma once
// Runs a small script of touches, keys, waits, screenshots and checks against the live host, one
// step per frame. Lines (# starts a comment):
//   wait 1.5 | wait 1.5s | wait 12f        seconds of frame clock, or frames
//   tap TARGET                             TARGET: a control's node name, X,Y in pixels, or a
//                                          3D node (NAME or NAME/CHILD) where the camera shows it,
//                                          NAME/CHILD@X,Y,Z a point in that node's own frame
//                                          a tap on the spot of the last one waits until
//                                          0.5 s have passed since it, as a person's would
//   double-tap TARGET                      two taps on one point, one right after the other
//   drag TARGET TARGET [DURATION]          from the top left as in screenshots; DURATION 0.3s
//   pinch X,Y FACTOR [DURATION]            two fingers about X,Y spreading by FACTOR
//   turn X,Y DEGREES [DURATION]            two fingers turning about X,Y
//                                          (both start a share of the screen height apart, the
//                                          same angle of view at every size)
//   key escape|enter|backspace|tab|delete  one press
//   type "TEXT"                            typed text (quotes optional for one word)
//   screenshot FILE                        PNG of the frame, relative to the screenshot folder
//   expect-text NAME "TEXT"                a label, button or input field shows TEXT; a 3D
//                                          NAME/CHILD path a shown text of the scene
//   wait-active NAME true|false SECONDS    waits until the node is (not) shown, at most SECONDS of
//                                          frame clock (then a failed check)
//   expect-active NAME true|false          the node is (not) shown; a NAME/CHILD path of the
//                                          3D scene is shown or not found among shown nodes
//   pick PATH | pick cancel                answers the file picker's (next) pick
//   export-to PATH                         answers the file picker's (next) export
//   quit
// A failed check or an unknown target is logged and counted; the script goes on. Frame thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

class Scene;
class GuiSystem;

class ScriptRunner {
 public:
  struct Command {
    std::string verb;
    std::vector<std::string> args;
    int line = 0;
  };

  // False with the line and reason in `error` for a line it cannot read.
  bool Load(const std::string& text, std::string* error = nullptr);
  bool LoadFile(const std::filesystem::path& file, std::string* error = nullptr);

  // Feeds this frame's part of the current command; call before the frame ticks. `height` is the
  // screen height for turning top-left script coordinates into screen points.
  void BeforeFrame(Scene& scene, const GuiSystem& gui, int height);
  // Takes a screenshot the script asked for in this frame; call after the frame is drawn.
  void AfterFrame(const std::function<bool(const std::filesystem::path&)>& screenshot);

  void SetScreenshotDir(std::filesystem::path dir) { screenshotDir_ = std::move(dir); }
  // Frame length used to turn gesture durations in seconds into frames.
  void SetSecondsPerFrame(double s) { secondsPerFrame_ = s > 0.0 ? s : 1.0 / 30.0; }
  bool finished() const { return next_ >= commands_.size() && !busy(); }
  bool quitRequested() const { return quit_; }
  int failures() const { return failures_; }
  const std::vector<std::string>& screenshotsWritten() const { return written_; }

 private:
  bool busy() const {
    return gestureFramesLeft_ > 0 || waitFrames_ > 0 || waitUntil_ >= 0.0 || waitActive_;
  }
  bool Resolve(const std::string& target, Scene& scene, const GuiSystem& gui, int height,
               Vector2& out);
  void Fail(const Command& c, const std::string& why);
  void StepGesture();
  int Frames(const std::string& duration) const;

  std::vector<Command> commands_;
  size_t next_ = 0;
  std::filesystem::path screenshotDir_ = "out";
  std::string pendingShot_;
  std::vector<std::string> written_;
  int failures_ = 0;
  bool quit_ = false;
  int waitFrames_ = 0;
  double waitUntil_ = -1.0;
  // wait-active: the command and until when of the frame clock.
  std::optional<Command> waitActive_;
  double waitActiveUntil_ = 0.0;
  // The gesture in progress: fingers from `from` to `to` over `gestureFrames_`.
  int gestureFrames_ = 0;
  int gestureFramesLeft_ = 0;
  int gestureFingers_ = 0;
  int gestureStep_ = 0;
  std::function<Vector2(int finger, float t)> path_;
  double secondsPerFrame_ = 1.0 / 30.0;
  // The last tap, for the pause before the next one on the same spot.
  static constexpr double kTapPauseSeconds = 0.5;
  static constexpr float kTapPausePixels = 64.0f;
  Vector2 lastTapAt_{0.0f};
  double lastTapTime_ = -1.0;
};

}  // namespace engine

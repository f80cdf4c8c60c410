#include "engine/host/ScriptRunner.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"
#include "engine/gui/Controls.h"
#include "engine/platform/FilePicker.h"
#include "engine/gui/Canvas.h"
#include "engine/gui/GuiSystem.h"
#include "engine/render/Camera.h"
#include "engine/render/TextMesh.h"
#include "engine/input/Input.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

// The fingers of a pinch or a turn start this share of the screen's height from its centre (100
// pixels at 960 high). As a share of the height they span the same angle of the view at every
// screen size, so a pinch moves a 3D view alike on a laptop's window and on a phone.
constexpr float kPinchRadiusOfHeight = 100.0f / 960.0f;

// Splits a line into words; "double quoted" words may hold spaces.
std::vector<std::string> Words(const std::string& line) {
  // A quoted "" gives an empty word that is kept, so a check can expect an empty text.
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // A # starts a comment only where a word would begin; inside a word, as in a#b, it is an
    // ordinary character.
    if (i >= line.size() || line[i] == '#') break;
    std::string w;
    // There is no escape for a quote inside quotes, and a missing closing quote takes the rest of
    // the line.
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') w += line[i++];
      // Steps over the closing quote. If it was missing, i ends up past the line's length, which
      // the loop conditions allow for.
      ++i;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w += line[i++];
    }
    out.push_back(w);
  }
  return out;
}

// stof throws for text that is no number or is out of range, and both become false. Text after the
// number is ignored, so "12abc" reads as 12.
bool ParseFloat(const std::string& s, float& v) {
  try {
    size_t used = 0;
    v = std::stof(s, &used);
    return used > 0;
  } catch (...) {
    return false;
  }
}

// Reads "X,Y", split at the first comma. p.x may already be changed when this returns false, so
// use p only on true.
bool ParsePoint(const std::string& s, Vector2& p) {
  const auto comma = s.find(',');
  if (comma == std::string::npos) return false;
  return ParseFloat(s.substr(0, comma), p.x) && ParseFloat(s.substr(comma + 1), p.y);
}

// Names must match exactly, in lower case. An unknown name leaves k untouched.
bool KeyFromName(const std::string& name, KeyCode& k) {
  static const std::pair<const char*, KeyCode> table[] = {{"escape", KeyCode::Escape},
                                                          {"back", KeyCode::Escape},
                                                          {"enter", KeyCode::Return},
                                                          {"return", KeyCode::Return},
                                                          {"backspace", KeyCode::Backspace},
                                                          {"tab", KeyCode::Tab},
                                                          {"delete", KeyCode::Delete},
                                                          {"left", KeyCode::LeftArrow},
                                                          {"right", KeyCode::RightArrow},
                                                          {"up", KeyCode::UpArrow},
                                                          {"down", KeyCode::DownArrow},
                                                          {"w", KeyCode::W},
                                                          {"a", KeyCode::A},
                                                          {"s", KeyCode::S},
                                                          {"d", KeyCode::D}};
  for (const auto& [n, key] : table)
    if (name == n) {
      k = key;
      return true;
    }
  return false;
}

// The first component found in this order decides. A node with none of them gives an empty text,
// which equals an expected "".
std::string TextOf(SceneNode& n) {
  if (auto* l = n.GetComponent<Label>()) return l->text;
  if (auto* b = n.GetComponent<Button>()) return b->text;
  if (auto* f = n.GetComponent<InputField>()) return f->text;
  if (auto* t = n.GetComponent<TextMesh>()) return t->text();
  return {};
}

}  // namespace

bool ScriptRunner::Load(const std::string& text, std::string* error) {
  static const std::pair<const char*, size_t> arity[] = {
      {"wait", 1},        {"tap", 1},           {"drag", 2}, {"pinch", 2},
      {"double-tap", 1},
      {"turn", 2},        {"key", 1},           {"type", 1}, {"screenshot", 1},
      {"expect-text", 2}, {"expect-active", 2}, {"quit", 0},
      {"wait-active", 3},
      {"pick", 1},        {"export-to", 1}};
  commands_.clear();
  next_ = 0;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    auto words = Words(line);
    if (words.empty()) continue;
    Command c{words[0], {words.begin() + 1, words.end()}, number};
    bool known = false;
    for (const auto& [verb, n] : arity)
      if (c.verb == verb) {
        known = true;
        if (c.args.size() < n) {
          if (error != nullptr)
            *error = "line " + std::to_string(number) + ": '" + c.verb + "' needs " +
                     std::to_string(n) + " argument(s)";
          return false;
        }
      }
    if (!known) {
      if (error != nullptr)
        *error = "line " + std::to_string(number) + ": unknown command '" + c.verb + "'";
      return false;
    }
    commands_.push_back(std::move(c));
  }
  return true;
}

bool ScriptRunner::LoadFile(const std::filesystem::path& file, std::string* error) {
  std::ifstream in(file);
  if (!in) {
    if (error != nullptr) *error = "cannot read " + file.string();
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return Load(ss.str(), error);
}

void ScriptRunner::Fail(const Command& c, const std::string& why) {
  // Any count above zero makes the host return 1.
  ++failures_;
  HostLog::Error("Script line " + std::to_string(c.line) + " (" + c.verb + "): " + why);
}

// Converts a duration to frames: "12f" is 12, while "0.3s" or "0.3" is 9 at a thirtieth of a
// second per frame. A readable time gives at least one frame, whereas the f form may give 0.
// Unreadable text also gives 0, which leaves a gesture with just its press and release.
int ScriptRunner::Frames(const std::string& d) const {
  if (!d.empty() && d.back() == 'f') {
    float f = 0;
    return ParseFloat(d.substr(0, d.size() - 1), f) ? std::max(0, static_cast<int>(f)) : 0;
  }
  float s = 0;
  std::string n = d;
  if (!n.empty() && n.back() == 's') n.pop_back();
  if (!ParseFloat(n, s)) return 0;
  return std::max(1, static_cast<int>(std::lround(s / secondsPerFrame_)));
}

namespace {

// The first node of that name, depth-first, that is shown and is not part of the 2D interface
// (a page's list row may carry a widget's name too).
SceneNode* FindShown3DNode(SceneNode* under, Scene& scene, const std::string& name) {
  std::function<SceneNode*(SceneNode&)> walk = [&](SceneNode& n) -> SceneNode* {
    // Returning here cuts off everything below a hidden node or a canvas. A 2D element met
    // elsewhere is only passed over as a match, and its children are still searched.
    if (!n.activeSelf() || n.GetComponent<Canvas>() != nullptr) return nullptr;
    if (n.name() == name && n.GetComponent<UIElement>() == nullptr) return &n;
    for (const auto& c : n.children())
      if (SceneNode* found = walk(*c)) return found;
    return nullptr;
  };
  // The starting node itself is not a candidate, so "A/A" needs one A inside another. Without a
  // starting node, the search covers all roots.
  if (under != nullptr) {
    for (const auto& c : under->children())
      if (SceneNode* found = walk(*c)) return found;
    return nullptr;
  }
  for (const auto& r : scene.roots())
    if (SceneNode* found = walk(*r)) return found;
  return nullptr;
}

// "NAME/CHILD/...": each part is found among the shown descendants of the one before.
SceneNode* FindShown3DPath(Scene& scene, const std::string& path) {
  SceneNode* node = nullptr;
  size_t start = 0;
  // For "Lamp/Level" the parts end at 4 and 10, and start becomes 11, which ends the loop. There
  // is no going back: if the first Lamp has no Level below it, a second Lamp is not tried.
  while (start <= path.size()) {
    const size_t slash = std::min(path.find('/', start), path.size());
    node = FindShown3DNode(node, scene, path.substr(start, slash - start));
    if (node == nullptr) return nullptr;
    start = slash + 1;
  }
  return node;
}

}  // namespace

bool ScriptRunner::Resolve(const std::string& target, Scene& scene, const GuiSystem& gui,
                           int height, Vector2& out) {
  Vector2 p;
  // "X%,Y%": a point as shares of the screen from its top left, the same spot at every size.
  if (const size_t comma = target.find(',');
      comma != std::string::npos && comma > 0 && target[comma - 1] == '%' &&
      target.back() == '%' && ParsePoint(target, p)) {
    const float h = static_cast<float>(height);
    out = {p.x / 100.0f * static_cast<float>(Application::ScreenWidth()), h - p.y / 100.0f * h};
    return true;
  }
  if (ParsePoint(target, p)) {
    out = {p.x, static_cast<float>(height) - p.y};
    return true;
  }
  Rect r;
  if (gui.FindControl(target, r) && r.width > 0 && r.height > 0) {
    out = r.center();
    return true;
  }
  // A shown node of the 3D scene, "NAME" or "NAME/CHILD/...", where the main camera shows it;
  // "...@X,Y,Z" aims at that point of the node's own frame (a spot along a widget's track).
  std::string path = target;
  Vector3 local{0, 0, 0};
  if (const size_t at = target.rfind('@'); at != std::string::npos) {
    path = target.substr(0, at);
    std::istringstream in(target.substr(at + 1));
    char c1 = 0, c2 = 0;
    if (!(in >> local.x >> c1 >> local.y >> c2 >> local.z) || c1 != ',' || c2 != ',') return false;
  }
  SceneNode* node = FindShown3DPath(scene, path);
  Camera* cam = Camera::main();
  if (node == nullptr || !node->activeInHierarchy() || cam == nullptr) return false;
  const Vector3 s = cam->WorldToScreenPoint(node->TransformPoint(local));
  if (s.z <= 0.0f) return false;  // behind the camera
  out = {s.x, s.y};
  return true;
}

void ScriptRunner::StepGesture() {
  // Frame 0: down; frames 1..N: moves; frame N+1: up.
  const int n = gestureFrames_;
  for (int f = 0; f < gestureFingers_; ++f) {
    if (gestureStep_ == 0) {
      Input::FingerDown(f, path_(f, 0.0f));
    } else if (gestureStep_ <= n) {
      Input::FingerMove(f, path_(f, static_cast<float>(gestureStep_) / static_cast<float>(n)));
    } else {
      Input::FingerUp(f, path_(f, 1.0f));
    }
  }
  ++gestureStep_;
  --gestureFramesLeft_;
}

void ScriptRunner::BeforeFrame(Scene& scene, const GuiSystem& gui, int height) {
  if (gestureFramesLeft_ > 0) {
    StepGesture();
    return;
  }
  if (waitFrames_ > 0) {
    --waitFrames_;
    return;
  }
  if (waitUntil_ >= 0.0) {
    // The driven clock sums its steps in floats; a tenth of a millisecond is far below a frame.
    if (Time::time() + 1e-4 < waitUntil_) return;
    waitUntil_ = -1.0;
  }
  if (waitActive_) {
    const SceneNode* n = scene.Find(waitActive_->args[0]);
    const bool want = waitActive_->args[1] == "true";
    if (n == nullptr || n->activeInHierarchy() != want) {
      if (Time::time() < waitActiveUntil_) return;
      Fail(*waitActive_, "'" + waitActive_->args[0] + "' was not " +
                             (want ? "shown" : "hidden") + " in time");
    }
    waitActive_.reset();
  }
  while (next_ < commands_.size()) {
    const Command c = commands_[next_++];  // a copy: a double tap inserts a command
    const auto& a = c.args;
    if (c.verb == "wait") {
      if (!a[0].empty() && a[0].back() == 'f') {
        waitFrames_ = Frames(a[0]);
        if (waitFrames_ > 0) {
          --waitFrames_;
          return;
        }
        continue;
      }
      std::string n = a[0];
      if (!n.empty() && n.back() == 's') n.pop_back();
      float s = 0;
      if (!ParseFloat(n, s)) {
        Fail(c, "cannot read the time '" + a[0] + "'");
        continue;
      }
      waitUntil_ = Time::time() + s;
      return;
    }
    if (c.verb == "tap" || c.verb == "drag" || c.verb == "double-tap" || c.verb == "tap-again") {
      Vector2 p0, p1;
      if (!Resolve(a[0], scene, gui, height, p0)) {
        Fail(c, "no shown control or point '" + a[0] + "'");
        continue;
      }
      if (c.verb != "drag") {
        // A person's next tap on the same spot comes after a pause; sooner it is a double
        // click's second half, which the interface swallows when the first half opened a page.
        if (c.verb != "tap-again" && lastTapTime_ >= 0.0 &&
            Time::time() - lastTapTime_ < kTapPauseSeconds &&
            glm::length(p0 - lastTapAt_) < kTapPausePixels) {
          waitUntil_ = lastTapTime_ + kTapPauseSeconds;
          --next_;
          return;
        }
        lastTapAt_ = p0;
        lastTapTime_ = Time::time();
        if (c.verb == "double-tap") {
          // The second tap goes to the same point, whatever is there by then.
          const std::string point = std::to_string(p0.x) + "," +
                                    std::to_string(static_cast<float>(height) - p0.y);
          commands_.insert(commands_.begin() + static_cast<std::ptrdiff_t>(next_),
                           Command{"tap-again", {point}, c.line});
        }
      }
      p1 = p0;
      gestureFrames_ = 0;
      if (c.verb == "drag") {
        if (!Resolve(a[1], scene, gui, height, p1)) {
          Fail(c, "no shown control or point '" + a[1] + "'");
          continue;
        }
        gestureFrames_ = Frames(a.size() > 2 ? a[2] : "0.3");
      }
      gestureFingers_ = 1;
      path_ = [p0, p1](int, float t) { return p0 + (p1 - p0) * t; };
    } else if (c.verb == "pinch" || c.verb == "turn") {
      Vector2 centre;
      float amount = 0;
      if (!Resolve(a[0], scene, gui, height, centre) || !ParseFloat(a[1], amount)) {
        Fail(c, "needs a point X,Y and a number");
        continue;
      }
      gestureFrames_ = Frames(a.size() > 2 ? a[2] : "0.3");
      gestureFingers_ = 2;
      const float radius = kPinchRadiusOfHeight * static_cast<float>(height);
      if (c.verb == "pinch") {
        path_ = [centre, amount, radius](int f, float t) {
          const float r = radius * (1.0f + (amount - 1.0f) * t);
          return centre + Vector2(f == 0 ? -r : r, 0.0f);
        };
      } else {
        path_ = [centre, amount, radius](int f, float t) {
          const float ang = amount * t * kDeg2Rad;
          const Vector2 d(std::cos(ang) * radius, std::sin(ang) * radius);
          return f == 0 ? centre - d : centre + d;
        };
      }
    } else if (c.verb == "key") {
      KeyCode k;
      if (!KeyFromName(a[0], k)) {
        Fail(c, "unknown key '" + a[0] + "'");
        continue;
      }
      Input::KeyDown(k);
      Input::KeyUp(k);
      return;  // one frame per key, so presses stay apart
    } else if (c.verb == "type") {
      Input::Text(a[0]);
      return;
    } else if (c.verb == "screenshot") {
      pendingShot_ = a[0];
      return;
    } else if (c.verb == "expect-text") {
      // A path names a text of the 3D scene (a widget's level), a plain name any node.
      SceneNode* n = a[0].find('/') != std::string::npos ? FindShown3DPath(scene, a[0])
                                                         : scene.Find(a[0]);
      if (n == nullptr) {
        Fail(c, "no node '" + a[0] + "'");
      } else if (TextOf(*n) != a[1]) {
        Fail(c, "'" + a[0] + "' shows \"" + TextOf(*n) + "\", expected \"" + a[1] + "\"");
      } else {
        HostLog::Info("Script line " + std::to_string(c.line) + ": '" + a[0] + "' shows \"" + a[1] +
                      "\"");
      }
      continue;
    } else if (c.verb == "wait-active") {
      float s = 0;
      std::string n = a[2];
      if (!n.empty() && n.back() == 's') n.pop_back();
      if (!ParseFloat(n, s)) {
        Fail(c, "cannot read the time '" + a[2] + "'");
        continue;
      }
      waitActive_ = c;
      waitActiveUntil_ = Time::time() + s;
      return;
    } else if (c.verb == "expect-active") {
      const bool want = a[1] == "true";
      if (a[0].find('/') != std::string::npos) {
        // A 3D path only reaches shown nodes, so a hidden one and a missing one read alike.
        const bool shown = FindShown3DPath(scene, a[0]) != nullptr;
        if (shown != want) Fail(c, "'" + a[0] + "' is " + (shown ? "shown" : "not shown"));
        continue;
      }
      SceneNode* n = scene.Find(a[0]);
      if (n == nullptr) {
        Fail(c, "no node '" + a[0] + "'");
      } else if (n->activeInHierarchy() != want) {
        Fail(c, "'" + a[0] + "' is " + (n->activeInHierarchy() ? "shown" : "hidden"));
      }
      continue;
    } else if (c.verb == "quit") {
      quit_ = true;
      return;
    } else if (c.verb == "pick") {
      FilePicker::ScriptPick(a[0] == "cancel" ? std::nullopt
                                              : std::optional<std::filesystem::path>(a[0]));
      return;
    } else if (c.verb == "export-to") {
      FilePicker::ScriptExportTo(a[0]);
      return;
    }
    // A gesture: down now, then its moves, then up.
    gestureStep_ = 0;
    gestureFramesLeft_ = gestureFrames_ + 2;
    StepGesture();
    return;
  }
}

void ScriptRunner::AfterFrame(const std::function<bool(const std::filesystem::path&)>& screenshot) {
  if (pendingShot_.empty()) return;
  // Joining with / puts a relative name under the folder, while an absolute name replaces the
  // folder altogether.
  const std::filesystem::path file = screenshotDir_ / pendingShot_;
  // Cleared before the attempt, so a failed screenshot is reported once and not tried again in the
  // next frame.
  pendingShot_.clear();
  std::error_code ec;
  // The error code keeps this from throwing and is not looked at: if the folder is missing,
  // writing the file fails and is counted below.
  std::filesystem::create_directories(file.parent_path(), ec);
  if (screenshot(file)) {
    written_.push_back(file.string());
    HostLog::Info("Screenshot written: " + file.string());
  } else {
    ++failures_;
    HostLog::Error("Screenshot could not be written: " + file.string());
  }
}

}  // namespace engine

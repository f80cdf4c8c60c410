#pragma once
// A line (or lines, split at '\n') of text drawn in the node's x-y plane, readable when seen from
// behind the node's +z axis looking along it, so a text whose forward equals the camera's forward
// faces the viewer. `faceCamera` turns it towards the drawing camera every draw instead.
// Frame thread only.

#include <cstdint>
#include <string>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace engine {

enum class TextAnchor { UpperLeft, UpperCenter, MiddleLeft, MiddleCenter, LowerCenter };

class TextMesh : public Component {
 public:
  void SetText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    ++version_;
  }
  const std::string& text() const { return text_; }

  // Height of a line in metres.
  float characterSize = 0.1f;
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  TextAnchor anchor = TextAnchor::MiddleCenter;
  bool faceCamera = false;

  uint64_t version() const { return version_; }

 private:
  std::string text_;
  uint64_t version_ = 1;
};

}  // namespace engine

#pragma once
// The 2D controls. Each is a component on its own node and draws in its UIElement rectangle;
// handlers run on the frame thread at the start of the frame after the touch that caused them.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/gui/UIElement.h"

namespace engine {

class RenderTexture;
class Texture2D;

// The application's palette: dark surfaces, one accent, light text.
namespace palette {
inline constexpr Color Background{0.071f, 0.082f, 0.110f, 1.0f};
inline constexpr Color Surface{0.125f, 0.145f, 0.192f, 1.0f};
inline constexpr Color SurfaceRaised{0.176f, 0.204f, 0.263f, 1.0f};
inline constexpr Color Accent{0.169f, 0.702f, 0.639f, 1.0f};
inline constexpr Color AccentPressed{0.114f, 0.553f, 0.502f, 1.0f};
inline constexpr Color Text{0.949f, 0.957f, 0.969f, 1.0f};
inline constexpr Color TextMuted{0.647f, 0.682f, 0.749f, 1.0f};
inline constexpr Color Danger{0.878f, 0.318f, 0.310f, 1.0f};
inline constexpr Color Scrim{0.0f, 0.0f, 0.0f, 0.55f};
}  // namespace palette

enum class TextAlign { Left, Center, Right };

// A list of handlers, called in the order added. Handlers keep their own state between calls
// (a mutable lambda counts), and may add or remove listeners while being called.
template <class... Args>
class UIEvent {
 public:
  void AddListener(std::function<void(Args...)> f) {
    listeners_.push_back(std::make_shared<std::function<void(Args...)>>(std::move(f)));
  }
  void RemoveAllListeners() { listeners_.clear(); }
  void Invoke(Args... args) const {
    const auto snapshot = listeners_;
    for (const auto& f : snapshot) (*f)(args...);
  }
  size_t size() const { return listeners_.size(); }

 private:
  std::vector<std::shared_ptr<std::function<void(Args...)>>> listeners_;
};

// A filled, rounded rectangle; the background of pages, cards and dialogs.
class Panel : public UIElement {
 public:
  Color color = palette::Surface;
  float cornerRadius = 0.0f;  // canvas units
};

// A modal dialog: darkens everything under it and takes every touch until it is hidden.
class Dialog : public Panel {
 public:
  Dialog() { cornerRadius = 18.0f; }
};

class Label : public UIElement {
 public:
  Label() { raycastTarget = false; }
  std::string text;
  float fontSize = 24.0f;  // canvas units
  Color color = palette::Text;
  TextAlign align = TextAlign::Left;
  bool centerVertically = true;
  bool wrap = true;
};

class Button : public UIElement {
 public:
  std::string text;
  float fontSize = 26.0f;
  Color color = palette::Accent;
  Color textColor = palette::Text;
  float cornerRadius = 14.0f;
  bool interactable = true;
  UIEvent<> onClick;
};

class InputField : public UIElement {
 public:
  std::string text;
  std::string placeholder;
  float fontSize = 24.0f;
  bool masked = false;     // shows dots instead of the characters (passwords, tokens)
  int characterLimit = 0;  // 0: none
  bool interactable = true;
  UIEvent<const std::string&> onValueChanged;
  UIEvent<const std::string&> onEndEdit;
  // Set while it has the keyboard; written by the GUI system.
  bool isFocused = false;
};

// Shows an image, an off-screen target (a camera's view) or, without either, a plain colour.
class Image : public UIElement {
 public:
  Image() { raycastTarget = false; }
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  Texture2D* texture = nullptr;
  RenderTexture* renderTexture = nullptr;
};

// A vertical list whose children are laid out in a content area `contentHeight` canvas units
// tall, top-aligned, scrolled by dragging.
class ScrollList : public UIElement {
 public:
  float contentHeight = 0.0f;
  float scroll = 0.0f;  // canvas units scrolled down from the top; written by the GUI system
  Color color{0.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace engine

#pragma once
// The 2D controls. Each is a component on its own node and draws in its UIElement rectangle;
// handlers run on the frame thread at the start of the frame after the touch that caused them.
// Colours and sizes start from the current Theme.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/gui/Theme.h"
#include "engine/gui/UIElement.h"

namespace engine {

class RenderTexture;
class Texture2D;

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
  Color color = Theme::Get().surface;
  float cornerRadius = 0.0f;  // canvas units
};

// A straight line across its rectangle: from the bottom left to the top right corner, or with
// `falling` from the top left to the bottom right (a leader from a label to what it names).
class Line : public UIElement {
 public:
  Line() { raycastTarget = false; }
  Color color = Theme::Get().text;
  float thickness = 2.0f;  // canvas units
  bool falling = false;
};

// A modal dialog: darkens everything under it and takes every touch until it is hidden.
class Dialog : public Panel {
 public:
  Dialog() { cornerRadius = Theme::Get().dialogCornerRadius; }
};

class Label : public UIElement {
 public:
  Label() { raycastTarget = false; }
  std::string text;
  float fontSize = Theme::Get().labelFontSize;  // canvas units
  Color color = Theme::Get().text;
  TextAlign align = TextAlign::Left;
  bool centerVertically = true;
  bool wrap = true;
};

class Button : public UIElement {
 public:
  std::string text;
  float fontSize = Theme::Get().buttonFontSize;
  Color color = Theme::Get().accent;
  Color textColor = Theme::Get().text;
  float cornerRadius = Theme::Get().buttonCornerRadius;
  bool interactable = true;
  UIEvent<> onClick;
};

class InputField : public UIElement {
 public:
  std::string text;
  std::string placeholder;
  float fontSize = Theme::Get().inputFontSize;
  bool masked = false;     // shows dots instead of the characters (passwords, tokens)
  // At most this many UTF-16 code units, as a phone's text field counts them; typing and pasting
  // stop there, cut at a whole character. 0: none.
  int characterLimit = 0;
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

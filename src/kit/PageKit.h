#pragma once
// The parts every page is built from, in one visual language: the tokens (colours, type scale,
// spacing, shapes), and builders for pages, top bars, buttons, texts, cards, bottom sheets, list
// rows, progress bars, empty states and icons. Sizes are canvas units of the 540-wide reference
// screen. A builder creates nodes under the parent it is given and returns the main control.
// Frame thread only.

#include <functional>
#include <string>

#include "engine/core/Math.h"
#include "engine/gui/Controls.h"
#include "engine/scene/Component.h"
#include "engine/scene/Scene.h"
#include "kit/Icons.h"
#include "kit/Look.h"

namespace engine {
class Scene;
class SceneNode;
}  // namespace engine


namespace havrelo::kit {

enum class ButtonKind { Primary, Secondary, Destructive };

// Where an element sits in its parent: anchors and offsets as UIElement has them.
struct Place {
  engine::Vector2 anchorMin{0, 0}, anchorMax{1, 1}, offsetMin{0, 0}, offsetMax{0, 0};
  void ApplyTo(engine::UIElement& e) const;
};
// Across the parent's width, `top` units below its top edge (or above its bottom edge).
Place Top(float top, float height, float margin = look::Margin);
Place Bottom(float bottom, float height, float margin = look::Margin);
// Stretched with margins (left, bottom, right, top).
Place Fill(float left = 0, float bottom = 0, float right = 0, float top = 0);
// A fixed size around a point of the parent (anchor as fractions, offset in units).
Place Box(engine::Vector2 anchor, engine::Vector2 centreOffset, engine::Vector2 size);
// Left and right parts of a row: the first `width` units, or the rest after `left` units.
Place LeftPart(float width, float inset = 0);
Place RightPart(float width, float inset = 0);

// A page filling the parent (the safe area); opaque pages have the background colour and take
// touches, transparent ones leave the 3D view to the user.
engine::SceneNode* Page(engine::SceneNode& parent, const std::string& name, bool opaque = true);

// A bar across the top: the back arrow (when `onBack` is set, named `backName`) and the title.
engine::SceneNode* TopBar(engine::SceneNode& page, const std::string& title,
                          std::function<void()> onBack = {},
                          const std::string& backName = "BackButton",
                          engine::Color color = look::Transparent);

// A node without a control that only positions its children.
engine::SceneNode* Group(engine::SceneNode& parent, const std::string& name, const Place& place);

engine::Label* Text(engine::SceneNode& parent, const std::string& name, const Place& place,
                    const std::string& text, float size = look::Body,
                    engine::Color color = look::Text,
                    engine::TextAlign align = engine::TextAlign::Left);

engine::Button* Button(engine::SceneNode& parent, const std::string& name, const Place& place,
                       const std::string& text, ButtonKind kind, std::function<void()> onClick);
// A button showing an icon, with an optional text beside it.
engine::Button* IconButton(engine::SceneNode& parent, const std::string& name, const Place& place,
                           Icon icon, std::function<void()> onClick,
                           engine::Color background = look::SurfaceRaised,
                           engine::Color tint = look::Text);

// An icon image `size` units square around a point of the parent.
engine::Image* IconImage(engine::SceneNode& parent, const std::string& name, Icon icon,
                         const Place& place, engine::Color tint = look::Text);

engine::Panel* Card(engine::SceneNode& parent, const std::string& name, const Place& place,
                    engine::Color color = look::Surface, float radius = look::Radius);

// A panel rising from the bottom of the parent, `height` units tall, rounded on top.
engine::Panel* BottomSheet(engine::SceneNode& parent, const std::string& name, float height);

// A modal dialog centred in the parent, `height` units tall.
engine::Dialog* DialogBox(engine::SceneNode& parent, const std::string& name, float height);

// A question with a cancel and a confirm button over `parent`, hidden until asked. `covered` is
// hidden while it is open: the GUI lets an overlapped control below a dialog take the touch meant
// for the dialog's button.
struct Confirmation {
  engine::SceneNode* dialog = nullptr;
  void Ask() const;
};
Confirmation Confirm(engine::SceneNode& parent, engine::SceneNode& covered, const std::string& name,
                     const std::string& question, const std::string& confirmText,
                     std::function<void()> onConfirm);
// Marks a confirmation's dialog with what its Cancel button does, for the back key.
class ConfirmationDialog : public engine::Component {
 public:
  std::function<void()> cancel;
};
// Cancels the confirmation on screen, as its Cancel button would; true when there was one. The
// back key closes it before it steps out of the page underneath.
bool CancelShownConfirmation(const engine::Scene& scene);

// A list row `look::RowHeight` tall at `top`: icon, text and secondary text; a button when
// `onClick` is set (the row's node is then the button's).
engine::SceneNode* ListRow(engine::SceneNode& parent, const std::string& name, float top,
                           Icon icon, const std::string& text, const std::string& secondary,
                           std::function<void()> onClick, engine::Color iconTint = look::Primary);

// The empty state: icon, one sentence and the action that fills it (none when `actionText` is
// empty). Centred in the parent.
engine::SceneNode* EmptyState(engine::SceneNode& parent, const std::string& name, Icon icon,
                              const std::string& sentence, const std::string& actionText,
                              std::function<void()> action);

// A bar whose fill follows `fraction` (or `source`, when set, every frame).
class ProgressBar : public engine::Component {
 public:
  engine::UIElement* fill = nullptr;
  float fraction = 0.0f;
  std::function<float()> source;
  void Update() override;
  void Apply();
};

// Keeps a label's text to what `source` says, every frame (live counts on a page).
class LiveText : public engine::Component {
 public:
  engine::Label* label = nullptr;
  std::function<std::string()> source;
  void Update() override {
    if (label != nullptr && source) label->text = source();
  }
};

// A card holding a text line and a bar under it, at `place`; `label` receives the text control.
ProgressBar* Progress(engine::SceneNode& parent, const std::string& name, const Place& place,
                      const std::string& text, engine::Label** label);

}  // namespace havrelo::kit

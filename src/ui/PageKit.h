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
#include "ui/Icons.h"

namespace engine {
class Scene;
class SceneNode;
}  // namespace engine

namespace havrelo::look {

// Colours.
inline constexpr engine::Color Background{0.071f, 0.082f, 0.110f, 1.0f};   // #12151C
inline constexpr engine::Color Surface{0.118f, 0.137f, 0.176f, 0.92f};     // #1E232D
inline constexpr engine::Color SurfaceRaised{0.149f, 0.173f, 0.220f, 0.96f};  // #262C38
inline constexpr engine::Color Primary{0.169f, 0.702f, 0.627f, 1.0f};      // #2BB3A0
inline constexpr engine::Color PrimaryPressed{0.137f, 0.580f, 0.498f, 1.0f};  // #23947F
inline constexpr engine::Color On{0.949f, 0.694f, 0.204f, 1.0f};           // #F2B134
inline constexpr engine::Color Off{0.420f, 0.447f, 0.502f, 1.0f};          // #6B7280
inline constexpr engine::Color Danger{0.898f, 0.282f, 0.302f, 1.0f};       // #E5484D
inline constexpr engine::Color Text{0.949f, 0.957f, 0.969f, 1.0f};         // #F2F4F7
inline constexpr engine::Color TextSecondary{0.627f, 0.655f, 0.706f, 1.0f};  // #A0A7B4
inline constexpr engine::Color TextOnPrimary{0.071f, 0.082f, 0.110f, 1.0f};  // #12151C
inline constexpr engine::Color Scrim{0.0f, 0.0f, 0.0f, 0.55f};
inline constexpr engine::Color Transparent{0.0f, 0.0f, 0.0f, 0.0f};

// Type scale.
inline constexpr float TitleSize = 28.0f;
inline constexpr float HeadingSize = 22.0f;
inline constexpr float BodySize = 17.0f;
inline constexpr float CaptionSize = 14.0f;

// Spacing and shapes.
inline constexpr float Margin = 24.0f;
inline constexpr float Gap = 16.0f;
inline constexpr float TopBarHeight = 72.0f;
inline constexpr float ButtonHeight = 56.0f;
inline constexpr float Target = 48.0f;  // the smallest touch target
inline constexpr float RowHeight = 64.0f;
inline constexpr float CornerRadius = 12.0f;
inline constexpr float SheetRadius = 24.0f;

}  // namespace havrelo::look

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
                    const std::string& text, float size = look::BodySize,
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
                    engine::Color color = look::Surface, float radius = look::CornerRadius);

// A panel rising from the bottom of the parent, `height` units tall, rounded on top.
engine::Panel* BottomSheet(engine::SceneNode& parent, const std::string& name, float height);

// A modal dialog centred in the parent, `height` units tall.
engine::Dialog* DialogBox(engine::SceneNode& parent, const std::string& name, float height);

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

// A card holding a text line and a bar under it, at `place`; `label` receives the text control.
ProgressBar* Progress(engine::SceneNode& parent, const std::string& name, const Place& place,
                      const std::string& text, engine::Label** label);

}  // namespace havrelo::kit

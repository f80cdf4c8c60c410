/*
 * Builds the pages' controls as nodes with one engine component each. A simple builder creates a
 * child node, adds its control, sets colours and shape from the look tokens and applies a Place;
 * larger builders such as list rows, dialogs and empty states are put together from the simple
 * ones. Confirm leaves its dialog inactive, tagged with a component holding the cancel action, and
 * CancelShownConfirmation later searches the active nodes for that tag. Progress bars are the part
 * that works after building: their Update moves the fill.
 */
#include "kit/PageKit.h"

#include <algorithm>

#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"

namespace havrelo::kit {

using engine::SceneNode;
using engine::Vector2;

namespace {

// The scene that already owns the parent creates the node, so a builder needs no scene argument.
SceneNode* Child(SceneNode& parent, const std::string& name) {
  return parent.scene().CreateNode(name, &parent);
}

// An invisible element that lays out its node and lets touches through.
engine::Panel* Spacer(SceneNode& node, const Place& place) {
  auto* p = node.AddComponent<engine::Panel>();
  p->color = look::Transparent;
  p->raycastTarget = false;
  place.ApplyTo(*p);
  return p;
}

}  // namespace

// Copies all four values, so it replaces whatever layout the element had, including the
// component's defaults.
void Place::ApplyTo(engine::UIElement& e) const {
  e.anchorMin = anchorMin;
  e.anchorMax = anchorMax;
  e.offsetMin = offsetMin;
  e.offsetMax = offsetMax;
}

// Both anchors lie on the top edge, where y points up, so distances below it are negative. Top(24,
// 110, 16) gives offsets (16, -134) and (-16, -24): a band from 24 to 134 units down, 16 in from
// each side.
Place Top(float top, float height, float margin) {
  return {{0, 1}, {1, 1}, {margin, -(top + height)}, {-margin, -top}};
}

Place Bottom(float bottom, float height, float margin) {
  return {{0, 0}, {1, 0}, {margin, bottom}, {-margin, bottom + height}};
}

// The maximum offsets are measured from the parent's top right corner, so the right and top
// margins are negated to move inwards.
Place Fill(float left, float bottom, float right, float top) {
  return {{0, 0}, {1, 1}, {left, bottom}, {-right, -top}};
}

// With both anchors on one point the parent's size shifts the box but never stretches it. Box({0,
// 0.5}, {30, 0}, {28, 28}) runs from x 16 to 44 and from 14 below the middle to 14 above it.
Place Box(Vector2 anchor, Vector2 centreOffset, Vector2 size) {
  return {anchor, anchor, centreOffset - size * 0.5f, centreOffset + size * 0.5f};
}

Place LeftPart(float width, float inset) { return {{0, 0}, {0, 1}, {inset, 0}, {inset + width, 0}}; }

// Measured inwards from the right edge: width 100 with inset 10 gives x offsets -110 and -10.
Place RightPart(float width, float inset) {
  return {{1, 0}, {1, 1}, {-inset - width, 0}, {-inset, 0}};
}

// One flag decides both colour and touch handling, so a see-through page never swallows touches
// meant for what lies behind it.
SceneNode* Page(SceneNode& parent, const std::string& name, bool opaque) {
  SceneNode* page = Child(parent, name);
  auto* panel = page->AddComponent<engine::Panel>();
  panel->color = opaque ? look::Background : look::Transparent;
  panel->raycastTarget = opaque;
  Fill().ApplyTo(*panel);
  return page;
}

SceneNode* TopBar(SceneNode& page, const std::string& title, std::function<void()> onBack,
                  const std::string& backName, engine::Color color) {
  SceneNode* bar = Child(page, "TopBar");
  auto* panel = bar->AddComponent<engine::Panel>();
  panel->color = color;
  // A fully transparent bar lets touches through; any visible colour makes it catch them.
  panel->raycastTarget = color.a > 0.0f;
  Top(0, look::TopBarHeight, 0).ApplyTo(*panel);
  float left = look::Margin;
  if (onBack) {
    // The centre is half a button in from 12, which puts the button's left edge at 12. The title
    // then starts 8 units past its right edge.
    IconButton(*bar, backName, Box({0, 0.5f}, {12 + look::Target / 2, 0}, {look::Target, look::Target}),
               Icon::Back, std::move(onBack), look::Transparent);
    left = 12 + look::Target + 8;
  }
  engine::Label* label = Text(*bar, "Title", Fill(left, 0, look::Margin, 0), title, look::Title);
  label->wrap = false;
  return bar;
}

SceneNode* Group(SceneNode& parent, const std::string& name, const Place& place) {
  SceneNode* n = Child(parent, name);
  Spacer(*n, place);
  return n;
}

engine::Label* Text(SceneNode& parent, const std::string& name, const Place& place,
                    const std::string& text, float size, engine::Color color,
                    engine::TextAlign align) {
  auto* l = Child(parent, name)->AddComponent<engine::Label>();
  l->text = text;
  l->fontSize = size;
  l->color = color;
  l->align = align;
  place.ApplyTo(*l);
  return l;
}

// A null handler is allowed: the button is built and styled but gets no listener. The colours are
// only starting values, which callers such as IconButton and ListRow overwrite on the returned
// control.
engine::Button* Button(SceneNode& parent, const std::string& name, const Place& place,
                       const std::string& text, ButtonKind kind, std::function<void()> onClick) {
  auto* b = Child(parent, name)->AddComponent<engine::Button>();
  b->text = text;
  b->fontSize = look::Heading - 2;
  b->cornerRadius = look::Radius;
  switch (kind) {
    case ButtonKind::Primary:
      b->color = look::Primary;
      b->textColor = look::TextOnPrimary;
      break;
    case ButtonKind::Secondary:
      b->color = look::SurfaceOpaque;
      b->textColor = look::Text;
      break;
    case ButtonKind::Destructive:
      b->color = look::Danger;
      b->textColor = look::Text;
      break;
  }
  place.ApplyTo(*b);
  if (onClick) b->onClick.AddListener(std::move(onClick));
  return b;
}

engine::Button* IconButton(SceneNode& parent, const std::string& name, const Place& place,
                           Icon icon, std::function<void()> onClick, engine::Color background,
                           engine::Color tint) {
  // Secondary only fills in a colour that the next line replaces. The text stays empty because the
  // icon is a separate child, 28 units square at the button's centre.
  engine::Button* b = Button(parent, name, place, "", ButtonKind::Secondary, std::move(onClick));
  b->color = background;
  IconImage(b->node(), "Icon", icon, Box({0.5f, 0.5f}, {0, 0}, {28, 28}), tint);
  return b;
}

engine::Image* IconImage(SceneNode& parent, const std::string& name, Icon icon, const Place& place,
                         engine::Color tint) {
  auto* img = Child(parent, name)->AddComponent<engine::Image>();
  // The texture is looked up once, here. With no icon set, or none found at this moment, the image
  // is still created and laid out but has a null texture.
  IconSet* icons = IconSet::Find();
  img->texture = icons != nullptr ? icons->Get(icon) : nullptr;
  img->color = tint;
  place.ApplyTo(*img);
  return img;
}

engine::Panel* Card(SceneNode& parent, const std::string& name, const Place& place,
                    engine::Color color, float radius) {
  auto* p = Child(parent, name)->AddComponent<engine::Panel>();
  p->color = color;
  p->cornerRadius = radius;
  place.ApplyTo(*p);
  return p;
}

// The extra radius is added to the height as well as taken off the bottom, so the visible part
// keeps the height asked for: with height 200 and radius 20 the card runs from -20 to 200.
engine::Panel* BottomSheet(SceneNode& parent, const std::string& name, float height) {
  // The rounding would show at the bottom edge too: the sheet runs a radius past the screen.
  return Card(parent, name, Bottom(-look::SheetRadius, height + look::SheetRadius, 0),
              look::SurfaceRaisedOpaque, look::SheetRadius);
}

engine::Dialog* DialogBox(SceneNode& parent, const std::string& name, float height) {
  auto* d = Child(parent, name)->AddComponent<engine::Dialog>();
  d->color = look::SurfaceRaisedOpaque;
  d->cornerRadius = look::SheetRadius;
  // Anchored to the vertical middle and stretched sideways: a height of 240 gives offsets of -120
  // and 120 around the centre line.
  Place p{{0, 0.5f}, {1, 0.5f}, {look::Margin, -height / 2}, {-look::Margin, height / 2}};
  p.ApplyTo(*d);
  return d;
}

// Activates the dialog node and nothing else. The covered node is not reachable from here; hiding
// it is a separate step.
void Confirmation::Ask() const { dialog->SetActive(true); }

namespace {
// Depth-first search that gives up on an inactive node together with its whole subtree, so a
// dialog that is still hidden, or that sits on a hidden page, is not found.
ConfirmationDialog* ShownConfirmation(const SceneNode& n) {
  if (!n.activeInHierarchy()) return nullptr;
  if (auto* c = n.GetComponent<ConfirmationDialog>()) return c;
  for (const auto& child : n.children())
    if (ConfirmationDialog* c = ShownConfirmation(*child)) return c;
  return nullptr;
}
}  // namespace

// Closes at most one confirmation per call, the first in root and child order. A tagged dialog
// counts as found even if its cancel function is empty.
bool CancelShownConfirmation(const engine::Scene& scene) {
  for (const auto& root : scene.roots())
    if (ConfirmationDialog* c = ShownConfirmation(*root)) {
      if (c->cancel) c->cancel();
      return true;
    }
  return false;
}

// The button closures keep raw pointers to the dialog node and to the covered node, so both must
// live as long as the dialog can be pressed. The confirm closure calls onConfirm without testing
// it, so a callable must be passed.
Confirmation Confirm(SceneNode& parent, SceneNode& covered, const std::string& name,
                     const std::string& question, const std::string& confirmText,
                     std::function<void()> onConfirm) {
  engine::Dialog* box = DialogBox(parent, name, 240);
  SceneNode* node = &box->node();
  SceneNode* hidden = &covered;
  Text(*node, "Question", Top(24, 110), question, look::Body);
  auto cancel = [node, hidden] {
    node->SetActive(false);
    hidden->SetActive(true);
  };
  // The tag and the Cancel button get copies of the same closure, so the back key and the button
  // cannot drift apart.
  node->AddComponent<ConfirmationDialog>()->cancel = cancel;
  // The two buttons split the width at the middle and stay 8 units clear of it on each side,
  // leaving a gap of 16.
  Button(*node, name + "Cancel", {{0, 0}, {0.5f, 0}, {24, 24}, {-8, 24 + look::ButtonHeight}},
         "Cancel", ButtonKind::Secondary, cancel);
  Button(*node, name + "Confirm", {{0.5f, 0}, {1, 0}, {8, 24}, {-24, 24 + look::ButtonHeight}},
         confirmText, ButtonKind::Destructive,
         [node, hidden, onConfirm = std::move(onConfirm)] {
           // The page is restored before onConfirm runs, so any change that onConfirm makes to
           // what is shown is not undone afterwards.
           node->SetActive(false);
           hidden->SetActive(true);
           onConfirm();
         });
  node->SetActive(false);
  return {node};
}

SceneNode* ListRow(SceneNode& parent, const std::string& name, float top, Icon icon,
                   const std::string& text, const std::string& secondary,
                   std::function<void()> onClick, engine::Color iconTint) {
  SceneNode* row = nullptr;
  const Place place = Top(top, look::RowHeight, 0);
  if (onClick) {
    engine::Button* b = Button(parent, name, place, "", ButtonKind::Secondary, std::move(onClick));
    b->color = look::Surface;
    row = &b->node();
  } else {
    row = &Card(parent, name, place)->node();
  }
  // The centre at 30 puts the 28-unit icon between x 16 and 44; the texts start at 60, 16 units
  // further on.
  IconImage(*row, "Icon", icon, Box({0, 0.5f}, {16 + 14, 0}, {28, 28}), iconTint);
  // A row without secondary text gives the main text its full height. With one, the main text
  // keeps 30 units free below it, and the secondary line keeps 34 free above it.
  const bool two = !secondary.empty();
  engine::Label* t = Text(*row, "Text", Fill(60, two ? 30 : 0, 16, two ? 6 : 0), text, look::Body);
  t->wrap = false;
  if (two) {
    engine::Label* s =
        Text(*row, "Secondary", Fill(60, 8, 16, 34), secondary, look::Caption, look::TextSecondary);
    s->wrap = false;
  }
  return row;
}

SceneNode* EmptyState(SceneNode& parent, const std::string& name, Icon icon,
                      const std::string& sentence, const std::string& actionText,
                      std::function<void()> action) {
  // Measured from the group's top, the icon takes 4 to 60, the sentence 72 to 128 and the button
  // starts at 146, so the taller group makes room for the button and both variants stay centred.
  const float height = actionText.empty() ? 150.0f : 230.0f;
  SceneNode* g = Group(parent, name,
                       {{0, 0.5f}, {1, 0.5f}, {look::Margin, -height / 2}, {-look::Margin, height / 2}});
  IconImage(*g, "Icon", icon, Box({0.5f, 1}, {0, -32}, {56, 56}), look::TextSecondary);
  Text(*g, "Sentence", Top(72, 56, 0), sentence, look::Body, look::TextSecondary,
       engine::TextAlign::Center);
  if (!actionText.empty())
    Button(*g, name + "Action", Top(146, look::ButtonHeight, 48), actionText, ButtonKind::Primary,
           std::move(action));
  return g;
}

// A set source overwrites fraction every frame; without one, the value last written to fraction
// stays.
void ProgressBar::Update() {
  if (source) fraction = source();
  Apply();
}

void ProgressBar::Apply() {
  if (fill == nullptr) return;
  // The fill is sized by its right anchor, a share of the track's width, so it follows any
  // resizing. A fraction of 1.3 draws a full bar while the field itself keeps 1.3.
  fill->anchorMax = {std::clamp(fraction, 0.0f, 1.0f), 1.0f};
}

ProgressBar* Progress(SceneNode& parent, const std::string& name, const Place& place,
                      const std::string& text, engine::Label** label) {
  engine::Panel* card = Card(parent, name, place, look::Surface);
  SceneNode& holder = card->node();
  engine::Label* l = Text(holder, name + "Label", Fill(16, 22, 16, 6), text, look::Body);
  l->wrap = false;
  if (label != nullptr) *label = l;
  // The track lies 12 to 20 units above the card's bottom, just under the label, which starts at
  // 22.
  engine::Panel* track = Card(holder, "Track", Bottom(12, 8, 16), look::Off, 4);
  engine::Panel* fill = Card(track->node(), "Fill", Fill(), look::Primary, 4);
  // Zero width until the bar's first Update, since Fill() alone would show a full bar.
  fill->anchorMax = {0, 1};
  auto* bar = holder.AddComponent<ProgressBar>();
  bar->fill = fill;
  return bar;
}

}  // namespace havrelo::kit

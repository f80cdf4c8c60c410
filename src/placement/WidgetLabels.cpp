/*
 * Draws the widgets' name plates as screen UI, rebuilt on each Update. Collect gathers the widgets
 * in view as plates sized in pixels, nearest first; PlateLayout finds their places around the
 * touch targets; Apply writes the result in canvas units to a pool of UI nodes. Only the pool, the
 * layout's storage and the occlusion results are of use to later frames, the latter so that a few
 * ray casts per frame are enough.
 */
#include "placement/WidgetLabels.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Time.h"
#include "engine/core/Utf8.h"
#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/gui/GuiSystem.h"
#include "engine/platform/Application.h"
#include "engine/render/Camera.h"
#include "engine/render/TextMesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"
#include "kit/ViewCamera.h"
#include "placement/DeviceWrapper.h"
#include "placement/PlaceDevicesManager.h"
#include "scanning/PointsManager.h"

namespace havrelo {

using engine::Rect;
using engine::Vector2;
using engine::Vector3;

namespace {

// The app's palette (UI.md): raised surface at 85 %, primary and secondary text, danger.
constexpr engine::Color kPlate{0.149f, 0.173f, 0.220f, 0.85f};
constexpr engine::Color kPlateDimmed{0.149f, 0.173f, 0.220f, 0.45f};
constexpr engine::Color kText{0.949f, 0.957f, 0.969f, 1.0f};
constexpr engine::Color kTextSecondary{0.627f, 0.655f, 0.706f, 1.0f};
constexpr engine::Color kTextDimmed{0.627f, 0.655f, 0.706f, 0.6f};
constexpr engine::Color kDanger{0.898f, 0.282f, 0.302f, 1.0f};
constexpr engine::Color kLeader{0.949f, 0.957f, 0.969f, 0.7f};

// Width of a line of text in canvas units: a little over half the size per character, as the
// sans family runs.
float TextWidth(const std::string& s, float size) {
  // Counts code points rather than bytes, so "é" stored as one code point counts once. Four
  // characters at size 10 come to 22.4.
  return static_cast<float>(engine::DecodeUtf8(s).size()) * 0.56f * size;
}

constexpr float kPadX = 8.0f, kPadY = 5.0f, kBadge = 18.0f;

}  // namespace

std::string WidgetLabels::Shorten(const std::string& name, size_t maxChars) {
  const std::u32string u = engine::DecodeUtf8(name);
  // A limit of 0 means no shortening; it also keeps the subtraction below from wrapping around.
  if (u.size() <= maxChars || maxChars == 0) return name;
  // One place is kept for the ellipsis. "Living room lamp" with a limit of 8 is cut to "Living ",
  // loses the space and becomes "Living…".
  std::u32string cut = u.substr(0, maxChars - 1);
  while (!cut.empty() && cut.back() == U' ') cut.pop_back();
  cut.push_back(U'\u2026');
  return engine::EncodeUtf8(cut);
}

bool WidgetLabels::Showing() const {
  if (root == nullptr) return false;
  // Without a view camera this test is skipped and the plates may show.
  if (viewCamera != nullptr && !viewCamera->IsFreeView()) return false;
  const PlaceDevicesManager* place = PlaceDevicesManager::Find();
  return place != nullptr && !place->IsChoosingStyle();
}

bool WidgetLabels::Occluded(const DeviceWrapper& w, const engine::Camera& cam) {
  Seen& seen = occlusion_[&w];
  if (seen.tested < 0) {
    // Never tested: now, so a plate does not start out wrong. Later ones take turns.
    const Vector3 from = cam.node().position();
    const Vector3 to = const_cast<DeviceWrapper&>(w).node().position();
    Vector3 hit;
    // Points within a quarter metre of the widget are the surface it stands on, not in front.
    seen.occluded = PointsManager::Instance().RayCastPer10Cm(from, to, hit) &&
                    engine::Distance(from, hit) < engine::Distance(from, to) - 0.25f;
    // The frame number also stops the round in Collect from casting a second ray for this widget
    // in the same frame.
    seen.tested = engine::Time::frameCount();
  }
  return seen.occluded;
}

// Relies on PlaceDevicesManager::Instance being set; Update calls this only after Showing has
// found a manager.
void WidgetLabels::Collect(const engine::Camera& cam, float scale) {
  candidates_.clear();
  order_.clear();
  const PlaceDevicesManager& pm = *PlaceDevicesManager::Instance;
  std::vector<IDeviceWrapper*> all = pm.AllPlacedDevices();
  // The device being placed may already be in the list; the search keeps it from getting two
  // plates.
  if (pm.CurrentlyPlacedDevice() != nullptr &&
      std::find(all.begin(), all.end(), pm.CurrentlyPlacedDevice()) == all.end())
    all.push_back(pm.CurrentlyPlacedDevice());
  const float sw = static_cast<float>(cam.pixelWidth()), sh = static_cast<float>(cam.pixelHeight());
  // The badge's room is taken off even outside removal mode, so a name keeps its length when the
  // mode changes.
  const size_t maxChars =
      static_cast<size_t>(std::max(4.0f, (kMaxWidth - 2 * kPadX - kBadge) / (0.56f * kNameSize)));
  for (IDeviceWrapper* iw : all) {
    auto* w = dynamic_cast<DeviceWrapper*>(iw);
    if (w == nullptr || !w->node().activeInHierarchy() || w->deviceNameTexts.empty() ||
        w->deviceNameTexts[0] == nullptr)
      continue;
    const engine::TextMesh& nameText = *w->deviceNameTexts[0];
    // z is the depth along the view. The negated comparison below also drops a depth that is not a
    // number.
    const Vector3 s = cam.WorldToScreenPoint(nameText.node().position());
    // Behind the camera, or its point off the screen: no plate.
    if (!(s.z > cam.nearClipPlane) || s.x < 0 || s.x > sw || s.y < 0 || s.y > sh) continue;
    Plate p;
    p.widget = w;
    p.name = Shorten(nameText.text(), maxChars);
    p.state = w->StateText();
    p.anchor = {s.x, s.y};
    p.removal = w->IsInRemovalMode();
    // Text sizes are canvas units and `scale` turns them into pixels, the unit of the anchor and
    // of the layout. The wider of the two lines decides.
    p.rect.width = scale * (std::max(TextWidth(p.name, kNameSize), TextWidth(p.state, kStateSize)) +
                            2 * kPadX + (p.removal ? kBadge : 0.0f));
    p.rect.width = std::min(p.rect.width, kMaxWidth * scale);
    p.rect.height =
        scale * (kNameSize * 1.25f + (p.state.empty() ? 0 : kStateSize * 1.25f) + 2 * kPadY);
    p.dimmed = Occluded(*w, cam);
    p.rect.x = s.z;  // the distance, for the order below; the layout sets the rectangle
    candidates_.push_back(std::move(p));
  }
  // Stable, so widgets at equal depth keep their list order and do not swap places from frame to
  // frame.
  std::stable_sort(candidates_.begin(), candidates_.end(),
                   [](const Plate& a, const Plate& b) { return a.rect.x < b.rect.x; });
  // The occlusion of the seen widgets is tested again in turn, a few per frame.
  for (const Plate& p : candidates_) order_.push_back(p.widget);
  const Vector3 from = cam.node().position();
  // A still view of an unchanged cloud keeps what it found.
  const uint64_t view = cam.node().transformVersion();
  const auto points = static_cast<int64_t>(PointsManager::Instance().Count());
  // With no tests the loop below is skipped, but a widget new to the view has already had its
  // first ray from Occluded.
  const int tests = view != lastView_ || points != lastPoints_ ? kOcclusionTestsPerFrame : 0;
  lastView_ = view;
  lastPoints_ = points;
  for (int k = 0; k < tests && !order_.empty(); ++k) {
    // nextTest_ runs on across frames, so the turn continues where it stopped: at 23 with 10
    // widgets, the one at index 3 is next.
    const DeviceWrapper* w = order_[nextTest_++ % order_.size()];
    Seen& seen = occlusion_[w];
    if (seen.tested == engine::Time::frameCount()) continue;
    const Vector3 to = const_cast<DeviceWrapper*>(w)->node().position();
    Vector3 hit;
    // Same quarter metre rule as in Occluded: for a widget 3 m away a hit at 2.5 m hides it, one
    // at 2.9 m does not.
    seen.occluded = PointsManager::Instance().RayCastPer10Cm(from, to, hit) &&
                    engine::Distance(from, hit) < engine::Distance(from, to) - 0.25f;
    seen.tested = engine::Time::frameCount();
  }
  // Read again because the round above may have changed results taken while collecting.
  for (Plate& p : candidates_) p.dimmed = occlusion_[p.widget].occluded;
  // Widgets gone or out of view are forgotten.
  if (occlusion_.size() > candidates_.size() * 2 + 16) {
    // With 10 candidates this runs once the map holds more than 36 entries. The slack avoids
    // rebuilding it whenever a widget briefly leaves the view; one that was dropped is tested
    // afresh on its return.
    std::unordered_map<const DeviceWrapper*, Seen> kept;
    for (const Plate& p : candidates_) kept[p.widget] = occlusion_[p.widget];
    occlusion_.swap(kept);
  }
}

// Grows the pool up to index `i` and otherwise reuses what is there. Nodes are not destroyed when
// fewer plates show; HideFrom switches them off.
WidgetLabels::Ui& WidgetLabels::UiAt(size_t i) {
  while (ui_.size() <= i) {
    engine::Scene& scene = root->scene();
    const std::string n = std::to_string(ui_.size());
    Ui u;
    engine::SceneNode* leader = scene.CreateNode("Leader" + n, root);
    u.leader = leader->AddComponent<engine::Line>();
    u.leader->color = kLeader;
    u.leader->thickness = 1.5f;
    engine::SceneNode* plate = scene.CreateNode("Plate" + n, root);
    u.plate = plate->AddComponent<engine::Panel>();
    // Plates and their labels are not touch targets, so a tap on one is left to whatever lies
    // behind it.
    u.plate->raycastTarget = false;
    u.plate->cornerRadius = 8.0f;
    auto label = [&](const std::string& name, float size, engine::Color c) {
      auto* l = scene.CreateNode(name, plate)->AddComponent<engine::Label>();
      l->fontSize = size;
      l->color = c;
      l->wrap = false;
      l->raycastTarget = false;
      return l;
    };
    u.name = label("PlateName", kNameSize, kText);
    u.state = label("PlateState", kStateSize, kTextSecondary);
    engine::SceneNode* badge = scene.CreateNode("PlateBadge", plate);
    u.badge = badge->AddComponent<engine::Panel>();
    u.badge->color = kDanger;
    u.badge->cornerRadius = 4.0f;
    u.badge->raycastTarget = false;
    auto* cross = scene.CreateNode("PlateBadgeCross", badge)->AddComponent<engine::Label>();
    cross->text = "\xC3\x97";
    cross->fontSize = kStateSize;
    cross->align = engine::TextAlign::Center;
    cross->raycastTarget = false;
    cross->SetStretch(0, 0, 0, 0);
    ui_.push_back(u);
  }
  return ui_[i];
}

void WidgetLabels::HideFrom(size_t first) {
  for (size_t i = first; i < ui_.size(); ++i) {
    if (ui_[i].plate->node().activeSelf()) ui_[i].plate->node().SetActive(false);
    // The leader is a sibling of the plate, not its child, so hiding the plate would leave the
    // line on screen.
    if (ui_[i].leader->node().activeSelf()) ui_[i].leader->node().SetActive(false);
  }
}

void WidgetLabels::Apply(float k, const Rect& c) {
  // Pixels to the canvas's units, from its bottom left corner.
  auto units = [&](Vector2 p) { return Vector2{(p.x - c.x) / k, (p.y - c.y) / k}; };
  for (size_t i = 0; i < shown_.size(); ++i) {
    const Plate& p = shown_[i];
    Ui& u = UiAt(i);
    u.plate->node().SetActive(true);
    // Both anchors on the bottom left corner make the offsets plain canvas positions.
    u.plate->anchorMin = u.plate->anchorMax = {0, 0};
    u.plate->offsetMin = units({p.rect.x, p.rect.y});
    u.plate->offsetMax = units({p.rect.xMax(), p.rect.yMax()});
    u.plate->color = p.dimmed ? kPlateDimmed : kPlate;
    const float badge = p.removal ? kBadge : 0.0f;
    // Must agree with the height computed in Collect, or the two lines no longer fit the plate.
    const float stateH = p.state.empty() ? 0.0f : kStateSize * 1.25f;
    u.name->text = p.name;
    u.name->color = p.dimmed ? kTextDimmed : kText;
    // The insets stack the lines: the name's bottom is raised by the state's height, and the
    // state's top is lowered by the name's. Without a state the name has the whole height.
    u.name->SetStretch(kPadX, kPadY + stateH, kPadX + badge, kPadY);
    u.state->text = p.state;
    u.state->color = p.dimmed ? kTextDimmed : kTextSecondary;
    u.state->SetStretch(kPadX, kPadY, kPadX + badge, kPadY + kNameSize * 1.25f);
    u.state->node().SetActive(!p.state.empty());
    u.badge->node().SetActive(p.removal);
    // Tied to the middle of the plate's right edge: with a pad of 8 and a badge of 18 it spans -22
    // to -4 across and -9 to 9 in height.
    u.badge->anchorMin = u.badge->anchorMax = {1, 0.5f};
    u.badge->offsetMin = {-kPadX * 0.5f - kBadge, -kBadge * 0.5f};
    u.badge->offsetMax = {-kPadX * 0.5f, kBadge * 0.5f};
    u.leader->node().SetActive(p.leader);
    if (p.leader) {
      // From the widget's point to the nearest point of the plate's outline.
      const Vector2 to{std::clamp(p.anchor.x, p.rect.x, p.rect.xMax()),
                       std::clamp(p.anchor.y, p.rect.y, p.rect.yMax())};
      const Vector2 a = units(p.anchor), b = units(to);
      u.leader->anchorMin = u.leader->anchorMax = {0, 0};
      u.leader->offsetMin = {std::min(a.x, b.x), std::min(a.y, b.y)};
      u.leader->offsetMax = {std::max(a.x, b.x), std::max(a.y, b.y)};
      // The box of minima and maxima loses which diagonal the line takes. From (10, 50) to (40,
      // 20) x grows while y shrinks, so it is falling.
      u.leader->falling = (a.x < b.x) != (a.y < b.y);
    }
  }
  HideFrom(shown_.size());
}

void WidgetLabels::Update() {
  shown_.clear();
  engine::Camera* cam = CameraOf(viewCamera);
  auto* canvas = root != nullptr ? root->GetComponentInParent<engine::Canvas>() : nullptr;
  if (!Showing() || cam == nullptr || canvas == nullptr) {
    // Plates from earlier frames would otherwise stay on screen.
    if (root != nullptr) HideFrom(0);
    return;
  }
  // Kept above zero because Apply divides by it.
  const float k = std::max(1e-3f, canvas->scaleFactor());
  Collect(*cam, k);
  // The list is sorted by now, so the cut drops the farthest widgets.
  if (candidates_.size() > kMaxPlates) candidates_.resize(kMaxPlates);
  requests_.clear();
  // Requests, placements and candidates share their indexes; the loop after the layout depends on
  // that.
  for (const Plate& p : candidates_) requests_.push_back({p.anchor, {p.rect.width, p.rect.height}});
  const Rect safe = engine::Screen::safeArea();
  const float m = kMargin * k;
  // Never negative in size; at zero width or height the layout shows no plate.
  const Rect area{safe.x + m, safe.y + m, std::max(0.0f, safe.width - 2 * m),
                  std::max(0.0f, safe.height - 2 * m)};
  if (engine::GuiSystem* gui = engine::GuiSystem::current())
    gui->TouchTargetRects(keepOut_);
  else
    keepOut_.clear();
  layout_.Layout(requests_, area, keepOut_, k, placements_);
  for (size_t i = 0; i < candidates_.size(); ++i) {
    if (!placements_[i].shown) continue;
    Plate p = candidates_[i];
    // Replaces the depth that rect.x carried for sorting with the real place.
    p.rect = placements_[i].rect;
    p.leader = placements_[i].leader;
    shown_.push_back(std::move(p));
  }
  Apply(k, canvas->pixelRect());
}

}  // namespace havrelo

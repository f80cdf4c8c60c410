#include "engine/gui/GuiSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "engine/core/HostLog.h"
#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/gui/Theme.h"
#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "engine/render/FontFallback.h"
#include "engine/render/FontFile.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/GlyphImage.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/ScreenImage.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/ComponentKinds.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

// The most recently constructed system; the static queries go through it.
GuiSystem* g_current = nullptr;
std::optional<Rect> g_safeArea;

constexpr float kFontSizes[] = {14, 18, 22, 26, 30, 36, 44, 54, 66, 80};
constexpr float kScrollSlop = 10.0f;  // canvas units a finger moves before a press scrolls
constexpr float kWheelStepUnits = 48.0f;  // how far one wheel step scrolls a list
// A press this soon and this near (reference units) after a click is the second half of a double
// click (or a second tap of a quick double tap).
constexpr double kDoubleClickSeconds = 0.4;
constexpr float kDoubleClickDistance = 16.0f;

ImU32 Col(const Color& c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }

// Rectangles that do not overlap give a zero width or height, which Contains never matches and
// DrawEntry skips.
Rect Intersect(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// The byte length of the longest prefix of `s` (UTF-8) within `units` UTF-16 code units, cut
// at a whole character.
size_t Utf16Prefix(const char* s, size_t length, size_t units) {
  size_t i = 0, used = 0;
  while (i < length) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t bytes = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    const size_t need = bytes == 4 ? 2 : 1;  // beyond the basic plane: a surrogate pair
    if (used + need > units || i + bytes > length) break;
    used += need;
    i += bytes;
  }
  return i;
}

// Keeps a field's text within its limit while ImGui edits it, so the field never shows more.
int LimitEdit(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  const auto* field = static_cast<const InputField*>(data->UserData);
  const size_t keep = Utf16Prefix(data->Buf, static_cast<size_t>(data->BufTextLen),
                                  static_cast<size_t>(field->characterLimit));
  if (keep < static_cast<size_t>(data->BufTextLen))
    data->DeleteChars(static_cast<int>(keep), data->BufTextLen - static_cast<int>(keep));
  return 0;
}

// The characters of a UTF-8 text, as code points (a bad byte stands for itself).
template <class F>
void ForEachCodepoint(const std::string& s, F&& f) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + n > s.size()) n = 1;
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    f(cp);
    i += n;
  }
}

// A font file the library can follow without reading past its end.
bool Readable(const std::vector<char>& data, int faceIndex) {
  return GlyphImage::Readable(
      {reinterpret_cast<const unsigned char*>(data.data()), data.size()}, faceIndex);
}

std::vector<char> ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<char> data(static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())));
  in.seekg(0);
  if (!in.read(data.data(), static_cast<std::streamsize>(data.size()))) return {};
  return data;
}

// One face of the font chain: its file's bytes and the characters baked from it.
struct ChainFace {
  FontFace face;
  std::vector<char> data;
  std::vector<ImWchar> chars;
  std::vector<ImWchar> ranges;  // ImGui keeps a pointer until the atlas is built
  std::vector<char32_t> wide;   // its characters beyond the basic plane (see WideSlots)
};

// The library's characters are 16 bits wide, so a character beyond the basic plane (an emoji in a
// device's name) cannot be looked up in a face. Each one a text shows gets a character of the
// private use area, from its top down, whose glyph is drawn into the atlas from an image of the
// real one; texts are handed to the library with their wide characters so replaced.
class WideSlots {
 public:
  static constexpr ImWchar kTop = 0xF8FF;
  static constexpr size_t kMax = 1024;  // more than the names of a home hold

  // The stand-in of a wide character, given one the first time; 0 once they are all given.
  ImWchar Give(char32_t cp) {
    if (const auto it = slots_.find(cp); it != slots_.end()) return it->second;
    if (slots_.size() >= kMax) return 0;
    const auto slot = static_cast<ImWchar>(kTop - slots_.size());
    slots_.emplace(cp, slot);
    return slot;
  }
  ImWchar Find(char32_t cp) const {
    const auto it = slots_.find(cp);
    return it == slots_.end() ? 0 : it->second;
  }
  bool empty() const { return slots_.empty(); }

  // `s` itself when it holds no wide character with a stand-in, else `scratch` made from it.
  const std::string& Drawable(const std::string& s, std::string& scratch) const {
    if (slots_.empty() || std::none_of(s.begin(), s.end(), [](char c) {
          return static_cast<unsigned char>(c) >= 0xF0;
        }))
      return s;
    scratch.clear();
    for (size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      if ((c >> 3) == 0x1E && i + 4 <= s.size()) {
        char32_t cp = c & 0x07;
        for (size_t k = 1; k < 4; ++k)
          cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (const ImWchar slot = Find(cp); slot != 0) {
          scratch += static_cast<char>(0xE0 | (slot >> 12));
          scratch += static_cast<char>(0x80 | ((slot >> 6) & 0x3F));
          scratch += static_cast<char>(0x80 | (slot & 0x3F));
          i += 4;
          continue;
        }
      }
      scratch += s[i++];
    }
    return scratch;
  }

 private:
  std::map<char32_t, ImWchar> slots_;
};

// One laid-out element. The clip is what its ancestors leave visible, not its own rectangle, and
// the pointer is good only while the element lives.
struct Entry {
  UIElement* element;
  Rect clip;
  int layer;  // 0: normal, 1: inside an open dialog
  float scale;
};

// A 64-bit hash of bytes, eight at a time: enough to tell one frame's drawing from another's.
uint64_t HashBytes(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  auto mix = [&h](uint64_t w) {
    h ^= w;
    h *= 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  };
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    mix(w);
  }
  uint64_t tail = 0;
  if (n > 0) std::memcpy(&tail, p, n);
  mix(tail ^ (static_cast<uint64_t>(n) << 56));
  return h;
}

// The drawing of the canvases kept as an image (see Canvas::cacheDrawing): the first
// `entries` laid-out elements. Their draw commands are split off the frame's, so they can be drawn
// into the image alone; a hash of those commands tells whether the image still shows them.
struct KeptCanvases {
  size_t entries = 0;          // of this layout
  bool underlayKnown = false;  // the host tells what lies under the interface
  uint64_t underlay = 0;       // its version this frame
  uint64_t lastUnderlay = 0;   // and the last frame's
  uint64_t lastKey = 0;        // the last frame's drawing of the kept canvases
  bool imageValid = false;     // the image shows `imageKey` over `imageUnderlay`
  uint64_t imageKey = 0, imageUnderlay = 0;
  bool broken = false;  // GL refused a copy once: drawn every frame from then on
  bool shown = false;   // the last Draw showed the image
  std::function<void()> present;  // puts the underlay into the framebuffer; empty when it is there
  std::unique_ptr<ScreenImage> image;
  ImDrawList* part = nullptr;  // the kept canvases' commands of this frame
  ImVector<ImDrawCmd> rest;    // the others' (kept for its memory)
};

enum class ElementKind : uint8_t { kNone, kElement, kDialog, kScrollList };

ElementKind ElementKindOf(const Component& c) {
  if (dynamic_cast<const Dialog*>(&c) != nullptr) return ElementKind::kDialog;
  if (dynamic_cast<const ScrollList*>(&c) != nullptr) return ElementKind::kScrollList;
  if (dynamic_cast<const UIElement*>(&c) != nullptr) return ElementKind::kElement;
  return ElementKind::kNone;
}

bool IsCanvas(const Component& c) { return dynamic_cast<const Canvas*>(&c) != nullptr; }

}  // namespace

struct GuiSystem::Impl {
  std::vector<Entry> entries;
  std::vector<Canvas*> canvases;  // this layout's, kept for its memory
  // The scene is walked every frame: components are sorted by type, not cast one by one.
  ComponentKinds<bool> canvasKinds;
  ComponentKinds<ElementKind> elementKinds;
  KeptCanvases kept;
  std::vector<std::function<void()>> pending;
  bool dialogOpen = false;
  ImGuiContext* ctx = nullptr;
  bool glReady = false;
  std::vector<ImFont*> fonts;
  // The font chain: the main face first, then the faces found for characters it lacks. A
  // character is looked up once, the first time a text shows it; a new one rebuilds the atlas.
  std::vector<ChainFace> chain;
  std::set<char32_t> asked;
  WideSlots wide;
  std::string drawable;  // a text with its wide characters replaced, while it is drawn
  bool fontsDirty = false;
  std::function<uintptr_t(Texture2D&)> resolveTexture;
  int screenH = 0;
  // Scroll dragging.
  ScrollList* dragList = nullptr;
  Vector2 dragStart{0.0f};
  float dragScale = 1.0f;  // screen pixels per unit of the dragged list's canvas
  bool scrolling = false;
  Vector2 pointer{0.0f};  // this frame's pointer, screen pixels
  // One tap, one action: the control the last click went to, where and when. A press that
  // follows it as a double click's second half but lands on another control, or on none, means
  // the interface changed under the pointer (the click opened a page); that whole touch is
  // swallowed, so it neither clicks the page that appeared nor reaches the 3D view behind it.
  const UIElement* lastClicked = nullptr;
  Vector2 lastClickAt{0.0f};
  double lastClickTime = -1.0;
  double clock = 0.0;  // seconds of drawn frames
  bool swallowing = false;

  // The top edge in y-up space becomes the smaller y for ImGui: on a 960 pixel screen, y 100 with
  // height 50 runs from 810 to 860.
  ImVec2 Min(const Rect& r) const { return {r.x, static_cast<float>(screenH) - r.yMax()}; }
  ImVec2 Max(const Rect& r) const { return {r.xMax(), static_cast<float>(screenH) - r.y}; }

  // Picks the baked size nearest to the wanted one, so glyphs are scaled as little as possible. A
  // tie keeps the smaller size: 20 pixels picks 18, not 22. Without a loaded font it falls back to
  // ImGui's current one.
  ImFont* FontFor(float pixels) const {
    if (fonts.empty()) return ImGui::GetFont();
    ImFont* best = fonts.front();
    for (ImFont* f : fonts)
      if (std::fabs(f->FontSize - pixels) < std::fabs(best->FontSize - pixels)) best = f;
    return best;
  }

  void LayoutNode(SceneNode& n, const Rect& parent, float scale, const Rect& clip, int layer) {
    if (!n.activeSelf() || n.pendingDestroy()) return;
    Rect rect = parent;
    Rect childClip = clip;
    int childLayer = layer;
    UIElement* element = nullptr;
    ElementKind kind = ElementKind::kNone;
    for (const auto& c : n.components()) {
      const ElementKind k = elementKinds.Of(*c, ElementKindOf);
      if (k != ElementKind::kNone && c->enabled()) {
        element = static_cast<UIElement*>(c.get());
        kind = k;
        break;
      }
    }
    Rect childParent = rect;
    if (element != nullptr) {
      const float x0 =
          parent.x + parent.width * element->anchorMin.x + element->offsetMin.x * scale;
      const float y0 =
          parent.y + parent.height * element->anchorMin.y + element->offsetMin.y * scale;
      const float x1 =
          parent.x + parent.width * element->anchorMax.x + element->offsetMax.x * scale;
      const float y1 =
          parent.y + parent.height * element->anchorMax.y + element->offsetMax.y * scale;
      rect = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
      element->SetScreenRect(rect);
      if (kind == ElementKind::kDialog) {
        childLayer = 1;
        dialogOpen = true;
      }
      entries.push_back({element, clip, childLayer, scale});
      childParent = rect;
      if (kind == ElementKind::kScrollList) {
        auto* list = static_cast<ScrollList*>(element);
        const float h = std::max(list->contentHeight * scale, rect.height);
        const float maxScroll = std::max(0.0f, (h - rect.height) / scale);
        list->scroll = std::clamp(list->scroll, 0.0f, maxScroll);
        childParent = {rect.x, rect.yMax() - h + list->scroll * scale, rect.width, h};
        childClip = Intersect(clip, rect);
      }
    }
    for (const auto& ch : n.children()) LayoutNode(*ch, childParent, scale, childClip, childLayer);
  }

  // The enabled canvases on active nodes, outermost only, in tree order.
  void FindCanvases(SceneNode& n, std::vector<Canvas*>& out) {
    if (!n.activeSelf() || n.pendingDestroy()) return;
    for (const auto& c : n.components())
      if (canvasKinds.Of(*c, IsCanvas)) {
        if (c->enabled()) {
          out.push_back(static_cast<Canvas*>(c.get()));
          return;
        }
        break;  // the first canvas decides, as GetComponent would
      }
    for (const auto& ch : n.children()) FindCanvases(*ch, out);
  }

  bool Interactive(const Entry& e) const { return !dialogOpen || e.layer == 1; }

  // Moves the commands that draw the first `splitIdx` indices of `dl` into kept.part, with the
  // vertices they use; `dl` keeps the rest. Returns the hash of the moved drawing.
  uint64_t SplitKept(ImDrawList& dl, int splitIdx, int splitVtx) {
    if (kept.part == nullptr) kept.part = IM_NEW(ImDrawList)(ImGui::GetDrawListSharedData());
    ImDrawList& part = *kept.part;
    part.CmdBuffer.resize(0);
    part.IdxBuffer.resize(splitIdx);
    part.VtxBuffer.resize(splitVtx);
    if (splitIdx > 0)
      std::memcpy(part.IdxBuffer.Data, dl.IdxBuffer.Data, sizeof(ImDrawIdx) * splitIdx);
    if (splitVtx > 0)
      std::memcpy(part.VtxBuffer.Data, dl.VtxBuffer.Data, sizeof(ImDrawVert) * splitVtx);
    ImVector<ImDrawCmd>& rest = kept.rest;
    rest.resize(0);
    for (const ImDrawCmd& c : dl.CmdBuffer) {
      if (c.ElemCount == 0 && c.UserCallback == nullptr) continue;
      const auto from = static_cast<int>(c.IdxOffset);
      const int to = from + static_cast<int>(c.ElemCount);
      if (to <= splitIdx && c.UserCallback == nullptr) {
        part.CmdBuffer.push_back(c);
      } else if (from >= splitIdx || c.UserCallback != nullptr) {
        rest.push_back(c);
      } else {  // a command that runs across the split: its two halves
        ImDrawCmd a = c, b = c;
        a.ElemCount = static_cast<unsigned>(splitIdx - from);
        b.IdxOffset = static_cast<unsigned>(splitIdx);
        b.ElemCount = static_cast<unsigned>(to - splitIdx);
        part.CmdBuffer.push_back(a);
        rest.push_back(b);
      }
    }
    dl.CmdBuffer.swap(rest);
    uint64_t h = 0x243F6A8885A308D3ull;
    h = HashBytes(h, part.VtxBuffer.Data, sizeof(ImDrawVert) * static_cast<size_t>(splitVtx));
    h = HashBytes(h, part.IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<size_t>(splitIdx));
    for (const ImDrawCmd& c : part.CmdBuffer) {
      const uint64_t fields[] = {reinterpret_cast<uintptr_t>(c.TextureId), c.VtxOffset, c.IdxOffset,
                                 c.ElemCount};
      h = HashBytes(h, fields, sizeof fields);
      h = HashBytes(h, &c.ClipRect, sizeof c.ClipRect);
    }
    return h;
  }

  static ImDrawData OnlyList(const ImDrawData& frame, ImDrawList*& list) {
    ImDrawData one = frame;
    one.CmdLists = &list;
    one.CmdListsCount = 1;
    one.TotalIdxCount = list->IdxBuffer.Size;
    one.TotalVtxCount = list->VtxBuffer.Size;
    return one;
  }

  // Draws the frame's commands. With kept canvases and a known underlay: the frame the view and
  // their drawing first stay as they were draws both into the image, and later frames copy the
  // image instead of drawing them while neither changes; a frame where either changed draws
  // directly (a moving view redraws the canvases every frame anyway, an image would only add
  // copies).
  void PresentUnderlay() {
    if (!kept.present) return;
    const std::function<void()> present = std::move(kept.present);
    kept.present = nullptr;
    present();
  }

  void DrawFrame(ImDrawData& frame, ImDrawList* dl, int splitIdx, int splitVtx, int width,
                 int height) {
    KeptCanvases& k = kept;
    k.shown = false;
    const bool keeping = k.entries > 0 && k.underlayKnown && !k.broken && splitIdx > 0;
    ImDrawList* list = nullptr;
    for (int i = 0; i < frame.CmdListsCount; ++i)
      if (frame.CmdLists[i] == dl) list = dl;
    if (!keeping || list == nullptr) {
      PresentUnderlay();
      k.imageValid = false;
      k.lastKey = 0;
      k.lastUnderlay = k.underlay;
      ImGui_ImplOpenGL3_RenderDrawData(&frame);
      return;
    }
    uint64_t key = SplitKept(*dl, splitIdx, splitVtx);
    const int size[2] = {width, height};
    key = HashBytes(key, size, sizeof size);
    const bool steady = key == k.lastKey && k.underlay == k.lastUnderlay;
    k.lastKey = key;
    k.lastUnderlay = k.underlay;
    ImDrawData part = OnlyList(frame, k.part);
    const unsigned framebuffer = ScreenImage::BoundFramebuffer();
    const bool current = k.imageValid && k.imageKey == key && k.imageUnderlay == k.underlay;
    if (!current) PresentUnderlay();
    if (!current && steady) {
      if (!k.image) k.image = std::make_unique<ScreenImage>();
      k.imageValid = false;
      if (k.image->CaptureFrom(framebuffer, width, height)) {
        ImGui_ImplOpenGL3_RenderDrawData(&part);
        k.imageValid = true;
        k.imageKey = key;
        k.imageUnderlay = k.underlay;
      } else {
        k.broken = true;
        HostLog::Error(
            "GuiSystem: the framebuffer cannot be copied; every canvas is drawn every frame");
      }
    }
    if (k.imageValid && k.imageKey == key && k.imageUnderlay == k.underlay) {
      if (k.image->ShowIn(framebuffer)) {
        k.shown = true;
      } else {
        k.broken = true;
        k.imageValid = false;
        PresentUnderlay();
        ImGui_ImplOpenGL3_RenderDrawData(&part);
      }
    } else {
      PresentUnderlay();
      ImGui_ImplOpenGL3_RenderDrawData(&part);
    }
    ImGui_ImplOpenGL3_RenderDrawData(&frame);
  }

  void DrawLabel(const Label& l, const Rect& r, float scale) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float px = l.fontSize * scale;
    ImFont* font = FontFor(px);
    const ImVec2 mn = Min(r), mx = Max(r);
    const float wrapWidth = l.wrap ? r.width : 0.0f;
    // Break into lines ourselves so every line can be aligned.
    std::vector<std::pair<const char*, const char*>> lines;
    const std::string& text = wide.Drawable(l.text, drawable);
    const char* s = text.c_str();
    const char* end = s + text.size();
    while (s < end) {
      const char* nl = std::find(s, end, '\n');
      const char* lineEnd = nl;
      if (wrapWidth > 0.0f) {
        const char* w = font->CalcWordWrapPositionA(px / font->FontSize, s, nl, wrapWidth);
        if (w < nl) lineEnd = w == s ? s + 1 : w;
      }
      lines.push_back({s, lineEnd});
      s = lineEnd;
      while (s < end && (*s == ' ' || (*s == '\n' && s == nl))) {
        if (*s == '\n') {
          ++s;
          break;
        }
        ++s;
      }
    }
    const float lineH = px * 1.2f;
    const float total = lineH * static_cast<float>(lines.size());
    float y = l.centerVertically ? mn.y + (r.height - total) * 0.5f : mn.y;
    for (const auto& [a, b] : lines) {
      const ImVec2 size = font->CalcTextSizeA(px, FLT_MAX, 0.0f, a, b);
      float x = mn.x;
      if (l.align == TextAlign::Center) x = mn.x + (r.width - size.x) * 0.5f;
      if (l.align == TextAlign::Right) x = mx.x - size.x;
      dl->AddText(font, px, ImVec2(x, y + (lineH - px) * 0.5f), Col(l.color), a, b);
      y += lineH;
    }
  }

  void DrawEntry(const Entry& e, bool& suppressClicks) {
    UIElement* el = e.element;
    const Rect& r = el->screenRect();
    const Rect visible = Intersect(r, e.clip);
    const bool line = dynamic_cast<Line*>(el) != nullptr;  // may be zero wide or high
    if (!line && (visible.width <= 0.0f || visible.height <= 0.0f)) return;
    ImGui::PushClipRect(Min(e.clip), Max(e.clip), true);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float scale = e.scale;
    const bool interactive = Interactive(e);
    ImGui::PushID(el);
    if (auto* d = dynamic_cast<Dialog*>(el)) {
      dl->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize, Col(Theme::Get().scrim));
      dl->AddRectFilled(Min(r), Max(r), Col(d->color), d->cornerRadius * scale);
    } else if (auto* line = dynamic_cast<Line*>(el)) {
      const ImVec2 a = Min(r), b = Max(r);  // top left, bottom right on screen
      if (line->falling)
        dl->AddLine(a, b, Col(line->color), line->thickness * scale);
      else
        dl->AddLine(ImVec2(a.x, b.y), ImVec2(b.x, a.y), Col(line->color), line->thickness * scale);
    } else if (auto* p = dynamic_cast<Panel*>(el)) {
      dl->AddRectFilled(Min(r), Max(r), Col(p->color), p->cornerRadius * scale);
    } else if (auto* l = dynamic_cast<Label*>(el)) {
      DrawLabel(*l, r, scale);
    } else if (auto* img = dynamic_cast<Image*>(el)) {
      uintptr_t tex = 0;
      bool flip = false;
      if (img->renderTexture != nullptr) {
        tex = img->renderTexture->nativeHandle();
        flip = true;  // GL targets hold their bottom row first
      } else if (img->texture != nullptr && resolveTexture) {
        tex = resolveTexture(*img->texture);
      }
      if (tex != 0) {
        dl->AddImage(reinterpret_cast<ImTextureID>(tex), Min(r), Max(r),
                     ImVec2(0, flip ? 1.f : 0.f), ImVec2(1, flip ? 0.f : 1.f), Col(img->color));
      } else if (img->renderTexture == nullptr) {
        dl->AddRectFilled(Min(r), Max(r), Col(img->color));
      }
    } else if (auto* b = dynamic_cast<Button*>(el)) {
      const float px = b->fontSize * scale;
      ImGui::PushFont(FontFor(px));
      const Color pressed{b->color.r * 0.8f, b->color.g * 0.8f, b->color.b * 0.8f, b->color.a};
      ImGui::PushStyleColor(ImGuiCol_Button, Col(b->color));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, Col(b->color));
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, Col(pressed));
      ImGui::PushStyleColor(ImGuiCol_Text, Col(b->textColor));
      ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, b->cornerRadius * scale);
      ImGui::SetCursorScreenPos(Min(r));
      const bool enabled = interactive && b->interactable;
      if (!enabled) ImGui::BeginDisabled();
      const bool clicked = ImGui::Button((wide.Drawable(b->text, drawable) + "###b").c_str(),
                                         ImVec2(r.width, r.height));
      if (!enabled) ImGui::EndDisabled();
      ImGui::PopStyleVar();
      ImGui::PopStyleColor(4);
      ImGui::PopFont();
      if (clicked && enabled && !suppressClicks) {
        pending.push_back([b] { b->onClick.Invoke(); });
        lastClicked = b;
        lastClickAt = pointer;
        lastClickTime = clock;
      }
    } else if (auto* f = dynamic_cast<InputField*>(el)) {
      const float px = f->fontSize * scale;
      ImFont* font = FontFor(px);
      ImGui::PushFont(font);
      ImGui::PushStyleVar(
          ImGuiStyleVar_FramePadding,
          ImVec2(14.0f * scale, std::max(0.0f, (r.height - font->FontSize) * 0.5f)));
      ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 12.0f * scale);
      ImGui::PushStyleColor(ImGuiCol_FrameBg, Col(Theme::Get().surfaceRaised));
      ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, Col(Theme::Get().surfaceRaised));
      ImGui::PushStyleColor(ImGuiCol_FrameBgActive, Col(Theme::Get().surfaceRaised));
      ImGui::SetCursorScreenPos(Min(r));
      ImGui::SetNextItemWidth(r.width);
      const bool enabled = interactive && f->interactable;
      if (!enabled) ImGui::BeginDisabled();
      ImGuiInputTextFlags flags = f->masked ? ImGuiInputTextFlags_Password : 0;
      if (f->characterLimit > 0) flags |= ImGuiInputTextFlags_CallbackEdit;
      std::string before = f->text;
      const bool changed = ImGui::InputText("###in", &f->text, flags,
                                            f->characterLimit > 0 ? LimitEdit : nullptr, f);
      const bool active = ImGui::IsItemActive();
      const bool ended = ImGui::IsItemDeactivated();
      if (!enabled) ImGui::EndDisabled();
      if (f->characterLimit > 0)
        f->text.resize(Utf16Prefix(f->text.data(), f->text.size(),
                                   static_cast<size_t>(f->characterLimit)));
      if (f->text.empty() && !active && !f->placeholder.empty()) {
        dl->AddText(font, font->FontSize,
                    ImVec2(Min(r).x + 14.0f * scale, Min(r).y + (r.height - font->FontSize) * 0.5f),
                    Col(Theme::Get().textMuted), wide.Drawable(f->placeholder, drawable).c_str());
      }
      ImGui::PopStyleColor(3);
      ImGui::PopStyleVar(2);
      ImGui::PopFont();
      f->isFocused = active;
      if (changed && f->text != before) {
        std::string now = f->text;
        pending.push_back([f, now] { f->onValueChanged.Invoke(now); });
      }
      if (ended) {
        std::string now = f->text;
        pending.push_back([f, now] { f->onEndEdit.Invoke(now); });
      }
    } else if (auto* list = dynamic_cast<ScrollList*>(el)) {
      if (list->color.a > 0.0f) dl->AddRectFilled(Min(r), Max(r), Col(list->color));
    }
    ImGui::PopID();
    ImGui::PopClipRect();
  }

  void Need(char32_t cp) {
    // Latin-1 is always baked.
    if (cp <= 0xFF || cp > 0x10FFFF || chain.empty() || !asked.insert(cp).second) return;
    ChainFace* into = nullptr;
    if (FontFallback::Has(chain.front().face, cp)) {
      into = &chain.front();
    } else if (const std::optional<FontFace> face = FontFallback::FaceWith(cp)) {
      for (ChainFace& f : chain)
        if (f.face == *face) into = &f;
      if (into == nullptr) {
        ChainFace f;
        f.face = *face;
        f.data = ReadWhole(face->file);
        if (!Readable(f.data, f.face.index)) return;
        chain.push_back(std::move(f));
        into = &chain.back();
      }
    }
    if (into == nullptr) return;
    if (cp > 0xFFFF) {
      if (wide.Give(cp) == 0) return;
      into->wide.push_back(cp);
    } else {
      into->chars.push_back(static_cast<ImWchar>(cp));
    }
    fontsDirty = true;
  }

  // Asks for every character the shown texts hold.
  void CollectCharacters() {
    for (const Entry& e : entries) {
      const UIElement* el = e.element;
      auto need = [this](char32_t cp) { Need(cp); };
      if (const auto* l = dynamic_cast<const Label*>(el)) ForEachCodepoint(l->text, need);
      if (const auto* b = dynamic_cast<const Button*>(el)) ForEachCodepoint(b->text, need);
      if (const auto* f = dynamic_cast<const InputField*>(el)) {
        ForEachCodepoint(f->text, need);
        ForEachCodepoint(f->placeholder, need);
      }
    }
  }

  // Bakes the chain at every size: the main face's Latin-1 and the characters found since, each
  // other face merged in with its characters.
  void BuildFonts() {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    fonts.clear();
    for (size_t i = 0; i < chain.size(); ++i) {
      ChainFace& f = chain[i];
      f.ranges.clear();
      if (i == 0) f.ranges.insert(f.ranges.end(), {0x20, 0xFF});
      for (ImWchar c : f.chars) f.ranges.insert(f.ranges.end(), {c, c});
      f.ranges.push_back(0);
    }
    // A font's size is known to it only once the atlas is built.
    std::vector<std::pair<ImFont*, float>> sizes;
    for (float size : kFontSizes) {
      ImFont* font = nullptr;
      for (size_t i = 0; i < chain.size(); ++i) {
        ChainFace& f = chain[i];
        if (i > 0 && f.chars.empty()) continue;  // only wide characters: not a face of its own
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;
        cfg.FontNo = f.face.index;
        cfg.MergeMode = i > 0;
        ImFont* added = io.Fonts->AddFontFromMemoryTTF(
            f.data.data(), static_cast<int>(f.data.size()), size, &cfg, f.ranges.data());
        if (i == 0) font = added;
      }
      if (font != nullptr) fonts.push_back(font);
      if (font != nullptr) sizes.emplace_back(font, size);
    }
    if (!wide.empty()) BakeWide(sizes);
    fontsDirty = false;
  }

  // Wide characters' glyphs: rectangles of the atlas under their stand-ins, filled with their
  // images once it is packed, placed below the line's top as the library places merged faces.
  void BakeWide(const std::vector<std::pair<ImFont*, float>>& sizes) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    struct Pending {
      int rect;
      ImFont* font;
      ImWchar slot;
      GlyphImage image;
    };
    std::vector<Pending> pending;
    for (const auto& [font, size] : sizes)
      for (const ChainFace& f : chain)
        for (char32_t cp : f.wide) {
          std::optional<GlyphImage> g = GlyphImage::Render(
              {reinterpret_cast<const unsigned char*>(f.data.data()), f.data.size()},
              f.face.index, cp, size);
          if (!g) continue;
          // An empty glyph still needs a rectangle to be a glyph at all.
          const int rect = atlas.AddCustomRectFontGlyph(
              font, wide.Find(cp), std::max(g->width, 1), std::max(g->height, 1), g->advance,
              ImVec2(static_cast<float>(g->left), static_cast<float>(g->top)));
          pending.push_back({rect, font, wide.Find(cp), std::move(*g)});
        }
    if (pending.empty() || !atlas.Build()) return;
    unsigned char* pixels = nullptr;
    int texW = 0, texH = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &texW, &texH);
    for (const Pending& p : pending) {
      const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(p.rect);
      if (!r->IsPacked()) continue;
      for (int y = 0; y < p.image.height; ++y)
        std::memcpy(
            pixels + static_cast<size_t>(r->Y + y) * static_cast<size_t>(texW) + r->X,
            p.image.coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(p.image.width),
            static_cast<size_t>(p.image.width));
      // Its offset was from the baseline; glyph boxes are from the line's top.
      const float ascent = std::round(p.font->Ascent);
      for (ImFontGlyph& g : p.font->Glyphs)
        if (g.Codepoint == p.slot) {
          g.Y0 += ascent;
          g.Y1 += ascent;
        }
    }
  }

  // The topmost shown list under `p`; null over none.
  ScrollList* ListAt(Vector2 p) const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (auto* l = dynamic_cast<ScrollList*>(it->element);
          l != nullptr && Interactive(*it) && Intersect(l->screenRect(), it->clip).Contains(p))
        return l;
    return nullptr;
  }

  // The topmost shown control that would take a press at `p`; null over none.
  const UIElement* ControlAt(Vector2 p) const {
    for (int layer = 1; layer >= 0; --layer)
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->layer != layer || !Interactive(*it)) continue;
        const UIElement* e = it->element;
        if ((dynamic_cast<const Button*>(e) != nullptr ||
             dynamic_cast<const InputField*>(e) != nullptr) &&
            Intersect(e->screenRect(), it->clip).Contains(p))
          return e;
      }
    return nullptr;
  }

  // Decides, on the frame a first-finger press begins, whether it is swallowed; may run more than
  // once in that frame (before and after the layout), and a yes holds for the rest of the touch.
  void TrackPress() {
    bool found = false;
    Touch t;
    for (int i = 0; i < Input::touchCount(); ++i)
      if (Input::GetTouch(i).fingerId == 0) {
        t = Input::GetTouch(i);
        found = true;
      }
    if (!found) {
      swallowing = false;
      return;
    }
    if (t.phase != TouchPhase::Began || swallowing || lastClickTime < 0.0) return;
    const float scale = entries.empty() ? 1.0f : entries.front().scale;
    const bool soon = clock - lastClickTime < kDoubleClickSeconds;
    const bool near = glm::length(t.position - lastClickAt) < kDoubleClickDistance * scale;
    swallowing = soon && near && ControlAt(t.position) != lastClicked;
  }

  // Dragging inside a list scrolls it; once scrolling, the touch no longer clicks.
  void UpdateScrolling() {
    const Touch* finger = nullptr;
    Touch t;
    for (int i = 0; i < Input::touchCount(); ++i)
      if (Input::GetTouch(i).fingerId == 0) {
        t = Input::GetTouch(i);
        finger = &t;
      }
    if (finger == nullptr) {
      dragList = nullptr;
      scrolling = false;
      return;
    }
    if (finger->phase == TouchPhase::Began) {
      dragList = nullptr;
      scrolling = false;
      for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (auto* l = dynamic_cast<ScrollList*>(it->element);
            l != nullptr && Interactive(*it) &&
            Intersect(l->screenRect(), it->clip).Contains(finger->position)) {
          dragList = l;
          dragStart = finger->position;
          dragScale = std::max(1e-3f, it->scale);
          break;
        }
      return;
    }
    if (dragList == nullptr) return;
    // The slop is in the list's own units, so a dense screen's finger may wander as far.
    if (!scrolling && std::fabs(finger->position.y - dragStart.y) > kScrollSlop * dragScale)
      scrolling = true;
    if (scrolling) dragList->scroll += finger->deltaPosition.y / dragScale;
    if (finger->phase == TouchPhase::Ended || finger->phase == TouchPhase::Canceled)
      dragList = nullptr;
  }
};

GuiSystem::GuiSystem() : impl_(std::make_unique<Impl>()) { g_current = this; }

GuiSystem::~GuiSystem() {
  if (impl_->glReady) Input::SetWheelTaker({});
  if (impl_->ctx != nullptr) {
    ImGui::SetCurrentContext(impl_->ctx);
    impl_->kept.image.reset();
    if (impl_->kept.part != nullptr) IM_DELETE(impl_->kept.part);
    impl_->kept.part = nullptr;
    if (impl_->glReady) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(impl_->ctx);
  }
  if (g_current == this) g_current = nullptr;
}

GuiSystem* GuiSystem::current() { return g_current; }

void GuiSystem::SetTextureResolver(std::function<uintptr_t(Texture2D&)> resolver) {
  impl_->resolveTexture = std::move(resolver);
}

bool GuiSystem::Initialize() {
  impl_->ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(impl_->ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigInputTextCursorBlink = true;
  const KeyCode keys[] = {KeyCode::Tab,       KeyCode::LeftArrow, KeyCode::RightArrow,
                          KeyCode::Home,      KeyCode::End,       KeyCode::Delete,
                          KeyCode::Backspace, KeyCode::Return,    KeyCode::Escape};
  const ImGuiKey_ imKeys[] = {ImGuiKey_Tab,       ImGuiKey_LeftArrow, ImGuiKey_RightArrow,
                              ImGuiKey_Home,      ImGuiKey_End,       ImGuiKey_Delete,
                              ImGuiKey_Backspace, ImGuiKey_Enter,     ImGuiKey_Escape};
  for (size_t i = 0; i < std::size(keys); ++i) io.KeyMap[imKeys[i]] = static_cast<int>(keys[i]);
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowPadding = ImVec2(0, 0);
  style.WindowBorderSize = 0.0f;
  style.FrameBorderSize = 0.0f;
  const Theme& theme = Theme::Get();
  style.Colors[ImGuiCol_Text] = ImVec4(theme.text.r, theme.text.g, theme.text.b, 1.0f);
  style.Colors[ImGuiCol_TextSelectedBg] =
      ImVec4(theme.accent.r, theme.accent.g, theme.accent.b, 0.45f);

  const std::string path = FontFile::Get().string();
  ChainFace main;
  main.face.file = path;
  main.data = ReadWhole(path);
  if (Readable(main.data, 0)) {
    impl_->chain.push_back(std::move(main));
    impl_->BuildFonts();
  } else {
    HostLog::Error("GuiSystem: no font at " + path +
                   " (missing or cut short); using the built-in one");
    io.Fonts->AddFontDefault();
  }
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    HostLog::Error("GuiSystem: the ImGui OpenGL 3 backend does not start");
    return false;
  }
  impl_->glReady = true;
  // The wheel over a list scrolls it rather than zooming the view behind.
  Input::SetWheelTaker([impl = impl_.get()](Vector2 p) { return impl->ListAt(p) != nullptr; });
  return true;
}

void GuiSystem::Layout(Scene& scene, int width, int height) {
  Impl& d = *impl_;
  d.entries.clear();
  d.dialogOpen = false;
  d.screenH = height;
  std::vector<Canvas*>& canvases = d.canvases;
  canvases.clear();
  for (const auto& r : scene.roots()) d.FindCanvases(*r, canvases);
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const Canvas* a, const Canvas* b) { return a->sortOrder < b->sortOrder; });
  const Rect screen{0, 0, static_cast<float>(width), static_cast<float>(height)};
  d.kept.entries = 0;
  bool keeping = true;  // still among the first canvases, all kept
  for (Canvas* c : canvases) {
    float scale = static_cast<float>(width) / std::max(1.0f, c->referenceResolution.x);
    if (c->fitReference)
      scale = std::min(scale, static_cast<float>(height) / std::max(1.0f, c->referenceResolution.y));
    c->SetLayout(screen, scale);
    const size_t first = d.entries.size();
    for (const auto& ch : c->node().children()) d.LayoutNode(*ch, screen, scale, screen, 0);
    keeping = keeping && c->cacheDrawing;
    for (size_t i = first; keeping && i < d.entries.size(); ++i)
      keeping = d.entries[i].layer == 0 && dynamic_cast<Image*>(d.entries[i].element) == nullptr;
    if (keeping) d.kept.entries = d.entries.size();
  }
}

void GuiSystem::SetUnderlayVersion(uint64_t version) {
  impl_->kept.underlayKnown = true;
  impl_->kept.underlay = version;
  impl_->kept.present = nullptr;
}

void GuiSystem::SetUnderlayVersion(uint64_t version, std::function<void()> present) {
  SetUnderlayVersion(version);
  impl_->kept.present = std::move(present);
}

void GuiSystem::DrawOver(GlRenderer& renderer, unsigned framebuffer, int width, int height,
                         float dt) {
  SetUnderlayVersion(renderer.screenVersion(), [&renderer, framebuffer, width, height] {
    renderer.Present(framebuffer, width, height);
  });
  Draw(width, height, dt);
}

bool GuiSystem::drewFromKeptImage() const { return impl_->kept.shown; }

void GuiSystem::Draw(int width, int height, float deltaTime) {
  Impl& d = *impl_;
  if (d.ctx == nullptr || !d.glReady) {
    d.PresentUnderlay();
    return;
  }
  ImGui::SetCurrentContext(d.ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  io.DeltaTime = std::max(deltaTime, 1e-4f);
  d.screenH = height;
  d.clock += deltaTime;
  // The first finger drives the pointer; without it the mouse hovers.
  bool down = false;
  Vector2 pointer = Input::mousePosition();
  for (int i = 0; i < Input::touchCount(); ++i) {
    const Touch t = Input::GetTouch(i);
    if (t.fingerId != 0) continue;
    pointer = t.position;
    down = t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled;
  }
  d.pointer = pointer;
  d.TrackPress();  // against this frame's layout
  // Characters the atlas has not baked yet: baked before this frame draws them.
  d.CollectCharacters();
  if (d.fontsDirty) {
    d.kept.imageValid = false;  // its glyphs are at other places of the new atlas
    d.BuildFonts();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  if (d.swallowing) down = false;
  io.MousePos = ImVec2(pointer.x, static_cast<float>(height) - pointer.y);
  io.MouseDown[0] = down;
  for (int k = 0; k < 9; ++k) {
    const auto key = static_cast<KeyCode>(k);
    io.KeysDown[k] = Input::GetKey(key) || Input::GetKeyDown(key);
  }
  if (!Input::inputString().empty()) io.AddInputCharactersUTF8(Input::inputString().c_str());
  d.UpdateScrolling();
  if (const float steps = Input::mouseWheel(); steps != 0.0f)
    if (ScrollList* list = d.ListAt(Input::mousePosition()))
      list->scroll -= steps * kWheelStepUnits;  // up shows the rows above

  ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##canvas", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
                   ImGuiWindowFlags_NoNav);
  bool suppress = d.scrolling;
  ImDrawList* const dl = ImGui::GetWindowDrawList();
  // The kept canvases come first in the layout and are all of layer 0, so drawing them first
  // keeps the order of the loop below.
  const size_t kept = d.kept.entries;
  for (size_t i = 0; i < kept; ++i) d.DrawEntry(d.entries[i], suppress);
  const int splitIdx = dl->IdxBuffer.Size, splitVtx = dl->VtxBuffer.Size;
  for (int layer = 0; layer < 2; ++layer)
    for (size_t i = kept; i < d.entries.size(); ++i)
      if (d.entries[i].layer == layer) d.DrawEntry(d.entries[i], suppress);
  ImGui::End();
  ImGui::Render();
  d.DrawFrame(*ImGui::GetDrawData(), dl, splitIdx, splitVtx, width, height);
  d.kept.present = nullptr;  // covered by the kept image, or called
}

void GuiSystem::DispatchEvents() {
  std::vector<std::function<void()>> run;
  // The batch is taken out first, so nothing a handler does can alter the vector being walked.
  run.swap(impl_->pending);
  for (auto& f : run) {
    // A handler that throws a standard exception is logged, and the rest of the batch still runs.
    try {
      f();
    } catch (const std::exception& e) {
      HostLog::Exception(e.what());
    }
  }
}

bool GuiSystem::CanDraw(char32_t codepoint) const {
  if (impl_->fonts.empty()) return false;
  const ImWchar c =
      codepoint > 0xFFFF ? impl_->wide.Find(codepoint) : static_cast<ImWchar>(codepoint);
  return c != 0 && impl_->fonts.front()->FindGlyphNoFallback(c) != nullptr;
}

bool GuiSystem::IsSwallowingTouch() const {
  impl_->TrackPress();
  return impl_->swallowing;
}

// Tests only the visible part of each element. Controls that are not interactable still count, as
// only raycastTarget is checked.
bool GuiSystem::IsPointerOver(Vector2 p) const {
  if (impl_->dialogOpen) return true;
  for (const Entry& e : impl_->entries)
    if (e.element->raycastTarget && Intersect(e.element->screenRect(), e.clip).Contains(p))
      return true;
  return false;
}

void GuiSystem::TouchTargetRects(std::vector<Rect>& out) const {
  out.clear();
  for (const Entry& e : impl_->entries)
    if (e.element->raycastTarget) {
      const Rect r = Intersect(e.element->screenRect(), e.clip);
      if (r.width > 0.0f && r.height > 0.0f) out.push_back(r);
    }
}

// Goes by list order and returns the visible part, which has zero size for an element scrolled out
// of view, though the result is still true.
bool GuiSystem::FindControl(const std::string& name, Rect& rect) const {
  for (const Entry& e : impl_->entries)
    if (e.element->node().name() == name) {
      rect = Intersect(e.element->screenRect(), e.clip);
      return true;
    }
  return false;
}

bool EventSystem::IsPointerOverGameObject() {
  GuiSystem* g = GuiSystem::current();
  if (g == nullptr) return false;
  if (g->IsSwallowingTouch()) return true;
  const Vector2 p = Input::touchCount() > 0 ? Input::GetTouch(0).position : Input::mousePosition();
  return g->IsPointerOver(p);
}

bool EventSystem::IsPointerOverGameObject(int fingerId) {
  GuiSystem* g = GuiSystem::current();
  if (g == nullptr) return false;
  if (fingerId == 0 && g->IsSwallowingTouch()) return true;
  for (int i = 0; i < Input::touchCount(); ++i)
    if (Input::GetTouch(i).fingerId == fingerId)
      return g->IsPointerOver(Input::GetTouch(i).position);
  return false;
}

Rect Screen::safeArea() {
  // Without a set area the size is read anew on each call, so it follows a resize.
  if (g_safeArea) return *g_safeArea;
  return {0, 0, static_cast<float>(Application::ScreenWidth()),
          static_cast<float>(Application::ScreenHeight())};
}
void Screen::SetSafeArea(const Rect& r) { g_safeArea = r; }
void Screen::ClearSafeArea() { g_safeArea.reset(); }

}  // namespace engine

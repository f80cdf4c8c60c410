/*
 * Lays the given screenshots out in a grid of captioned cells and has the off-screen host render
 * that scene to one PNG. A temporary script beside the output file tells the host to wait two
 * frames and take the screenshot. The setup callback builds the scene and clears a shared flag
 * when a picture cannot be read, so the exit status covers both the host's result and the inputs.
 */
#include "app/ContactSheet.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <stb/stb_image.h>

#include "engine/core/HostLog.h"
#include "engine/gui/Canvas.h"
#include "engine/gui/Controls.h"
#include "engine/host/AppHost.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Scene.h"
#include "kit/Look.h"

namespace havrelo {

namespace {

// Owns the screenshots' textures for as long as the scene shows them.
class SheetImages : public engine::Component {
 public:
  // The image components hold raw pointers into this list, so a texture must stay here while its
  // image can still be drawn.
  std::vector<std::unique_ptr<engine::Texture2D>> textures;
};

// "07-3d-view.png" -> "3d view"
std::string Caption(const std::filesystem::path& p) {
  // A dash counts as the end of a number prefix when it stands at index 3 or lower. "07-3d-view"
  // has it at 2 and loses "07-", while "kitchen-plan" has it at 7 and becomes "kitchen plan".
  std::string s = p.stem().string();
  const size_t dash = s.find('-');
  if (dash != std::string::npos && dash <= 3) s = s.substr(dash + 1);
  for (char& c : s)
    if (c == '-' || c == '_') c = ' ';
  return s;
}

}  // namespace

int MakeContactSheet(const std::filesystem::path& out,
                     const std::vector<std::filesystem::path>& shots) {
  if (shots.empty()) {
    std::fprintf(stderr, "havrelo contact-sheet: no screenshots given\n");
    return 2;
  }
  const int columns = std::min<int>(6, static_cast<int>(shots.size()));
  // Rounds up: 8 shots give 6 columns and (8 + 5) / 6 = 2 rows, so the canvas is 6 * 282 + 12 =
  // 1704 by 2 * 528 + 12 = 1068 pixels.
  const int rows = (static_cast<int>(shots.size()) + columns - 1) / columns;
  constexpr int kCellW = 270, kCellH = 480, kCaption = 36, kPad = 12;
  engine::HostOptions o;
  o.headless = true;
  o.width = columns * (kCellW + kPad) + kPad;
  o.height = rows * (kCellH + kCaption + kPad) + kPad;
  const std::filesystem::path dir = out.parent_path().empty() ? "." : out.parent_path();
  o.screenshotDir = dir;
  o.script = dir / ".contact-sheet-script.txt";
  {
    // The inner block closes the stream, which flushes the script to disk before the host starts.
    std::ofstream script(o.script);
    script << "wait 2f\nscreenshot " << out.filename().string() << "\n";
  }
  bool ok = true;
  const int rc = engine::AppHost::Run(o, [&](engine::Scene& scene) {
    engine::SceneNode* root = scene.CreateNode("Sheet");
    auto* canvas = root->AddComponent<engine::Canvas>();
    // One canvas unit per pixel.
    canvas->referenceResolution = {static_cast<float>(o.width), static_cast<float>(o.height)};
    auto* bg = root->AddComponent<engine::Panel>();
    bg->color = look::Background;
    auto* images = root->AddComponent<SheetImages>();
    for (size_t i = 0; i < shots.size(); ++i) {
      int w = 0, h = 0, n = 0;
      stbi_uc* px = stbi_load(shots[i].string().c_str(), &w, &h, &n, 4);
      // An unreadable shot leaves its cell blank, because positions come from the index; the
      // others are still drawn and the exit status becomes 1.
      if (px == nullptr) {
        engine::HostLog::Error("Cannot read " + shots[i].string());
        ok = false;
        continue;
      }
      auto tex = std::make_unique<engine::Texture2D>();
      tex->SetPixels(w, h, 4, std::span<const uint8_t>(px, static_cast<size_t>(w) * h * 4));
      stbi_image_free(px);
      const int col = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
      const float x = static_cast<float>(kPad + col * (kCellW + kPad));
      const float top = static_cast<float>(kPad + row * (kCellH + kCaption + kPad));
      // Keep the shot's aspect within the cell.
      const float scale = std::min(kCellW / static_cast<float>(w), kCellH / static_cast<float>(h));
      const float dw = w * scale, dh = h * scale;
      auto* img = scene.CreateNode("Shot", root)->AddComponent<engine::Image>();
      img->texture = tex.get();
      img->anchorMin = img->anchorMax = {0, 1};
      // Offsets count from the top left corner with y pointing up, hence the negative values. A
      // 1920x1080 shot scales by 0.140625 to about 270x152 and sits at the top of its cell.
      img->offsetMin = {x + (kCellW - dw) / 2, -(top + dh)};
      img->offsetMax = {x + (kCellW - dw) / 2 + dw, -top};
      auto* label = scene.CreateNode("Caption", root)->AddComponent<engine::Label>();
      label->text = Caption(shots[i]);
      label->fontSize = 20;
      label->color = look::Text;
      label->align = engine::TextAlign::Center;
      label->wrap = false;
      label->anchorMin = label->anchorMax = {0, 1};
      label->offsetMin = {x, -(top + kCellH + kCaption)};
      label->offsetMax = {x + kCellW, -(top + kCellH)};
      images->textures.push_back(std::move(tex));
    }
  });
  std::error_code ec;
  std::filesystem::remove(o.script, ec);
  return rc != 0 ? rc : (ok ? 0 : 1);
}

}  // namespace havrelo

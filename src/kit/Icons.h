#pragma once
// The application's line icons, drawn here from strokes on a 24-unit grid and rasterised once
// into white images that an Image control tints. The textures belong to the IconSet component, so
// they go with the scene, before the renderer that uploaded them. Frame thread only.

#include <array>
#include <memory>

#include "engine/scene/SingletonBehaviour.h"

namespace engine {
class Texture2D;
}  // namespace engine

namespace havrelo {

enum class Icon {
  Home,
  Floor,
  Scan,
  Light,
  Shade,
  Plug,
  Settings,
  Back,
  Plus,
  Trash,
  ArrowUp,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  Rotate,
  Check,
  Close,
  Link,
  Count  // not an icon
};

class IconSet : public engine::SingletonBehaviour<IconSet> {
 public:
  static constexpr int PixelSize = 96;

  IconSet();
  ~IconSet() override;
  // Made on first use.
  engine::Texture2D* Get(Icon icon);

  // The coverage (0-255) of a size x size rendering of the icon, rows from the top.
  static void Rasterize(Icon icon, int size, uint8_t* coverage);

 private:
  std::array<std::unique_ptr<engine::Texture2D>, static_cast<size_t>(Icon::Count)> textures_;
};

}  // namespace havrelo

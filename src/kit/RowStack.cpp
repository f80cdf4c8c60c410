/*
 * Restacks a node's active children from the top each frame and reports their height to its scroll
 * list.
 */
#include "kit/RowStack.h"

#include "engine/gui/Controls.h"
#include "engine/scene/SceneNode.h"

namespace havrelo {

void RowStack::Arrange() {
  float top = 0.0f;
  int rows = 0;
  for (const auto& child : node().children()) {
    // Hidden or dying rows take no slot, so the rest close up.
    if (child->pendingDestroy() || !child->activeSelf()) continue;
    if (auto* e = child->GetComponent<engine::UIElement>()) {
      e->anchorMin = {0.0f, 1.0f};
      e->anchorMax = {1.0f, 1.0f};
      e->offsetMin = {0.0f, -(top + rowHeight)};
      e->offsetMax = {0.0f, -top};
    }
    top += rowHeight + gap;
    ++rows;
  }
  // Three rows at 64 and 8 leave top at 216; less the trailing gap, 208.
  if (auto* list = node().GetComponent<engine::ScrollList>())
    list->contentHeight = rows > 0 ? top - gap : 0.0f;
}

}  // namespace havrelo

#pragma once
// Stacks the shown children of its node top-down, each `rowHeight` tall with `gap` between, and
// sizes the node's scroll list to hold them. For lists whose rows come and go (templates copied
// by a screen), so that the screen only adds and removes rows. Frame thread only.

#include "engine/scene/Component.h"

namespace havrelo {

class RowStack : public engine::Component {
 public:
  float rowHeight = 64.0f;
  float gap = 8.0f;

  void Update() override { Arrange(); }
  // Lays the rows out now; also called every frame.
  void Arrange();
};

}  // namespace havrelo

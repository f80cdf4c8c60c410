#pragma once
// The render buffer node the scan driver copies for every new buffer: a point mesh renderer, the
// mesh visualizer with the three point materials, and the buffer itself.

#include "engine/scene/Scene.h"

namespace havrelo {

engine::Template MakePointCloudTemplate();

}  // namespace havrelo

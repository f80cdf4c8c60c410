#pragma once
// Turns a list of grid positions into a set in place: repeated positions (compared as floats, so
// +0 and -0 are one) are removed; the order is not kept.

#include <algorithm>
#include <vector>

#include "engine/core/Math.h"

namespace havrelo {

inline void MakePositionSet(std::vector<engine::Vector3>& positions) {
  std::sort(positions.begin(), positions.end(), [](const engine::Vector3& a, const engine::Vector3& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
  });
  positions.erase(std::unique(positions.begin(), positions.end(),
                              [](const engine::Vector3& a, const engine::Vector3& b) {
                                return a.x == b.x && a.y == b.y && a.z == b.z;
                              }),
                  positions.end());
}

}  // namespace havrelo

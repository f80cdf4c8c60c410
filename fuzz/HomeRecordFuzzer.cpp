// Any bytes as the home record a mesh-file child sends back: a home that holds together or a
// refusal, never a crash or an allocation larger than the bytes given.

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "sim/HomeSerializer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const auto home = sim::HomeSerializer::Decode(
        std::string_view(reinterpret_cast<const char*>(data), size), sim::MeshFileLimits{});
    for (uint32_t i : home->indices)
      if (i >= home->vertices.size()) __builtin_trap();
  } catch (const std::runtime_error&) {
  }
  return 0;
}

#pragma once
// For readers built on a system library that is not instrumented (libpng, libzip): libFuzzer
// would see only the few edges of our own code. Each distinct outcome (the library's reason for a
// refusal, the shape of a result) bumps a counter of its own in libFuzzer's extra counters, and
// inputs that reach a new one are kept. Include it in one file of a fuzz target.

#include <cstdint>
#include <functional>
#include <string_view>

namespace {

__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t outcomes[512];

void CountOutcome(std::string_view key) {
  uint8_t& c = outcomes[std::hash<std::string_view>{}(key) % sizeof outcomes];
  if (c < 255) ++c;
}

}  // namespace

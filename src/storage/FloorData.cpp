#include "storage/FloorData.h"

#include <random>

namespace havrelo {

std::string FloorData::NewGuid() {
  // One generator per thread: floors are created on the frame thread and by the save worker.
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  uint64_t hi = engine();
  uint64_t lo = engine();
  hi = (hi & ~0xF000ull) | 0x4000ull;                         // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  auto put = [&](uint64_t v, int nibbles) {
    for (int i = nibbles - 1; i >= 0; --i) s.push_back(kHex[(v >> (i * 4)) & 0xF]);
  };
  put(hi >> 32, 8);
  s.push_back('-');
  put(hi >> 16, 4);
  s.push_back('-');
  put(hi, 4);
  s.push_back('-');
  put(lo >> 48, 4);
  s.push_back('-');
  put(lo, 12);
  return s;
}

}  // namespace havrelo

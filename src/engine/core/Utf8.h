#pragma once
// UTF-8 text to code points. Pure function: any thread.

#include <string>

namespace engine {

// Malformed or cut-off sequences become '?', one per byte that starts them.
std::u32string DecodeUtf8(const std::string& s);

}  // namespace engine

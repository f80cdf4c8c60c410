#pragma once
// UTF-8 text to code points and back. Pure functions: any thread.

#include <string>

namespace engine {

// Malformed or cut-off sequences become '?', one per byte that starts them.
std::u32string DecodeUtf8(const std::string& s);
// Code points past U+10FFFF and surrogates become '?'.
std::string EncodeUtf8(const std::u32string& s);

}  // namespace engine

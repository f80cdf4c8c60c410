#include <gtest/gtest.h>

#include "engine/core/Utf8.h"

namespace engine {
namespace {

TEST(Utf8Test, WellFormedTextDecodesAndEachBrokenStartByteBecomesAQuestionMark) {
  struct Case {
    const char* bytes;
    std::u32string want;
  };
  const Case cases[] = {
      {"abc", U"abc"},
      {"K\xc3\xbc"
       "che",
       U"K\u00fcche"},
      {"\xe2\x82\xac 5", U"\u20ac 5"},
      {"\xf0\x9f\x92\xa1", U"\U0001F4A1"},
      {"\xff"
       "a",
       U"?a"},                // no sequence starts with 0xff
      {"a\xe2\x82", U"a??"},  // cut off: each byte on its own
      {"\x80", U"?"},         // a continuation byte alone
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8(c.bytes), c.want) << c.bytes;
}

}  // namespace
}  // namespace engine

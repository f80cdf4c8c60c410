/*
 * Pins the text helpers in uitext through small tables and single checks: which spellings pass as
 * a GUID, and how trimming, cutting, integer parsing, caseless comparison and digit grouping treat
 * their edge cases. The table loops stream the input into the failure message, so a failing row
 * names itself.
 */
#include <string>

#include <gtest/gtest.h>

#include "kit/UiText.h"

namespace havrelo::uitext {
namespace {

TEST(UiTextTest, GuidForms) {
  // Holds both upper-case and lower-case hex digits, so the accepted rows built from it also show
  // that case does not matter.
  const std::string d = "12ab34cd-56ef-78AB-90cd-12ef34ab56cd";
  struct Case {
    std::string text;
    bool guid;
  };
  const Case cases[] = {
      {d, true},
      {"12ab34cd56ef78ab90cd12ef34ab56cd", true},
      {"{" + d + "}", true},
      {"(" + d + ")", true},
      {" \t" + d + "\r\n", true},
      {d.substr(1), false},                           // one short
      {d + "0", false},                               // one long
      {"{" + d + ")", false},                         // braces that do not match
      {"{12ab34cd56ef78ab90cd12ef34ab56cd}", false},  // braces need the hyphens
      {"12ab34cd-56ef-78ab-90cd-12ef34ab56cg", false},
      {"12ab34cd-56ef-78ab-90cd12-ef34ab56cd", false},  // hyphens out of place
      {"", false},
      {"DEMO", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsGuid(c.text), c.guid) << c.text;
}

TEST(UiTextTest, TrimCutAndNumbers) {
  EXPECT_EQ(Trim("\xC2\xA0 Attic\xE3\x80\x80\t"), "Attic");  // no-break and ideographic spaces
  EXPECT_EQ(Trim(" \n "), "");
  EXPECT_EQ(Trim("a b"), "a b");
  // Two-unit characters are kept whole or left out; invalid bytes count one unit each.
  const std::string house = "\xF0\x9F\x8F\xA0";
  // The house takes two UTF-16 units, so the whole text needs four; a limit of 3 would split the
  // pair.
  EXPECT_EQ(CutToUtf16Units("ab" + house, 3), "ab");
  EXPECT_EQ(CutToUtf16Units("ab" + house, 4), "ab" + house);
  EXPECT_EQ(CutToUtf16Units("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
  // The literal is split because a \x escape swallows every hex digit after it, and b and c are
  // hex digits.
  EXPECT_EQ(CutToUtf16Units("a\xFF"
                            "bc",
                            3),
            "a\xFF"
            "b");
  struct Number {
    std::string text;
    std::optional<int32_t> value;
  };
  // 2147483647 is the largest int32_t; one more gives no value instead of wrapping round.
  const Number numbers[] = {{"7", 7},
                            {" -3 ", -3},
                            {"+4", 4},
                            {"2147483647", 2147483647},
                            {"2147483648", std::nullopt},
                            {"1.5", std::nullopt},
                            {"++1", std::nullopt},
                            {"", std::nullopt},
                            {"1 2", std::nullopt}};
  for (const Number& n : numbers) EXPECT_EQ(ParseInt32(n.text), n.value) << n.text;
  EXPECT_TRUE(EqualsIgnoreCase("demo", "DEMO"));
  EXPECT_FALSE(EqualsIgnoreCase("demos", "DEMO"));
  EXPECT_EQ(GroupedCount(0), "0");
  EXPECT_EQ(GroupedCount(999), "999");
  EXPECT_EQ(GroupedCount(1000), "1,000");
  EXPECT_EQ(GroupedCount(2195600), "2,195,600");
}

}  // namespace
}  // namespace havrelo::uitext

#include <gtest/gtest.h>

#include "diagnostics/RepeatedMessageFilter.h"

namespace havrelo {
namespace {

using Held = RepeatedMessageFilter::Held;

TEST(RepeatedMessageFilterTest, MessagesAlikeButForTheirNumbersShareOneShape) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } table[] = {
      {"Failed to connect to 127.0.0.1 port 4 after 11 ms",
       "Failed to connect to 10.0.0.2 port 4431 after 1 ms", true},
      {"light 3 did not answer", "light 12 did not answer", true},
      {"light 3 did not answer", "shade 3 did not answer", false},
      {"no digits", "no digits", true},
  };
  for (const auto& row : table)
    EXPECT_EQ(RepeatedMessageFilter::Shape(row.a) == RepeatedMessageFilter::Shape(row.b), row.same)
        << row.a << " / " << row.b;
}

TEST(RepeatedMessageFilterTest, AFewPassEachWindowAndTheRestAreCountedAndSaidOnce) {
  RepeatedMessageFilter f({60'000, 5, 512});
  std::vector<Held> said;
  int passed = 0;
  for (int i = 0; i < 1000; ++i)
    passed += f.Admit("Error", "retry " + std::to_string(i) + " failed", i * 10, said);
  EXPECT_EQ(passed, 5);
  EXPECT_TRUE(said.empty());
  // Another kind of message, or the same text as a warning, has its own count.
  EXPECT_TRUE(f.Admit("Warning", "retry 1 failed", 10'000, said));
  EXPECT_TRUE(f.Admit("Error", "something else", 10'000, said));

  // The next window: the count is said once, with the last message held back.
  EXPECT_TRUE(f.Admit("Error", "retry 1001 failed", 70'000, said));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].count, 995);
  EXPECT_EQ(said[0].message, "retry 999 failed");
  EXPECT_EQ(said[0].seconds, 70);
  EXPECT_EQ(RepeatedMessageFilter::Text(said[0]),
            "The same message 995 more times in 70 s, not written again: retry 999 failed");
  said.clear();
  for (int i = 0; i < 10; ++i) f.Admit("Error", "retry failed", 71'000, said);
  EXPECT_TRUE(said.empty());
  const auto rest = f.TakeAll(72'000);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].count, 5);
}

TEST(RepeatedMessageFilterTest, ACountIsSaidWhenItsMessageStopsOrIsPushedOut) {
  RepeatedMessageFilter f({1'000, 1, 2});
  std::vector<Held> said;
  f.Admit("Error", "a", 0, said);
  f.Admit("Error", "a", 10, said);  // held
  f.Admit("Error", "b", 20, said);
  // A third kind pushes out the oldest window, which says its count.
  f.Admit("Error", "c", 30, said);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].message, "a");
  said.clear();
  f.Admit("Error", "c", 40, said);  // held
  // Any message later than a window sweeps the ended ones.
  f.Sweep(2'000, said);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].message, "c");
  EXPECT_TRUE(f.TakeAll(3'000).empty());
}

}  // namespace
}  // namespace havrelo

/*
 * Drives the demo devices through their asynchronous operations on the fixture's driven clock, and
 * checks the demo mode switch and the text helpers that device lists and requests rely on. An
 * operation is a coroutine that needs frames with a time step to finish, so the tests either run
 * it to its end or step the loop by hand to see when it acts. The text test uses no fixture and
 * changes the process's locale variables itself.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "DeviceTestHarness.h"
#include "devices/DemoManager.h"
#include "devices/DeviceText.h"
#include "devices/SmartDeviceWithPlacement.h"

namespace havrelo {
namespace {

using testing::DeviceTest;

class DemoTest : public DeviceTest {
 protected:
  // Wraps an operation's task in a coroutine of its own, so that it is awaited from another task
  // as calling code would do it.
  static engine::Task Await(engine::Task t) { co_await t; }
};

// Each call builds new devices: operating one list's device leaves the other list's as it was.
TEST_F(DemoTest, EachListIsNewSoOperatingOneLeavesTheOther) {
  const auto a = DemoManager::GetDemoDevices();
  const auto b = DemoManager::GetDemoDevices();
  ASSERT_EQ(a.size(), b.size());
  // The code below indexes up to a[4].
  ASSERT_GE(a.size(), 5u);
  std::set<std::string> ids;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NE(a[i], b[i]);
    EXPECT_EQ(a[i]->DeviceId(), b[i]->DeviceId());
    EXPECT_TRUE(ids.insert(a[i]->DeviceId()).second) << a[i]->DeviceId() << " repeats";
  }
  const int before = b[1]->switchLevel();
  // Picks a level that differs from the current one, so that the change shows: 42 normally, 43 if
  // the device already stands at 42.
  const int level = before == 42 ? 43 : 42;
  Run(Await(a[1]->SetSwitchLevel(level, true, [](bool) {})), 0.1);
  EXPECT_EQ(a[1]->switchLevel(), level);
  EXPECT_EQ(b[1]->switchLevel(), before);

  SmartDeviceWithPlacement placed(a[4], {1, 2, 3}, engine::Quaternion(1, 0, 0, 0), 2);
  EXPECT_EQ(placed.SmartDevice()->DeviceId(), a[4]->DeviceId());
  EXPECT_EQ(placed.DeviceIconStyle(), 2);
}

TEST_F(DemoTest, OperationsActAfterOneSecond) {
  DemoDevice device("5", "DEMO Shade", "main",
                    Capability::Switch | Capability::SwitchLevel | Capability::WindowShade);
  int results = 0;
  const engine::TaskId id =
      owner->StartTask(device.SetSwitchLevel(150, true, [&results](bool ok) { results += ok; }));
  // Nine frames of 0.1 s reach 0.9 s, short of the second; the two frames after them reach 1.1 s,
  // past it without depending on how ten steps of 0.1 round.
  loop.Run(9, 0.1);
  EXPECT_TRUE(scene.tasks().IsRunning(id));
  EXPECT_EQ(results, 0);
  loop.Run(2, 0.1);
  EXPECT_FALSE(scene.tasks().IsRunning(id));
  EXPECT_EQ(results, 1);
  EXPECT_EQ(device.switchLevel(), 150);

  Run(Await(device.SetShade(ShadeCommand::open, [&results](bool ok) { results += ok; })), 0.1);
  EXPECT_EQ(device.shadeCommand(), ShadeCommand::open);
  bool isOn = false;
  int level = 0;
  Run(Await(device.GetSwitchLevel([&](bool on, int l) {
        isOn = on;
        level = l;
      })),
      0.1);
  EXPECT_TRUE(isOn);
  EXPECT_EQ(level, 150);
  Run(Await(device.SetSwitch(false, [&results](bool ok) { results += ok; })), 0.1);
  EXPECT_FALSE(device.isSwitchOn());
  // Each callback adds 1 only on success, so 3 means the level, the shade and the switch operation
  // all succeeded.
  EXPECT_EQ(results, 3);
}

TEST_F(DemoTest, DemoModeFollowsThePreference) {
  // An identifier with "demo" in it is ruled out first, so that the preference is what the rest
  // tests. Unset and 2 leave demo mode off; 1 turns it on.
  ASSERT_EQ(engine::Application::Identifier().find("demo"), std::string::npos);
  EXPECT_FALSE(DemoManager::IsInDemoMode());
  engine::Preferences::Get().SetInt(DemoManager::DemoModeKey, 2);
  EXPECT_FALSE(DemoManager::IsInDemoMode());
  engine::Preferences::Get().SetInt(DemoManager::DemoModeKey, 1);
  EXPECT_TRUE(DemoManager::IsInDemoMode());
}

TEST(DeviceTextTest, CollationAndCaseFolding) {
  const char* saved = std::getenv("LANG");
  // Copied because the setenv calls below may invalidate the pointer getenv returned. Later
  // `saved` is only compared with null, to tell an unset LANG from an empty one.
  const std::string savedLang = saved ? saved : "";
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_COLLATE");
  for (const char* lang : {"C", "C.UTF-8", "en_US.UTF-8", ""}) {
    ::setenv("LANG", lang, 1);
    // Makes the next comparison pick up the LANG just set. Plain byte order would fail here: 'G'
    // (0x47) sorts before 'b' (0x62).
    DeviceText::ResetLocale();
    EXPECT_GT(DeviceText::Collate("Gamma", "beta"), 0) << lang;
    EXPECT_GT(DeviceText::Collate("beta", "Alpha"), 0) << lang;
    EXPECT_LT(DeviceText::Collate("\xc3\x84pfel", "Birne"), 0) << lang;  // Äpfel before Birne
  }
  if (saved)
    ::setenv("LANG", savedLang.c_str(), 1);
  else
    ::unsetenv("LANG");
  DeviceText::ResetLocale();

  EXPECT_TRUE(DeviceText::EqualsIgnoreCase("SWITCH", "switch"));
  EXPECT_TRUE(DeviceText::EqualsIgnoreCase("EXTENDED COLOR LIGHT", "Extended Color light"));
  // The literal is split because a hex escape takes in all hex digits that follow, and the "e" is
  // one.
  EXPECT_TRUE(
      DeviceText::EqualsIgnoreCase("stra\xc3\x9f"
                                   "e",
                                   "STRASSE"));  // full folding
  EXPECT_FALSE(DeviceText::EqualsIgnoreCase("switchLevel", "switch"));
  // {0} may be used twice, and {2}, which has no argument, stays as written.
  EXPECT_EQ(DeviceText::Format("HTTP Error: {0}, {1} {0} {2}", {"a", "401"}),
            "HTTP Error: a, 401 a {2}");
  // Dots inside a longer segment stay, but a segment that is just ".." is encoded, since a URL
  // path would read it as the parent folder.
  EXPECT_EQ(DeviceText::EncodePathSegment("../x y/?#"), "..%2Fx%20y%2F%3F%23");
  EXPECT_EQ(DeviceText::EncodePathSegment(".."), "%2E%2E");
}

}  // namespace
}  // namespace havrelo

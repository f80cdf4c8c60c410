// The real havrelo executable's `home show` and `home write` on files in a temporary folder.

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "common/RunCommand.h"
#include "common/TempFolder.h"
#include "engine/platform/AtomicFileWriter.h"
#include "storage/HomeFileFormat.h"

namespace havrelo {
namespace {

using test::Quote;
using test::RunCommand;

std::string Exe() { return std::string("'") + HAVRELO_EXE + "'"; }

TEST(HomeCommandTest, ShowsAHomeAndWritesItBack) {
  test::TempFolder dir;
  HomeData home;
  home.SmartThingsToken = "tok";
  FloorData f;
  f.UniqueGuid = "11111111-1111-4111-8111-111111111111";
  f.FloorName = "Ground";
  DeviceAnchor d;
  d.Label = "Desk lamp";
  f.DeviceAnchors = {d};
  home.Floors = {f};
  // Kept for the last check: the file written from the JSON must equal these bytes, which also
  // catches differences that a look at single members would miss.
  const auto bytes = HomeFileFormat::Write(home);
  ASSERT_TRUE(engine::AtomicFileWriter::WriteFile(dir.Path() / "HomeData.gd", bytes, false).ok());

  int status = 0;
  // This output becomes home.json below, so any text in it besides the JSON would break the write
  // step.
  const std::string json =
      RunCommand(Exe() + " home show " + Quote(dir.Path() / "HomeData.gd"), status, false);
  ASSERT_EQ(status, 0) << json;
  EXPECT_NE(json.find("\"FloorName\": \"Ground\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"Label\": \"Desk lamp\""), std::string::npos) << json;

  const std::vector<uint8_t> jsonBytes(json.begin(), json.end());
  ASSERT_TRUE(engine::AtomicFileWriter::WriteFile(dir.Path() / "home.json", jsonBytes, false).ok());
  const std::string out = RunCommand(Exe() + " home write " + Quote(dir.Path() / "home.json") +
                                         " " + Quote(dir.Path() / "copy.gd"),
                                     status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(engine::AtomicFileWriter::ReadFile(dir.Path() / "copy.gd", 1 << 20).value(), bytes);
}

TEST(HomeCommandTest, UnreadableInputFailsWithAMessage) {
  test::TempFolder dir;
  const std::vector<uint8_t> garbage = {0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 7, 7, 7};
  ASSERT_TRUE(engine::AtomicFileWriter::WriteFile(dir.Path() / "garbage.gd", garbage, false).ok());
  // The text ends inside a member name, so parsing fails before there is anything to write.
  const std::vector<uint8_t> badJson = {'{', '"', 'k'};
  ASSERT_TRUE(engine::AtomicFileWriter::WriteFile(dir.Path() / "bad.json", badJson, false).ok());
  // A valid home without floors: the case that uses it gets past parsing and can fail only at the
  // output path.
  const std::string empty =
      R"({"kind": "home", "SmartThingsToken": null, "PhilipsHueBridgeUserName": null, "Floors": []})";
  ASSERT_TRUE(engine::AtomicFileWriter::WriteFile(dir.Path() / "empty.json",
                                                  std::vector<uint8_t>(empty.begin(), empty.end()),
                                                  false)
                  .ok());
  struct Case {
    std::string args;
    const char* message;
  };
  // Each row pairs a command line with a part of the message it must print. In the "cannot write"
  // row the output path runs through garbage.gd, which is a regular file, so no folder can be made
  // there, not even by root.
  const Case cases[] = {
      {"home show " + Quote(dir.Path() / "garbage.gd"), "not a readable home or frame file"},
      {"home show " + Quote(dir.Path() / "missing.gd"), "cannot read"},
      {"home write " + Quote(dir.Path() / "bad.json") + " " + Quote(dir.Path() / "out.gd"),
       "not valid JSON"},
      {"home write " + Quote(dir.Path() / "empty.json") + " " +
           Quote(dir.Path() / "garbage.gd" / "out.gd"),
       "cannot write"},
      {"home", "subcommand is required"},
  };
  for (const auto& c : cases) {
    int status = 0;
    const std::string out = RunCommand(Exe() + " " + c.args, status);
    EXPECT_NE(status, 0) << c.args;
    // A process ended by a signal has a non-zero status too, so the check above could not tell a
    // crash from a proper refusal.
    EXPECT_TRUE(WIFEXITED(status)) << "crashed: " << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  // This is the target of the bad.json row: input that cannot be parsed must not leave even an
  // empty output file.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out.gd"));
}

}  // namespace
}  // namespace havrelo

// The lab judged by clients nobody here wrote: node-hue-api and @smartthings/core-sdk from npm,
// installed by this test into the build folder, pair, list, set and read back against it. Where
// node, npm or the registry cannot be had, the test says so and is skipped.

#include <filesystem>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "DeviceLab.h"
#include "common/RunCommand.h"

namespace havrelo {
namespace {

constexpr const char* kPackages = "node-hue-api@4.0.11 @smartthings/core-sdk@8.5.3";

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Installs the two clients once per build folder; "" when they are there, else why not.
std::string InstallClients(const std::filesystem::path& dir) {
  int status = 0;
  test::RunCommand("command -v node && command -v npm", status);
  if (ExitCode(status) != 0) return "node and npm are not installed";
  if (std::filesystem::exists(dir / "node_modules/node-hue-api/package.json") &&
      std::filesystem::exists(dir / "node_modules/@smartthings/core-sdk/package.json"))
    return {};
  std::filesystem::create_directories(dir);
  const std::string out =
      // Without a registry in reach this gives up in well under a minute.
      test::RunCommand("timeout 180 npm install --prefix " + test::Quote(dir) +
                           " --no-audit --no-fund --no-save --loglevel=error --fetch-retries=1"
                           " --fetch-timeout=20000 " +
                           kPackages,
                       status);
  if (ExitCode(status) != 0) return "npm could not install " + std::string(kPackages) + ": " + out;
  return {};
}

TEST(PeerClientsTest, WidelyUsedClientsWorkAgainstTheLab) {
  const std::filesystem::path dir = HAVRELO_PEER_CLIENTS_DIR;
  if (const std::string why = InstallClients(dir); !why.empty()) GTEST_SKIP() << why;

  DeviceLabOptions options;
  options.smartThingsToken = "peer-token";
  options.pressLinkButton = true;
  options.pageSize = 2;  // the SDK must follow the pages
  DeviceLab lab(DeviceLab::ReadFile(HAVRELO_DEVICELAB_FILE), options);
  ASSERT_TRUE(lab.Start());
  int status = 0;
  const std::string out = test::RunCommand(
      "NODE_PATH=" + test::Quote(dir / "node_modules") + " timeout 120 node " +
          test::Quote(HAVRELO_PEER_CLIENTS_SCRIPT) + " 127.0.0.1 " +
          std::to_string(lab.BridgePorts()[0]) + " " + lab.SmartThingsApiBase() + " peer-token",
      status);
  lab.Stop();
  EXPECT_EQ(ExitCode(status), 0) << out;
  EXPECT_NE(out.find("peer clients: done"), std::string::npos) << out;
  EXPECT_EQ(lab.Light(0, 2)->bri, 77);
  EXPECT_EQ(lab.SmartThing("6f1e2a44-0c43-4c52-9a1a-1f0e9b2d7c01")->switchValue, "off");
}

}  // namespace
}  // namespace havrelo

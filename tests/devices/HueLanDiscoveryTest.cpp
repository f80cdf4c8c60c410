/*
 * Checks how bridges announced on the local network become usable addresses, how they are joined
 * with a cloud list, and when browsing may stop. The first three tests feed hand-made values to
 * HueLanDiscovery and need no network. The last one runs discovery, pairing and a restart against
 * a lab bridge, and is skipped unless an environment variable marks a separate network namespace.
 * In all of them the bridge id, compared without regard to case, ties the two sources together.
 */
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceTestHarness.h"
#include "devices/HueBridgeTransport.h"
#include "devices/HueHubDiscovery.h"
#include "devices/HueLanDiscovery.h"

namespace havrelo {
namespace {

using testing::DeviceTest;

TEST(HueLanDiscoveryTest, AnnouncedInstancesBecomeBridgesOnlyWithAUsableId) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> text;
    int port;
    std::optional<std::string> address;  // none: not a bridge
    // Expected in lower case: the first row announces 001788FFFE4A0001 and gets 001788fffe4a0001
    // back.
    std::string id;
  };
  const std::vector<Case> cases = {
      {"a bridge at 443", {{"bridgeid", "001788FFFE4A0001"}, {"modelid", "BSB002"}}, 443,
       "192.168.1.20", "001788fffe4a0001"},
      {"another port", {{"bridgeid", "001788fffe4a0001"}}, 8443, "192.168.1.20:8443",
       "001788fffe4a0001"},
      {"no bridge id", {{"modelid", "BSB002"}}, 443, std::nullopt, ""},
      {"an empty id", {{"bridgeid", ""}}, 443, std::nullopt, ""},
      {"an id that is not a name", {{"bridgeid", "evil.example/x"}}, 443, std::nullopt, ""},
      {"an id with a port", {{"bridgeid", "0017:1"}}, 443, std::nullopt, ""},
      {"no port", {{"bridgeid", "001788fffe4a0001"}}, 0, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    engine::ServiceInstance instance;
    instance.name = "Hue Bridge - 4A0001";
    instance.address = "192.168.1.20";
    instance.port = c.port;
    instance.text = c.text;
    const auto bridge = HueLanDiscovery::FromInstance(instance);
    // Fatal on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(bridge.has_value(), c.address.has_value()) << c.what;
    if (!bridge) continue;
    EXPECT_EQ(bridge->address, *c.address) << c.what;
    EXPECT_EQ(bridge->id, c.id) << c.what;
    EXPECT_EQ(bridge->httpsPort, c.port) << c.what;
  }
}

TEST(HueLanDiscoveryTest, MergingKeepsTheCloudsOrderAndAddsOnlyBridgesItDidNotList) {
  // The second entry has no id to match on, yet it must stay in the merged list.
  const std::vector<FoundBridge> cloud = {{"10.0.0.2", "001788FFFE000002", 443},
                                          {"10.0.0.3", "", 0}};
  const std::vector<FoundBridge> lan = {{"10.0.0.9", "001788fffe000009", 443},
                                        {"10.0.0.2", "001788fffe000002", 443}};
  std::vector<std::string> addresses;
  for (const FoundBridge& b : HueLanDiscovery::Merge(cloud, lan)) addresses.push_back(b.address);
  EXPECT_EQ(addresses, (std::vector<std::string>{"10.0.0.2", "10.0.0.3", "10.0.0.9"}));
  EXPECT_EQ(HueLanDiscovery::Merge({}, lan).size(), 2u);
}

TEST(HueLanDiscoveryTest, TheBrowseMayEndOnceEveryListedBridgeWasSeen) {
  // Instances differ in id alone and share one address, so a match can't come from the address.
  auto announced = [](std::vector<std::string> ids) {
    std::vector<engine::ServiceInstance> instances;
    for (const std::string& id : ids)
      instances.push_back({"Hue Bridge", "h.local", "10.0.0.2", 443, {{"bridgeid", id}}});
    return instances;
  };
  const auto enough = HueLanDiscovery::AllAnnounced(
      {{"10.0.0.2", "001788FFFE000002", 443}, {"10.0.0.3", "001788fffe000003", 443}});
  // The result is a predicate that is empty when there is nothing to wait for, so test it before
  // calling it.
  ASSERT_TRUE(enough);
  EXPECT_FALSE(enough(announced({"001788fffe000002"})));
  // Order, letter case and an extra unlisted bridge make no difference.
  EXPECT_TRUE(enough(announced({"001788FFFE000003", "001788fffe000002", "001788fffe000009"})));
  // A bridge without an id, or no bridge at all, can never be seen: the browse takes its time.
  EXPECT_FALSE(HueLanDiscovery::AllAnnounced({{"10.0.0.3", "", 0}}));
  EXPECT_FALSE(HueLanDiscovery::AllAnnounced({}));
}

// Runs only inside a network namespace made for it (tests/devices/InNetworkNamespace.sh), where
// multicast on loopback reaches no other host.
class HueLanDiscoveryInANetworkOfItsOwn : public DeviceTest {
 protected:
  void SetUp() override {
    // The skip returns from here before the base SetUp has run.
    if (std::getenv("HAVRELO_TEST_NETWORK_NAMESPACE") == nullptr)
      GTEST_SKIP() << "announces by mDNS, so it runs only in a network namespace of its own";
    DeviceTest::SetUp();
    ::setenv(HueLanDiscovery::kSwitchEnvironment, "on", 1);
  }
  void TearDown() override {
    // googletest calls TearDown even after a skip, so the same check keeps the base TearDown from
    // running without its SetUp.
    if (std::getenv("HAVRELO_TEST_NETWORK_NAMESPACE") == nullptr) return;
    ::setenv(HueLanDiscovery::kSwitchEnvironment, "off", 1);
    DeviceTest::TearDown();
  }
  static engine::Task Await(engine::Task t) { co_await t; }
  // The callback writes to a local by reference, so the operation must be finished when Run
  // returns. If the callback is not called, the default outcome comes back.
  ServiceOutcome Outcome(engine::Task (*op)(std::function<void(bool)>, OutcomeCallback)) {
    ServiceOutcome outcome;
    Run(Await(op(nullptr, [&outcome](const ServiceOutcome& o) { outcome = o; })));
    return outcome;
  }
};

TEST_F(HueLanDiscoveryInANetworkOfItsOwn, TheBridgeIsFoundPairedAndFoundAgainWhateverTheCloudSays) {
  enum class Cloud { RateLimited, Unreachable, Answering };
  for (const Cloud cloud : {Cloud::RateLimited, Cloud::Unreachable, Cloud::Answering}) {
    const int n = static_cast<int>(cloud);
    // Pairing outlives RestartServices, as the end of this loop relies on, so each round has to
    // forget it first.
    HueHubDiscovery::ForgetBridge();
    RestartServices();
    DeviceLabOptions options;
    options.mdns = true;
    options.pressLinkButton = true;
    options.discoveryTooManyRequests = cloud == Cloud::RateLimited ? 1000 : 0;
    StartLab(R"({"bridges": [{"lights": {}}]})", options);
    if (cloud == Cloud::Unreachable) ::setenv("HAVRELO_HUE_DISCOVERY_URL", "http://127.0.0.1:1/", 1);
    // The announced address carries the TLS port and the listed one the other port, so the address
    // found tells which source supplied it.
    const std::string announced = "127.0.0.1:" + std::to_string(lab->TlsPorts()[0]);
    const std::string listed = "127.0.0.1:" + std::to_string(lab->BridgePorts()[0]);

    ASSERT_TRUE(Outcome(&HueHubDiscovery::DiscoverHueHub).ok()) << n;
    // Merged by id: a bridge both list is the cloud's entry alone.
    EXPECT_EQ(HueHubDiscovery::HueHubIpAddresses(),
              std::vector<std::string>{cloud == Cloud::Answering ? listed : announced})
        << n;
    ASSERT_TRUE(Outcome(&HueHubDiscovery::ConnectToHub).ok()) << n;
    // One single request must meet all four conditions; a plain HTTP pairing does not count.
    bool pairedOverTls = false;
    for (const auto& r : lab->Requests())
      pairedOverTls |= r.method == "POST" && r.path == "/api" && r.tls && r.status == 200;
    EXPECT_TRUE(pairedOverTls) << n;

    // After a start, the paired bridge is found again the same way.
    RestartServices();
    Run(HueHubDiscovery::SetCurrentIpAddress());
    EXPECT_TRUE(HueHubDiscovery::IsPaired()) << n;
    EXPECT_TRUE(HueHubDiscovery::IpAddress().has_value()) << n;
    engine::HttpClient::Get().CloseIdleConnections();
  }
}

}  // namespace
}  // namespace havrelo

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceTestHarness.h"
#include "devices/DemoManager.h"
#include "devices/HueHubDiscovery.h"
#include "devices/SmartThingsConnect.h"
#include "engine/core/HostLog.h"
#include "engine/gui/Controls.h"
#include "engine/platform/Application.h"
#include "ui/AddDevicesManufacturesManager.h"

namespace havrelo {
namespace {

using Manager = AddDevicesManufacturesManager;
using HuePage = Manager::HueLightsUIPage;

constexpr const char* kToken = "12ab34cd-56ef-78ab-90cd-12ef34ab56cd";
// This has the form of a GUID but differs from the token the lab accepts, so it passes the form
// check and is then sent.
constexpr const char* kOtherGuid = "99ab34cd-56ef-78ab-90cd-12ef34ab56cd";
constexpr const char* kLab = R"({"bridges": [{"lights": {}}], "smartthings": {"devices": [
  {"deviceId": "d1", "label": "Lamp", "name": "n",
   "components": [{"id": "main", "capabilities": ["switch"]}]}]}})";

class OnboardingTest : public testing::DeviceTest, public PageSwitch {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    engine::SceneNode* root = scene.CreateNode("Onboarding");
    manager = root->AddComponent<Manager>();
    manager->tokenInputField = scene.CreateNode("Token", root)->AddComponent<engine::InputField>();
    manager->errorDot = scene.CreateNode("ErrorDot", root);
    manager->errorDot->SetActive(false);
    manager->tokenMessage = scene.CreateNode("TokenMessage", root)->AddComponent<engine::Label>();
    manager->pleaseWaitPage = scene.CreateNode("PleaseWait", root);
    manager->pressButtonToConnectPage = scene.CreateNode("PressButton", root);
    manager->couldntFindBridge = scene.CreateNode("NoBridge", root);
    manager->searchMessage = scene.CreateNode("SearchMessage", root)->AddComponent<engine::Label>();
    manager->searchAgainButton = scene.CreateNode("SearchAgain", root);
    manager->connectMessage =
        scene.CreateNode("ConnectMessage", root)->AddComponent<engine::Label>();
    manager->pages = this;
  }

  // Ticks frames until the manager's tasks are over (the clock moves 0.05 s a frame).
  void Settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      engine::HttpClient::Get().Wait(2);
      loop.Run(1, 0.05);
    } while (scene.tasks().Count() > 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(scene.tasks().Count(), 0u) << "a page is still waiting";
  }
  void Enter(const std::string& text) {
    manager->tokenInputField->text = text;
    manager->OnTokenValueChanged();
    Settle();
  }
  static int DemoMode() { return engine::Preferences::Get().GetInt(DemoManager::DemoModeKey); }
  static std::string StoredToken() {
    return engine::CredentialStore::Get().GetString(SmartThingsConnect::STAccessToken);
  }
  bool Shown(engine::SceneNode* n) const { return n->activeSelf(); }
  // The pages the onboarding goes on to.
  void SetUIPage(UIPage page, const std::string&) override {
    if (page == UIPage::PlaceDevice) ++placeDevicePages;
  }
  size_t SmartThingsRequests() const {
    size_t n = 0;
    for (const auto& r : lab->Requests())
      if (r.path.find("/devices") != std::string::npos) ++n;
    return n;
  }

  Manager* manager = nullptr;
  int placeDevicePages = 0;
};

TEST_F(OnboardingTest, DemoModeIsChosenByButtonOrKeywordAndEndsWhenAServiceConnects) {
  StartLab(kLab, kToken);
  for (const char* text : {"DEMO", "demo", " Demo "}) {
    // Demo mode is reset before each text, so every spelling has to switch it on by itself.
    engine::Preferences::Get().SetInt(DemoManager::DemoModeKey, 0);
    Enter(text);
    EXPECT_EQ(DemoMode(), 1) << text;
  }
  EXPECT_EQ(placeDevicePages, 3);
  // The keyword is handled locally and never sent as a token.
  EXPECT_EQ(SmartThingsRequests(), 0u);

  // A working token switches demo mode off and is kept.
  Enter(kToken);
  EXPECT_EQ(placeDevicePages, 4);
  EXPECT_EQ(DemoMode(), 0);
  EXPECT_EQ(StoredToken(), kToken);

  // So does pairing a bridge.
  manager->OnTryDemoButton();
  EXPECT_EQ(DemoMode(), 1);
  manager->OnNavigatedToHueLights();
  Settle();
  lab->PressLinkButton(0);
  manager->OnHuePhilipsConnectClicked();
  Settle();
  // Three keywords, the working token, the demo button and the pairing make six.
  EXPECT_EQ(placeDevicePages, 6);
  EXPECT_EQ(DemoMode(), 0);
}

TEST_F(OnboardingTest, TheTokenPageTestsOnlyGuidsAndSaysWhatWentWrong) {
  StartLab(kLab, kToken);
  engine::CredentialStore::Get().SetString(SmartThingsConnect::STAccessToken, kToken);
  manager->OnNavigatedToSmartThings();
  EXPECT_EQ(manager->tokenInputField->text, kToken);
  EXPECT_FALSE(Shown(manager->errorDot));

  // Not a GUID: the mark and the reason, nothing sent, nothing stored.
  for (const std::string& text :
       {std::string(kToken).substr(1), std::string("hello"), std::string()}) {
    Enter(text);
    EXPECT_TRUE(Shown(manager->errorDot)) << text;
    EXPECT_EQ(manager->tokenMessage->text, Manager::NotATokenText);
  }
  EXPECT_EQ(SmartThingsRequests(), 0u);
  EXPECT_EQ(StoredToken(), kToken);

  // Connect waits 0.1 s, then checks the field as it is then. A GUID in braces is a GUID and is
  // tested; the service refuses it, which removes the working token stored before.
  manager->tokenInputField->text = std::string("{") + kToken + "}";
  manager->OnSTConnectClicked();
  EXPECT_FALSE(Shown(manager->errorDot));
  EXPECT_EQ(SmartThingsRequests(), 0u);
  Settle();
  EXPECT_EQ(SmartThingsRequests(), 1u);
  EXPECT_TRUE(Shown(manager->errorDot));
  EXPECT_EQ(manager->tokenMessage->text, Manager::TokenRefusedText);
  EXPECT_EQ(StoredToken(), "");
  EXPECT_EQ(placeDevicePages, 0);

  // A pasted line break around a working token is not sent along.
  manager->tokenInputField->text = std::string(" ") + kToken + "\r\n";
  manager->OnSTConnectClicked();
  Settle();
  EXPECT_EQ(placeDevicePages, 1);
  EXPECT_EQ(StoredToken(), kToken);
  EXPECT_EQ(manager->tokenMessage->text, "");
  EXPECT_FALSE(Shown(manager->errorDot));

  // The service out of reach: the page says so and the stored token stays.
  engine::HttpClient::Get().CloseIdleConnections();
  lab->Stop();
  Enter(kOtherGuid);
  EXPECT_EQ(manager->tokenMessage->text, Manager::TokenNetworkDownText);
  EXPECT_EQ(StoredToken(), kToken);
  EXPECT_EQ(placeDevicePages, 1);
}

TEST_F(OnboardingTest, TheHuePageFindsPairsAndExplainsEachSilentFailure) {
  StartLab(kLab, kToken);
  manager->OnNavigatedToHueLights();
  EXPECT_EQ(manager->hueState(), HuePage::PleaseWait);
  EXPECT_TRUE(Shown(manager->pleaseWaitPage));
  EXPECT_EQ(manager->searchMessage->text, Manager::SearchingText);
  Settle();
  EXPECT_EQ(manager->hueState(), HuePage::PressButton);
  EXPECT_TRUE(Shown(manager->pressButtonToConnectPage));
  EXPECT_FALSE(Shown(manager->pleaseWaitPage));

  // The link button not pressed: the bridge gives no user name, the page says to press it.
  engine::LogCapture log;
  manager->OnHuePhilipsConnectClicked();
  // Read before any frame runs, so this is the message shown while the request is pending.
  EXPECT_EQ(manager->connectMessage->text, Manager::ConnectingText);
  Settle();
  EXPECT_EQ(manager->connectMessage->text, Manager::LinkNotPressedText);
  EXPECT_EQ(manager->hueState(), HuePage::PressButton);
  EXPECT_EQ(placeDevicePages, 0);

  lab->PressLinkButton(0);
  manager->OnHuePhilipsConnectClicked();
  Settle();
  EXPECT_EQ(placeDevicePages, 1);
  EXPECT_EQ(manager->connectMessage->text, Manager::PressButtonText);
  // The capture began before the refused attempt, so a count of one also shows that the refusal
  // did not log a success.
  EXPECT_EQ(log.Count(engine::LogType::Log, "ConnectToHub - result: True"), 1);
  EXPECT_FALSE(engine::CredentialStore::Get().GetString(HueHubDiscovery::HueHubUserName).empty());
}

TEST_F(OnboardingTest, ABridgeThatStopsAnsweringIsToldApartFromARefusal) {
  StartLab(kLab, kToken);
  manager->OnNavigatedToHueLights();
  Settle();
  ASSERT_EQ(manager->hueState(), HuePage::PressButton);
  // The bridge was found while the lab ran and is stopped before pairing, so the connection fails
  // where a refusal would have brought an answer. The page stays on the button step, ready for
  // another try.
  engine::HttpClient::Get().CloseIdleConnections();
  lab->Stop();
  manager->OnHuePhilipsConnectClicked();
  Settle();
  EXPECT_EQ(manager->connectMessage->text, Manager::BridgeSilentText);
  EXPECT_EQ(manager->hueState(), HuePage::PressButton);
  EXPECT_EQ(placeDevicePages, 0);
}

TEST_F(OnboardingTest, NoBridgeAndNoSearchServiceAreTold) {
  StartLab(R"({"bridges": []})", kToken);
  manager->OnNavigatedToHueLights();
  Settle();
  EXPECT_EQ(manager->hueState(), HuePage::CouldntFindBridge);
  EXPECT_TRUE(Shown(manager->couldntFindBridge));

  // The discovery service cannot be reached: the page stays on the search, says why and offers
  // to search again.
  engine::HttpClient::Get().CloseIdleConnections();
  lab->Stop();
  manager->OnNavigatedToHueLights();
  EXPECT_FALSE(Shown(manager->searchAgainButton));
  Settle();
  EXPECT_EQ(manager->hueState(), HuePage::PleaseWait);
  EXPECT_EQ(manager->searchMessage->text, Manager::SearchFailedText);
  EXPECT_TRUE(Shown(manager->searchAgainButton));
}

// A service that takes the request and never answers ends in the time-out text; one that keeps
// asking to slow down beyond what the client waits says when to try again.
TEST_F(OnboardingTest, StalledAndRateLimitedServicesAreTold) {
  DeviceLabOptions options;
  options.smartThingsToken = kToken;
  options.stallPattern = "^GET /(v1/devices)?$";
  StartLab(kLab, options);
  Enter(kToken);
  EXPECT_EQ(manager->tokenMessage->text, Manager::TokenTimeoutText);
  manager->OnNavigatedToHueLights();
  Settle();
  EXPECT_EQ(manager->hueState(), HuePage::PleaseWait);
  EXPECT_EQ(manager->searchMessage->text, Manager::SearchTimeoutText);
  EXPECT_TRUE(Shown(manager->searchAgainButton));

  options.stallPattern.clear();
  options.discoveryTooManyRequests = 100;
  options.smartThingsRateLimit = 1;
  options.retryAfterSeconds = 30;  // beyond what the client waits: it gives up at once
  StartLab(kLab, options);
  manager->OnNavigatedToHueLights();
  Settle();
  EXPECT_EQ(manager->searchMessage->text,
            "The Hue service was asked too often. Try again in 30 s.");
  // The first check uses the second's one request; the next is refused.
  Enter(kOtherGuid);
  Enter(kToken);
  EXPECT_EQ(manager->tokenMessage->text, Manager::TokenRateLimitedText);
  EXPECT_EQ(placeDevicePages, 0);
}

// No lab is started, as opening the page needs no service; the address is recorded by Application.
TEST_F(OnboardingTest, TheTokenWebPageOpensInTheBrowser) {
  manager->OnBrowserOpenClicked();
  EXPECT_EQ(engine::Application::LastOpenedURL(), "https://account.smartthings.com/tokens");
}

}  // namespace
}  // namespace havrelo

#pragma once
// The three onboarding pages that connect a device source: the service choice (with demo mode),
// the SmartThings page (a pasted personal access token, tested against the SmartThings cloud and
// kept in the credential store when it works) and the Philips Hue page (search for the bridge,
// press its link button, connect). Each success, and demo mode, goes on to the place-device page.
//
// Where a service stays silent (a rejected token, a search that could not run, a bridge whose
// link button was not pressed yet) the page says so and what to do next; the flow between pages
// stays as it is. The page switch tells it which of its pages is shown, and it goes on to the
// place-device page through `pages`, which the scene description sets. Frame thread only.

#include <functional>
#include <string>

#include "devices/ServiceOutcome.h"
#include "engine/core/TaskScheduler.h"
#include "engine/scene/Component.h"
#include "ui/PageScreen.h"
#include "ui/PageSwitch.h"

namespace engine {
class InputField;
class Label;
class SceneNode;
}  // namespace engine

namespace havrelo {

class AddDevicesManufacturesManager : public engine::Component, public PageScreen {
 public:
  enum class HueLightsUIPage { PleaseWait = 0, PressButton = 1, CouldntFindBridge = 2 };

  static constexpr float ConnectDelaySeconds = 0.1f;
  static constexpr const char* DemoKeyword = "DEMO";
  static constexpr const char* TokenPageURL = "https://account.smartthings.com/tokens";

  // Fields set in the scene.
  engine::InputField* tokenInputField = nullptr;
  engine::SceneNode* errorDot = nullptr;
  engine::SceneNode* pleaseWaitPage = nullptr;
  engine::SceneNode* pressButtonToConnectPage = nullptr;
  engine::SceneNode* couldntFindBridge = nullptr;
  // What happened and what to do next, next to what failed.
  engine::Label* tokenMessage = nullptr;   // under the token field
  engine::Label* searchHeading = nullptr;  // on the searching state
  engine::Label* searchMessage = nullptr;
  engine::SceneNode* searchAgainButton = nullptr;  // on the searching state, after a failed search
  engine::Label* connectMessage = nullptr;         // on the press-the-button state
  // The token page's button that opens the browser, and the row with the link to copy that
  // replaces it when no browser starts.
  engine::SceneNode* openTokenPageButton = nullptr;
  engine::SceneNode* tokenLinkRow = nullptr;

  PageSwitch* pages = nullptr;

  // Entry points of the page switch.
  void OnNavigatedTo() {}
  void OnNavigatedToSmartThings();
  void OnNavigatedToHueLights();
  void OnPageShown(UIPage page) override;

  // Control handlers.
  void OnTryDemoButton();
  void OnBrowserOpenClicked();
  void OnCopyTokenLinkClicked();
  void OnSTConnectClicked();
  void OnTokenValueChanged();
  void OnHuePhilipsConnectClicked();

  // Hides the three Hue state nodes and shows the one of `page`.
  void SetUI(HueLightsUIPage page);
  HueLightsUIPage hueState() const { return hueState_; }

  // The texts the pages show when a service stays silent or says no.
  static constexpr const char* NotATokenText =
      "This is not a SmartThings token. A token is 36 characters, like "
      "12ab34cd-56ef-78ab-90cd-12ef34ab56cd: copy it again from the token page and paste it here.";
  static constexpr const char* CheckingTokenText = "Checking the token with SmartThings...";
  static constexpr const char* TokenRefusedText =
      "SmartThings did not accept this token: it is wrong, expired or revoked. Create a new one on "
      "the token page, paste it here and tap Connect.";
  static constexpr const char* TokenNotPermittedText =
      "This token may not read your devices. Create a token with the Devices permissions on the "
      "token page, then paste it here.";
  static constexpr const char* TokenTimeoutText =
      "SmartThings did not answer in time. Check the phone's connection, then tap Connect again.";
  static constexpr const char* TokenNetworkDownText =
      "SmartThings could not be reached. Check that the phone is online, then tap Connect again.";
  static constexpr const char* TokenRateLimitedText =
      "SmartThings asks to wait a moment. Tap Connect again in a minute.";
  static constexpr const char* TokenNoAnswerText =
      "SmartThings could not check the token just now. Tap Connect again in a moment.";
  static constexpr const char* SearchingHeading = "Searching for your bridge";
  static constexpr const char* SearchFailedHeading = "The search did not run";
  static constexpr const char* SearchingText = "Looking for your Hue bridge on this network...";
  static constexpr const char* SearchFailedText =
      "The search could not reach the Hue service. Check that the phone is online, then search "
      "again.";
  // {0}: the seconds the service asked to wait.
  static constexpr const char* SearchRateLimitedText =
      "The Hue service was asked too often. Try again in {0} s.";
  static constexpr const char* SearchTimeoutText =
      "The Hue service did not answer in time. Check the phone's connection, then search again.";
  static constexpr const char* PressButtonText =
      "Press the round link button on top of your Hue bridge, then tap Connect within 30 "
      "seconds.";
  static constexpr const char* ConnectingText = "Connecting to the bridge...";
  static constexpr const char* LinkNotPressedText =
      "The bridge is still waiting for its link button. Press the button on the bridge, then tap "
      "Connect again.";
  static constexpr const char* PairingRefusedText =
      "The bridge did not pair. Press its link button and tap Connect again.";
  static constexpr const char* BridgeSilentText =
      "The bridge did not answer. Make sure the phone is on the same Wi-Fi as the bridge and the "
      "bridge is on, then tap Connect again.";
  static constexpr const char* NoBrowserText =
      "No browser opened on this device. Copy the link and open it in a browser anywhere.";
  static constexpr const char* LinkCopiedText = "Link copied.";
  static constexpr const char* NoBridgeToPairText =
      "No bridge to pair with yet. Go back and search again.";

  // The token page's text for a failed check; null for a success.
  static const char* TokenFailureText(ServiceFailure failure);

 private:
  void ShowPlaceDevice();
  engine::Task TestToken(std::string token);
  engine::Task Discover();
  engine::Task Connect();
  void TurnDemoModeOff();
  void ShowTokenMessage(const char* text, bool isError);

  HueLightsUIPage hueState_ = HueLightsUIPage::PleaseWait;
  engine::TaskId discoverTask_ = 0;
  engine::TaskId connectTask_ = 0;
  bool connected_ = false;
};

}  // namespace havrelo

/*
 * Drives the pages that connect a SmartThings token or a Hue bridge. OnPageShown resets the page
 * that has just opened, and the button handlers then start coroutine tasks that await a service
 * call. TestToken, Discover and Connect share one pattern: an answer callback sets a local flag
 * and updates the page, a second callback records the outcome, and the code after the await turns
 * what is left into a failure message. A working token or a paired bridge switches demo mode off
 * and then opens the place-device page.
 */
#include "ui/AddDevicesManufacturesManager.h"

#include <algorithm>
#include <string>

#include "devices/DemoManager.h"
#include "devices/DeviceText.h"
#include "devices/HueHubDiscovery.h"
#include "devices/SmartThingsConnect.h"
#include "diagnostics/Logger.h"
#include "engine/gui/Controls.h"
#include "engine/platform/Application.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"
#include "engine/scene/SceneNode.h"
#include "kit/PageKit.h"
#include "kit/UiText.h"

namespace havrelo {
namespace {

// A null node is skipped, so a scene that leaves a field unset still runs the rest of the page
// logic.
void SetShown(engine::SceneNode* node, bool shown) {
  if (node != nullptr) node->SetActive(shown);
}

void SetText(engine::Label* label, const char* text, const engine::Color& color) {
  if (label == nullptr) return;
  label->text = text;
  label->color = color;
}

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

}  // namespace

// Writes the preference when it is exactly 1; any other value stays untouched. Both successful
// connections call this before they change the page.
void AddDevicesManufacturesManager::TurnDemoModeOff() {
  auto& prefs = engine::Preferences::Get();
  if (prefs.GetInt(DemoManager::DemoModeKey) == 1) prefs.SetInt(DemoManager::DemoModeKey, 0);
}

void AddDevicesManufacturesManager::ShowTokenMessage(const char* text, bool isError) {
  SetText(tokenMessage, text, isError ? look::Danger : look::TextSecondary);
}

// Pages other than the SmartThings and Hue ones need no reset: they fall through to OnNavigatedTo,
// which has an empty body.
void AddDevicesManufacturesManager::OnPageShown(UIPage page) {
  if (page == UIPage::AddSmartThingsDevicesManufactures)
    OnNavigatedToSmartThings();
  else if (page == UIPage::AddPhilipsHueDevicesManufactures)
    OnNavigatedToHueLights();
  else
    OnNavigatedTo();
}

void AddDevicesManufacturesManager::ShowPlaceDevice() {
  if (pages != nullptr) pages->SetUIPage(UIPage::PlaceDevice);
}

// Also reached by typing the demo keyword into the token field. The flag is written before the
// page switch, so it is already 1 when the place-device page opens.
void AddDevicesManufacturesManager::OnTryDemoButton() {
  engine::Preferences::Get().SetInt(DemoManager::DemoModeKey, 1);
  ShowPlaceDevice();
}

// SmartThings.

void AddDevicesManufacturesManager::OnNavigatedToSmartThings() {
  SetShown(errorDot, false);
  SetShown(openTokenPageButton, true);
  SetShown(tokenLinkRow, false);
  ShowTokenMessage("", false);
  SmartThingsConnect::DestroyRuntimeCacheForST();
  const std::string stored =
      engine::CredentialStore::Get().GetString(SmartThingsConnect::STAccessToken);
  // An empty stored token means there is nothing to offer, and the field then keeps the text it
  // already has.
  if (!stored.empty() && tokenInputField != nullptr) tokenInputField->text = stored;
}

void AddDevicesManufacturesManager::OnBrowserOpenClicked() {
  // OpenURL returning false is taken as no browser having started. The link row then replaces the
  // button until the page is opened again, which restores the button.
  if (engine::Application::OpenURL(TokenPageURL)) return;
  SetShown(openTokenPageButton, false);
  SetShown(tokenLinkRow, true);
  ShowTokenMessage(NoBrowserText, false);
}

void AddDevicesManufacturesManager::OnCopyTokenLinkClicked() {
  engine::Application::SetClipboardText(TokenPageURL);
  ShowTokenMessage(LinkCopiedText, false);
}

void AddDevicesManufacturesManager::OnSTConnectClicked() {
  // The mark and what it said go together until the check has run again.
  SetShown(errorDot, false);
  ShowTokenMessage("", false);
  // The field is read when the delay of 0.1 s has passed, not at the tap, so an edit that lands in
  // between is what gets checked.
  StartTask(engine::WaitAndDo(ConnectDelaySeconds, [this] { OnTokenValueChanged(); }));
}

void AddDevicesManufacturesManager::OnTokenValueChanged() {
  const std::string text = tokenInputField != nullptr ? tokenInputField->text : std::string();
  if (uitext::IsGuid(text)) {
    // Only the token itself goes into a request header: surrounding white space (a pasted line
    // break) would change the header.
    StartTask(TestToken(uitext::Trim(text)));
    return;
  }
  // Case and surrounding white space do not matter here: " demo " is trimmed to "demo" and matches
  // DEMO.
  if (uitext::EqualsIgnoreCase(uitext::Trim(text), DemoKeyword)) {
    OnTryDemoButton();
    return;
  }
  SetShown(errorDot, true);
  ShowTokenMessage(NotATokenText, true);
}

const char* AddDevicesManufacturesManager::TokenFailureText(ServiceFailure failure) {
  switch (failure) {
    case ServiceFailure::None:
      return nullptr;
    case ServiceFailure::TokenRejected:
      return TokenRefusedText;
    case ServiceFailure::NotPermitted:
      return TokenNotPermittedText;
    case ServiceFailure::Timeout:
      return TokenTimeoutText;
    case ServiceFailure::NetworkDown:
      return TokenNetworkDownText;
    case ServiceFailure::RateLimited:
      return TokenRateLimitedText;
    // Covers the remaining failures, among them the ServiceError that TestToken starts with, so a
    // new ServiceFailure value gets a general text until it has its own case.
    default:
      return TokenNoAnswerText;
  }
}

// The token is taken by value because the coroutine outlives the caller's string. The callbacks
// hold references to `answered` and `outcome`, which live in the coroutine's frame, so they may
// run only while this task still exists. The outcome starts as a failure: if neither callback
// runs, the page still ends with an error text.
engine::Task AddDevicesManufacturesManager::TestToken(std::string token) {
  ShowTokenMessage(CheckingTokenText, false);
  bool answered = false;
  ServiceOutcome outcome = ServiceOutcome::Failure(ServiceFailure::ServiceError, "no outcome");
  auto onAnswer = [this, &answered, token](bool works) {
    answered = true;
    Logger::Log(Logger::LogLevel::VERBOSE,
                std::string("ReadAllSTDevices - result: ") + TrueFalse(works));
    auto& credentials = engine::CredentialStore::Get();
    if (works) {
      TurnDemoModeOff();
      // The token that was tested, even if the field has changed meanwhile.
      credentials.SetString(SmartThingsConnect::STAccessToken, token);
      ShowTokenMessage("", false);
      ShowPlaceDevice();
    } else {
      // An answer of false wipes the stored token, so the next visit to the page does not fill the
      // field with it again.
      credentials.SetString(SmartThingsConnect::STAccessToken, "");
      SetShown(errorDot, true);
      ShowTokenMessage(TokenRefusedText, true);
    }
  };
  engine::Task test = SmartThingsConnect::TestSTConnection(
      token, onAnswer, [&outcome](const ServiceOutcome& o) { outcome = o; });
  co_await test;
  // The answer callback has already updated the page and the store for both results.
  if (answered) co_return;
  // The service did not answer with a list: say why. A token it refuses is wrong for good, so
  // it is cleared like one that answers with nothing; other failures keep the stored token.
  SetShown(errorDot, true);
  if (outcome.failure == ServiceFailure::TokenRejected)
    engine::CredentialStore::Get().SetString(SmartThingsConnect::STAccessToken, "");
  const char* text = TokenFailureText(outcome.failure);
  // A null text means the outcome was None although no answer came; the general text stands in, so
  // the label is not given a null pointer.
  ShowTokenMessage(text != nullptr ? text : TokenNoAnswerText, true);
}

// Philips Hue.

void AddDevicesManufacturesManager::SetUI(HueLightsUIPage page) {
  // Kept in step with the nodes, so hueState() tells the state even where a node is not set.
  hueState_ = page;
  SetShown(pleaseWaitPage, false);
  SetShown(pressButtonToConnectPage, false);
  SetShown(couldntFindBridge, false);
  switch (page) {
    case HueLightsUIPage::PleaseWait:
      SetShown(pleaseWaitPage, true);
      break;
    case HueLightsUIPage::PressButton:
      SetShown(pressButtonToConnectPage, true);
      break;
    case HueLightsUIPage::CouldntFindBridge:
      SetShown(couldntFindBridge, true);
      break;
  }
}

void AddDevicesManufacturesManager::OnNavigatedToHueLights() {
  HueHubDiscovery::DestroyRuntimeCacheForHue();
  // Old tasks are stopped before the page is reset, so a late answer from an earlier visit cannot
  // change the fresh page. The ids are not cleared when a task ends: StopTask also receives ids of
  // finished tasks, and 0 on the first visit.
  StopTask(discoverTask_);
  StopTask(connectTask_);
  // Without this reset, Connect would ignore a successful pairing on a second visit, and the
  // place-device page would not open.
  connected_ = false;
  SetText(searchHeading, SearchingHeading, look::Text);
  SetText(searchMessage, SearchingText, look::TextSecondary);
  SetText(connectMessage, PressButtonText, look::TextSecondary);
  SetShown(searchAgainButton, false);
  SetUI(HueLightsUIPage::PleaseWait);
  discoverTask_ = StartTask(Discover());
}

engine::Task AddDevicesManufacturesManager::Discover() {
  bool answered = false;
  ServiceOutcome outcome = ServiceOutcome::Failure(ServiceFailure::ServiceError, "no outcome");
  engine::Task discover = HueHubDiscovery::DiscoverHueHub(
      [this, &answered](bool found) {
        answered = true;
        // A search that ran and found nothing is an answer too and has its own state. A search
        // that failed stays on the waiting state, where the code after the await changes the
        // texts.
        SetUI(found ? HueLightsUIPage::PressButton : HueLightsUIPage::CouldntFindBridge);
      },
      [&outcome](const ServiceOutcome& o) { outcome = o; });
  co_await discover;
  if (answered) co_return;
  SetText(searchHeading, SearchFailedHeading, look::Text);
  std::string text = SearchFailedText;
  if (outcome.failure == ServiceFailure::Timeout) {
    text = SearchTimeoutText;
  } else if (outcome.failure == ServiceFailure::RateLimited) {
    // The wait is shown as at least one second: 0 becomes "Try again in 1 s.", while 30 stays 30.
    text = DeviceText::Format(SearchRateLimitedText,
                              {std::to_string(std::max(1, outcome.retryAfterSeconds))});
  }
  SetText(searchMessage, text.c_str(), look::Danger);
  SetShown(searchAgainButton, true);
}

void AddDevicesManufacturesManager::OnHuePhilipsConnectClicked() {
  // A repeated tap replaces the running attempt, so two attempts do not write to the same message.
  StopTask(connectTask_);
  SetText(connectMessage, ConnectingText, look::TextSecondary);
  connectTask_ = StartTask(Connect());
}

engine::Task AddDevicesManufacturesManager::Connect() {
  bool answered = false;
  ServiceOutcome outcome = ServiceOutcome::Failure(ServiceFailure::ServiceError, "no outcome");
  // Read before the await, so the message describes the bridges known when this attempt began.
  const bool anyBridge = !HueHubDiscovery::HueHubIpAddresses().empty();
  auto onAnswer = [this, &answered](bool success) {
    answered = true;
    Logger::Log(Logger::LogLevel::DEBUG,
                std::string("ConnectToHub - result: ") + TrueFalse(success));
    // A refusal leaves the page as it is, so the user can press the link button and connect
    // again; what the page says waits for the outcome (a bridge out of reach refuses too).
    if (!success) return;
    // Several bridges may accept one press; the place-device page opens once.
    if (connected_) return;
    connected_ = true;
    TurnDemoModeOff();
    // Replaces the "Connecting" text before leaving, so the page does not keep it.
    SetText(connectMessage, PressButtonText, look::TextSecondary);
    ShowPlaceDevice();
  };
  engine::Task connect =
      HueHubDiscovery::ConnectToHub(onAnswer, [&outcome](const ServiceOutcome& o) { outcome = o; });
  co_await connect;
  // One accepted pairing outweighs refusals from other bridges, so no error is shown after it.
  if (connected_) co_return;
  // The checks below override this first choice, with the missing bridge ahead of the rest. For
  // example, a refusal with LinkButtonNotPressed starts as PairingRefusedText and ends as
  // LinkNotPressedText.
  const char* text = answered ? PairingRefusedText : LinkNotPressedText;
  if (!anyBridge)
    text = NoBridgeToPairText;
  else if (outcome.failure == ServiceFailure::NoBridgeAnswered ||
           outcome.failure == ServiceFailure::Timeout ||
           outcome.failure == ServiceFailure::NetworkDown)
    text = BridgeSilentText;
  else if (outcome.failure == ServiceFailure::LinkButtonNotPressed)
    text = LinkNotPressedText;
  SetText(connectMessage, text, look::Danger);
}

}  // namespace havrelo

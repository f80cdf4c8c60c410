/*
 * Shows one line of text until a deadline on the frame clock. Show sets the deadline, Update hides
 * the card once it has passed and puts it back to -1, and shown treats any non-negative deadline
 * as visible.
 */
#include "kit/Toast.h"

#include "diagnostics/Logger.h"
#include "engine/core/Time.h"
#include "engine/gui/Controls.h"
#include "engine/scene/SceneNode.h"

namespace havrelo {

namespace {
// shownText returns a reference, so its empty answer needs storage that outlives the call.
const std::string kNothing;
}  // namespace

void Toast::Say(const std::string& text) {
  Logger::Log(Logger::LogLevel::DEBUG, "Toast - " + text);
  if (Instance != nullptr) Instance->Show(text);
}

void Toast::Show(const std::string& text) {
  if (label == nullptr) return;
  label->text = text;
  if (card != nullptr) card->SetActive(true);
  hideAt_ = engine::Time::time() + ShownSeconds;
}

bool Toast::shown() const { return label != nullptr && hideAt_ >= 0.0; }

const std::string& Toast::shownText() const { return shown() ? label->text : kNothing; }

void Toast::Update() {
  if (hideAt_ < 0.0 || engine::Time::time() < hideAt_) return;
  hideAt_ = -1.0;
  if (card != nullptr) card->SetActive(false);
}

}  // namespace havrelo

/*
 * Puts a line on the scene's card and takes it down again: Show stamps the time and Update hides
 * the card once kSeconds have passed, so a new line restarts the wait.
 */
#include "ui/Toast.h"

#include "diagnostics/Logger.h"
#include "engine/core/Time.h"
#include "engine/gui/Controls.h"
#include "engine/scene/SceneNode.h"

namespace havrelo {

void Toast::Show(const std::string& text) {
  Logger::Log(Logger::LogLevel::DEBUG, "Toast: " + text);
  Toast* t = Instance;
  if (t == nullptr) return;
  t->text_ = text;
  t->shownAt_ = engine::Time::time();
  if (t->label != nullptr) t->label->text = text;
  if (t->card != nullptr) t->card->SetActive(true);
}

bool Toast::shown() const { return card != nullptr && card->activeSelf(); }

void Toast::Awake() {
  if (card != nullptr && text_.empty()) card->SetActive(false);
}

void Toast::Update() {
  // An empty line is hidden at the next update, whatever its age.
  if (shown() && (text_.empty() || engine::Time::time() - shownAt_ >= kSeconds))
    card->SetActive(false);
}

}  // namespace havrelo

/*
 * Switches session tracking on and off with the component's enable callbacks; a null session is
 * ignored.
 */
#include "engine/ar/ArSessionComponent.h"

#include "engine/ar/ArSession.h"

namespace engine {

void ArSessionComponent::OnEnable() {
  if (session_ != nullptr) session_->SetTrackingEnabled(true);
}

void ArSessionComponent::OnDisable() {
  if (session_ != nullptr) session_->SetTrackingEnabled(false);
}

}  // namespace engine

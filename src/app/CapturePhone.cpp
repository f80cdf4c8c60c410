/*
 * On each update, matches the progress bar and the camera's background to the state of the playing
 * recording. Images are rendered only while tracking is on and the camera wants a background.
 */
#include "app/CapturePhone.h"

#include <algorithm>

#include "capture/CaptureArDevice.h"
#include "engine/gui/UIElement.h"
#include "engine/render/Camera.h"
#include "engine/scene/SceneNode.h"

namespace havrelo {

void CapturePhoneView::Awake() { camera_->SetBackgroundImage(&background_); }

void CapturePhoneView::Update() {
  const bool live = device_->trackingEnabled();
  device_->SetBackgroundEnabled(live && camera_->backgroundEnabled());
  if (bar_->activeSelf() != live) bar_->SetActive(live);
  if (!live) return;
  fill_->anchorMax.x = static_cast<float>(device_->progress());
  // The image changes only with a new recorded frame.
  if (!camera_->backgroundEnabled() || device_->framesRaised() == shownFrame_) return;
  // Half the view's size in each direction, a quarter of the pixels, and never below 2.
  const int w = std::max(2, camera_->pixelWidth() / 2);
  const int h = std::max(2, camera_->pixelHeight() / 2);
  if (device_->RenderBackground(w, h, rgb_)) {
    background_.SetPixels(w, h, 3, rgb_);
    // Marked as shown only after a successful render, so a failed one is tried again on the next
    // update.
    shownFrame_ = device_->framesRaised();
  }
}

}  // namespace havrelo

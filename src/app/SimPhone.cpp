/*
 * Drives the simulated phone once per frame. SimPhoneView turns the device's background on or off,
 * applies manual steering and copies a rendered image into the texture it gave the camera in
 * Awake, while SimulatedInsets keeps the screen's safe area in step with the window size.
 */
#include "app/SimPhone.h"

#include <algorithm>

#include "engine/core/Time.h"
#include "engine/gui/GuiSystem.h"
#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "engine/render/Camera.h"
#include "engine/scene/SceneNode.h"
#include "sim/SimArDevice.h"

namespace havrelo {

using namespace engine;

void SimPhoneView::Awake() { camera_->SetBackgroundImage(&background_); }

void SimPhoneView::Update() {
  const bool live = device_->trackingEnabled();
  // Set before the early return, so the device's background is also switched off when tracking
  // stops.
  device_->SetBackgroundEnabled(live && camera_->backgroundEnabled());
  if (!live) return;
  if (device_->walk().manual()) SteerSimPhone(*device_);
  if (!camera_->backgroundEnabled()) return;
  // Half the screen resolution is plenty for a stretched background and halves the ray casts.
  const int w = std::max(2, camera_->pixelWidth() / 2);
  const int h = std::max(2, camera_->pixelHeight() / 2);
  if (device_->RenderBackground(w, h, rgb_)) background_.SetPixels(w, h, 3, rgb_);
}

void SteerSimPhone(sim::SimArDevice& device) {
  const float dt = Time::deltaTime();
  constexpr float kSpeed = 1.2f;  // m/s
  constexpr float kStep = 0.25f;  // a single key press, as scripts send them
  // Holding a key moves 1.2 m/s, about 0.02 m in a 60 Hz frame; the frame of the press is raised
  // to 0.25 m. If opposite keys go down together, minus wins.
  auto axis = [&](KeyCode plus, KeyCode plusAlt, KeyCode minus, KeyCode minusAlt) {
    float v = 0.0f;
    if (Input::GetKey(plus) || Input::GetKey(plusAlt)) v += kSpeed * dt;
    if (Input::GetKey(minus) || Input::GetKey(minusAlt)) v -= kSpeed * dt;
    if (Input::GetKeyDown(plus) || Input::GetKeyDown(plusAlt)) v = std::max(v, kStep);
    if (Input::GetKeyDown(minus) || Input::GetKeyDown(minusAlt)) v = std::min(v, -kStep);
    return v;
  };
  const float forward = axis(KeyCode::W, KeyCode::UpArrow, KeyCode::S, KeyCode::DownArrow);
  const float right = axis(KeyCode::D, KeyCode::RightArrow, KeyCode::A, KeyCode::LeftArrow);
  if (forward != 0.0f || right != 0.0f) device.walk().Walk(forward, right);
  if (Input::touchCount() == 1 && !EventSystem::IsPointerOverGameObject(0)) {
    const Touch t = Input::GetTouch(0);
    if (t.phase == TouchPhase::Moved)
      device.walk().Look(t.deltaPosition.x * 0.25f, t.deltaPosition.y * 0.25f);
  }
}

void SimulatedInsets::Update() {
  const float w = static_cast<float>(Application::ScreenWidth());
  const float h = static_cast<float>(Application::ScreenHeight());
  // Each inset is capped at a third of the height: with 300 pixels and insets of 150, both become
  // 100 and 100 remain.
  const float top = std::min(static_cast<float>(top_), h / 3);
  const float bottom = std::min(static_cast<float>(bottom_), h / 3);
  const Rect area{0, bottom, w, std::max(1.0f, h - top - bottom)};
  // Runs every frame to follow resizing, but sets the area only when it differs.
  if (!(Screen::safeArea() == area)) Screen::SetSafeArea(area);
}

void SimulatedInsets::OnDestroy() { Screen::ClearSafeArea(); }

}  // namespace havrelo

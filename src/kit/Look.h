#pragma once
// The app's visual language in numbers: colours, type scale, spacing and sizes, in canvas units
// of the 540 px wide reference screen (the canvas scales them with the screen's width).

#include "engine/core/Math.h"

namespace havrelo::look {

constexpr engine::Color Hex(unsigned rgb, float alpha = 1.0f) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
          static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
          alpha};
}

inline constexpr engine::Color Background = Hex(0x12151C);
inline constexpr engine::Color Surface = Hex(0x1E232D, 0.92f);
inline constexpr engine::Color SurfaceRaised = Hex(0x262C38, 0.92f);
inline constexpr engine::Color SurfaceOpaque = Hex(0x1E232D);
// Sheets and dialogs carry whole pages of text: no cloud shows through their words.
inline constexpr engine::Color SurfaceRaisedOpaque = Hex(0x262C38);
inline constexpr engine::Color Primary = Hex(0x2BB3A0);
inline constexpr engine::Color PrimaryPressed = Hex(0x23947F);
inline constexpr engine::Color On = Hex(0xF2B134);
inline constexpr engine::Color Off = Hex(0x6B7280);
inline constexpr engine::Color Danger = Hex(0xE5484D);
inline constexpr engine::Color Text = Hex(0xF2F4F7);
inline constexpr engine::Color TextSecondary = Hex(0xA0A7B4);
inline constexpr engine::Color TextOnPrimary = Hex(0x12151C);
inline constexpr engine::Color Scrim{0.0f, 0.0f, 0.0f, 0.55f};
inline constexpr engine::Color Transparent{0.0f, 0.0f, 0.0f, 0.0f};

inline constexpr float Title = 28.0f;
inline constexpr float Heading = 22.0f;
inline constexpr float Body = 17.0f;
inline constexpr float Caption = 14.0f;

inline constexpr float Margin = 24.0f;     // page margins
inline constexpr float Gap = 16.0f;        // between controls
inline constexpr float Radius = 12.0f;     // cards, buttons
inline constexpr float SheetRadius = 24.0f;
inline constexpr float TopBarHeight = 72.0f;
inline constexpr float ButtonHeight = 56.0f;  // above the 48 px touch minimum
inline constexpr float RowHeight = 64.0f;
inline constexpr float FieldHeight = 56.0f;
inline constexpr float Target = 48.0f;  // the smallest touch target

}  // namespace havrelo::look

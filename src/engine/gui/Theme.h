#pragma once
// The colours and sizes the 2D controls start with and the GUI system draws its own parts in
// (dialog scrim, input fields, text selection). The application sets its theme once at start,
// before it builds pages: a control takes the theme's values when it is created. The engine's own
// defaults are plain greys with a blue accent. Frame thread only.

#include "engine/core/Math.h"

namespace engine {

struct Theme {
  Color background{0.102f, 0.102f, 0.102f, 1.0f};
  Color surface{0.176f, 0.176f, 0.176f, 1.0f};
  Color surfaceRaised{0.235f, 0.235f, 0.235f, 1.0f};
  Color accent{0.259f, 0.522f, 0.957f, 1.0f};
  Color accentPressed{0.204f, 0.420f, 0.800f, 1.0f};
  Color text{0.949f, 0.949f, 0.949f, 1.0f};
  Color textMuted{0.651f, 0.651f, 0.651f, 1.0f};
  Color danger{0.851f, 0.251f, 0.251f, 1.0f};
  Color scrim{0.0f, 0.0f, 0.0f, 0.55f};

  // Canvas units.
  float labelFontSize = 24.0f;
  float buttonFontSize = 26.0f;
  float inputFontSize = 24.0f;
  float buttonCornerRadius = 14.0f;
  float dialogCornerRadius = 18.0f;

  static void Set(const Theme& theme);
  static const Theme& Get();
};

}  // namespace engine

#pragma once
// Who the application is to the engine: its name, package identifier and version, its palette and
// its font. main() installs them before anything else runs; tests that show the app's pages do
// the same.

#include "engine/gui/Theme.h"
#include "engine/platform/Application.h"

namespace havrelo {

engine::Application::Identity AppIdentity();
// The look's tokens: dark surfaces, one teal accent, light text, the type scale and shapes.
engine::Theme AppTheme();
// The font file: $HAVRELO_FONT when set, else the one installed with the program, else DejaVu Sans
// from the system.
std::filesystem::path AppFontFile();

// The window's class, the desktop entry's name, and its icon, installed with the program.
inline constexpr const char* kWindowClass = "havrelo";
std::filesystem::path AppWindowIcon();

// Hands the identity, the look and the font to the engine.
void InstallAppIdentity();

}  // namespace havrelo

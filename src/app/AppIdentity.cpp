/*
 * Gathers the app's name, look and font from constants, the environment and the install folder,
 * and gives them to the engine in one call. Each value comes from a function of its own that only
 * builds and returns it; InstallAppIdentity alone changes the engine's settings.
 */
#include "app/AppIdentity.h"

#include <cstdlib>

#include "engine/platform/InstallPrefix.h"
#include "engine/render/FontFile.h"
#include "kit/Look.h"

#ifndef HAVRELO_VERSION
#error "HAVRELO_VERSION comes from the project's version in CMake"
#endif

namespace havrelo {

engine::Application::Identity AppIdentity() {
  engine::Application::Identity id;
  id.name = "Havrelo";
  id.identifier = "com.havrelo.app";
  id.version = HAVRELO_VERSION;
  id.folderName = "havrelo";
  return id;
}

engine::Theme AppTheme() {
  // The look's tokens, so controls built without a colour of their own (and the GUI's own parts:
  // the dialog scrim, input fields) already speak the app's language.
  engine::Theme t;
  t.background = look::Background;
  t.surface = look::Surface;
  t.surfaceRaised = look::SurfaceOpaque;
  t.accent = look::Primary;
  t.accentPressed = look::PrimaryPressed;
  t.text = look::Text;
  t.textMuted = look::TextSecondary;
  t.danger = look::Danger;
  t.scrim = look::Scrim;
  t.labelFontSize = look::Body;
  // Derived from the heading size, so a change to the type scale moves button text along with it.
  t.buttonFontSize = look::Heading - 2;
  t.inputFontSize = look::Body;
  t.buttonCornerRadius = look::Radius;
  t.dialogCornerRadius = look::SheetRadius;
  return t;
}

std::filesystem::path AppFontFile() {
  const char* env = std::getenv("HAVRELO_FONT");
  // A variable set to nothing counts as unset. A set one is returned as it stands, with no check
  // that the file exists.
  if (env != nullptr && *env != '\0') return env;
  if (const std::filesystem::path prefix = engine::FindInstallPrefix("havrelo"); !prefix.empty()) {
    std::filesystem::path installed = prefix / "share/havrelo/fonts/DejaVuSans.ttf";
    std::error_code ec;
    // With the error code a folder that cannot be read does not throw; it counts as a missing font
    // and the default below is used.
    if (std::filesystem::exists(installed, ec)) return installed;
  }
  return engine::FontFile::kDefault;
}

std::filesystem::path AppWindowIcon() {
  const std::filesystem::path prefix = engine::FindInstallPrefix("havrelo");
  // An empty result means no install prefix was found. The icon file itself is not looked for
  // here.
  return prefix.empty() ? prefix : prefix / "share/icons/hicolor/64x64/apps/havrelo.png";
}

void InstallAppIdentity() {
  engine::Application::SetIdentity(AppIdentity());
  engine::Theme::Set(AppTheme());
  engine::FontFile::Set(AppFontFile());
}

}  // namespace havrelo

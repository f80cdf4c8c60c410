#include "app/AppIdentity.h"

#include <cstdlib>

#include "engine/render/FontFile.h"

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
  engine::Theme t;
  t.background = {0.071f, 0.082f, 0.110f, 1.0f};
  t.surface = {0.125f, 0.145f, 0.192f, 1.0f};
  t.surfaceRaised = {0.176f, 0.204f, 0.263f, 1.0f};
  t.accent = {0.169f, 0.702f, 0.639f, 1.0f};
  t.accentPressed = {0.114f, 0.553f, 0.502f, 1.0f};
  t.text = {0.949f, 0.957f, 0.969f, 1.0f};
  t.textMuted = {0.647f, 0.682f, 0.749f, 1.0f};
  t.danger = {0.878f, 0.318f, 0.310f, 1.0f};
  t.scrim = {0.0f, 0.0f, 0.0f, 0.55f};
  t.labelFontSize = 24.0f;
  t.buttonFontSize = 26.0f;
  t.inputFontSize = 24.0f;
  t.buttonCornerRadius = 14.0f;
  t.dialogCornerRadius = 18.0f;
  return t;
}

std::filesystem::path AppFontFile() {
  const char* env = std::getenv("HAVRELO_FONT");
  return env != nullptr && *env != '\0' ? std::filesystem::path(env)
                                        : std::filesystem::path(engine::FontFile::kDefault);
}

void InstallAppIdentity() {
  engine::Application::SetIdentity(AppIdentity());
  engine::Theme::Set(AppTheme());
  engine::FontFile::Set(AppFontFile());
}

}  // namespace havrelo

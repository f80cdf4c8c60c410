/*
 * Builds a product page's address from the current base on each request and hands it to the system
 * browser, falling back to the clipboard and a toast, and reports meshing support from the AR
 * device's list of subsystems.
 */
#include "ui/UtilsManager.h"

#include <cstdlib>

#include "engine/ar/ArDevice.h"
#include "engine/gui/Controls.h"
#include "engine/platform/Application.h"
#include "engine/platform/PreferencesStore.h"
#include "kit/Toast.h"

namespace havrelo {

std::string UtilsManager::WebSiteBase() {
  std::string base;
  // A variable that is set but empty counts as unset, so the preference is read.
  if (const char* env = std::getenv("HAVRELO_WEBSITE_BASE"); env != nullptr && *env != '\0')
    base = env;
  else
    base = engine::Preferences::Get().GetString(WebSiteBaseKey, DefaultWebSiteBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

void UtilsManager::Open(const char* path) const {
  // WebSiteBase has dropped trailing slashes and each path begins with one, so a single slash
  // joins them.
  const std::string url = WebSiteBase() + path;
  if (engine::Application::OpenURL(url)) return;
  // No browser: the link goes to the clipboard and the page says where to take it.
  engine::Application::SetClipboardText(url);
  Toast::Say(NoBrowserText + url);
}

void UtilsManager::OpenFAQWWWPage() const { Open("/faq/"); }
void UtilsManager::OpenPrivacyPolicyPage() const { Open("/privacy/"); }
void UtilsManager::OpenTermsPage() const { Open("/terms/"); }

bool UtilsManager::IsMeshSubsystemSupported() const {
  return arDevice != nullptr && !arDevice->meshingSubsystems().empty();
}

void UtilsManager::SetTextToClipboard(const engine::Label* label) const {
  if (label != nullptr) engine::Application::SetClipboardText(label->text);
}

}  // namespace havrelo

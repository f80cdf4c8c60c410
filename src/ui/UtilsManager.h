#pragma once
// Small services the pages share: the product web site's pages in the system browser, copying a
// label's text to the clipboard, and whether the AR device can build scene meshes. The web
// site's base address is the preference "ProductWebSiteBase" (or $HAVRELO_WEBSITE_BASE), with a
// built-in default. Frame thread only.

#include <string>

#include "engine/scene/SingletonBehaviour.h"

namespace engine {
class ArDevice;
class Label;
}  // namespace engine

namespace havrelo {

class UtilsManager : public engine::SingletonBehaviour<UtilsManager> {
 public:
  static constexpr const char* WebSiteBaseKey = "ProductWebSiteBase";
  static constexpr const char* DefaultWebSiteBase = "https://havrelo.app";

  // Set in the scene: the device asked about scene meshing (none: not supported).
  engine::ArDevice* arDevice = nullptr;

  // Without a browser the link is copied and a toast says so, with the link.
  static constexpr const char* NoBrowserText = "No browser opened. The link is copied: ";
  void OpenFAQWWWPage() const;
  void OpenPrivacyPolicyPage() const;
  void OpenTermsPage() const;
  bool IsMeshSubsystemSupported() const;
  void SetTextToClipboard(const engine::Label* label) const;

  // The base address without a trailing slash.
  static std::string WebSiteBase();

 private:
  void Open(const char* path) const;
};

}  // namespace havrelo

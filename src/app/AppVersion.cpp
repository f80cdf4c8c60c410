/*
 * Builds the version text line by line, one component to a line, with the program and its commit
 * first. Libraries that have a version call are asked at run time; the others contribute constants
 * from their headers, fixed when the program was compiled.
 */
#include "app/AppVersion.h"

#include <string>

#include <CLI/Version.hpp>
#include <SDL.h>
#include <absl/base/config.h>
#include <assimp/version.h>
#include <curl/curl.h>
#include <embree3/rtcore_config.h>
#include <imgui.h>
#include <nlohmann/json.hpp>
#include <oneapi/tbb/version.h>
#include <unicode/uversion.h>
#include <zip.h>

#include "app/AppIdentity.h"
#include "app/BuildCommit.h"

namespace havrelo {

std::string VersionText() {
  std::string out = "havrelo " + AppIdentity().version + "\n";
  out += "commit " + std::string(kBuildCommit) + "\n";
  SDL_version sdl;
  // Fills in the version of the SDL library that is loaded, which can differ from the headers'.
  SDL_GetVersion(&sdl);
  char icu[U_MAX_VERSION_STRING_LENGTH] = {};
  UVersionInfo icuVersion;
  u_getVersion(icuVersion);
  u_versionToString(icuVersion, icu);
  // Takes any integer type. SDL's parts are single bytes, which a stream would print as
  // characters; to_string gives their digits.
  const auto number = [](auto v) { return std::to_string(v); };
  out += "SDL " + number(sdl.major) + "." + number(sdl.minor) + "." + number(sdl.patch) + "\n";
  // Adjacent literals are joined by the compiler, so this is the header's version.
  out += "Embree " RTC_VERSION_STRING "\n";
  out += "oneTBB " + std::string(TBB_runtime_version()) + "\n";
  out += "Assimp " + number(aiGetVersionMajor()) + "." + number(aiGetVersionMinor()) + "." +
         number(aiGetVersionPatch()) + "\n";
  out += "libcurl " + std::string(curl_version_info(CURLVERSION_NOW)->version) + "\n";
  out += "libzip " + std::string(zip_libzip_version()) + "\n";
  out += "ICU " + std::string(icu) + "\n";
  out += "Dear ImGui " + std::string(ImGui::GetVersion()) + "\n";
  out += "Abseil " + number(ABSL_LTS_RELEASE_VERSION) + "." + number(ABSL_LTS_RELEASE_PATCH_LEVEL) +
         "\n";
  out += "nlohmann/json " + number(NLOHMANN_JSON_VERSION_MAJOR) + "." +
         number(NLOHMANN_JSON_VERSION_MINOR) + "." + number(NLOHMANN_JSON_VERSION_PATCH) + "\n";
  out += "CLI11 " CLI11_VERSION "\n";
  return out;
}

}  // namespace havrelo

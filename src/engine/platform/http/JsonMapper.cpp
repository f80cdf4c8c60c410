#include "engine/platform/http/JsonMapper.h"

namespace engine {

Json ParseJson(std::string_view text) {
  // Empty text maps to nothing rather than failing, as an empty reply carries no record.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return Json();
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    throw JsonError(e.what());
  }
}

}  // namespace engine

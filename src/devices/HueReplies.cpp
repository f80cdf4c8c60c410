#include "devices/HueReplies.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "devices/HueLightDevice.h"
#include "engine/platform/http/JsonMapper.h"

namespace havrelo {
namespace {

using engine::Json;
using engine::Member;

struct HubIPResponse {
  std::optional<std::string> id, internalipaddress;
  std::optional<int32_t> port;  // of the bridge's HTTPS API
};
struct HueHubUsername {
  std::optional<std::string> username;
};
struct HueHubUsernameResponse {
  std::optional<HueHubUsername> success;
};
struct HueDeviceState {
  std::optional<bool> on;
  std::optional<int32_t> bri, hue, sat;
};
struct HueDevice {
  std::optional<std::string> type, name;
  std::optional<HueDeviceState> state;
};

void FromJson(const Json& j, HubIPResponse& r) {
  r.id = Member<std::string>(j, "id");
  r.internalipaddress = Member<std::string>(j, "internalipaddress");
  r.port = Member<int32_t>(j, "port");
}
void FromJson(const Json& j, HueHubUsername& r) { r.username = Member<std::string>(j, "username"); }
void FromJson(const Json& j, HueHubUsernameResponse& r) {
  r.success = Member<HueHubUsername>(j, "success");
}
void FromJson(const Json& j, HueDeviceState& r) {
  r.on = Member<bool>(j, "on");
  r.bri = Member<int32_t>(j, "bri");
  r.hue = Member<int32_t>(j, "hue");
  r.sat = Member<int32_t>(j, "sat");
}
void FromJson(const Json& j, HueDevice& r) {
  r.type = Member<std::string>(j, "type");
  r.name = Member<std::string>(j, "name");
  r.state = Member<HueDeviceState>(j, "state");
}

template <class T>
ServiceResult<T> Unreadable(std::string reason) {
  ServiceResult<T> r;
  r.outcome = ServiceOutcome::Failure(ServiceFailure::ServiceError, std::move(reason));
  return r;
}

}  // namespace

std::vector<HueError> HueReplies::Errors(const std::string& text) {
  std::vector<HueError> errors;
  try {
    const Json j = engine::ParseJson(text);
    if (!j.is_array()) return errors;
    for (const Json& entry : j) {
      if (!entry.is_object() || !entry.contains("error") || !entry["error"].is_object()) continue;
      const Json& e = entry["error"];
      HueError error;
      if (e.contains("type") && e["type"].is_number_integer()) error.type = e["type"].get<int>();
      if (e.contains("description") && e["description"].is_string())
        error.description = e["description"].get<std::string>();
      errors.push_back(std::move(error));
    }
  } catch (const std::exception&) {
  }
  return errors;
}

bool HueReplies::HasError(const std::vector<HueError>& errors, int type) {
  return std::any_of(errors.begin(), errors.end(),
                     [type](const HueError& e) { return e.type == type; });
}

std::string HueReplies::MaskUserName(const std::string& text) {
  static const std::regex username("\"username\"\\s*:\\s*\"[^\"]*\"");
  return std::regex_replace(text, username, "\"username\":\"***\"");
}

ServiceResult<std::vector<FoundBridge>> HueReplies::BridgeList(const std::string& endpoint,
                                                               const std::string& text) {
  ServiceResult<std::vector<FoundBridge>> result;
  try {
    const auto list = engine::MapJson<std::vector<HubIPResponse>>(text);
    if (list) {
      for (const HubIPResponse& hub : *list)
        result.value.push_back(
            {hub.internalipaddress.value_or(""), hub.id.value_or(""), hub.port.value_or(0)});
    }
    result.answered = true;
  } catch (const std::exception& e) {
    ServiceClient::LogParseError(endpoint, text, e.what());
    result = Unreadable<std::vector<FoundBridge>>(
        "the Hue discovery service sent a list that could not be read");
  }
  return result;
}

ServiceResult<std::string> HueReplies::UserName(const std::string& address,
                                                const std::string& text) {
  ServiceResult<std::string> result;
  try {
    // The reply is an array; the entry with "success" carries the user name.
    const auto entries = engine::MapJson<std::vector<HueHubUsernameResponse>>(text);
    if (entries) {
      for (const HueHubUsernameResponse& r : *entries) {
        if (r.success && r.success->username && !r.success->username->empty()) {
          result.value = *r.success->username;
          break;
        }
      }
    }
    result.answered = true;
  } catch (const std::exception& e) {
    ServiceClient::LogParseError(address, MaskUserName(text), e.what());
    result = Unreadable<std::string>("the bridge at " + address + " sent an unreadable reply");
  }
  return result;
}

ServiceResult<std::shared_ptr<HueReplies::LightList>> HueReplies::Lights(const std::string& text,
                                                                         size_t maxLights) {
  Json all;
  try {
    all = engine::ParseJson(text);
  } catch (const std::exception& e) {
    ServiceClient::LogParseError("ReadAllHueDevices", text, e.what());
  }
  if (!all.is_object())
    return Unreadable<std::shared_ptr<LightList>>(
        "the bridge sent a light list that could not be read");
  // The collection is keyed by light id; ids after a gap (a removed light) are listed too.
  std::vector<std::pair<long, std::string>> ids;
  for (const auto& [key, value] : all.items()) {
    if (key.empty() || key.size() > 9 ||
        !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); }))
      continue;
    ids.emplace_back(std::stol(key), key);
  }
  std::sort(ids.begin(), ids.end());
  if (ids.size() > maxLights) ids.resize(maxLights);
  ServiceResult<std::shared_ptr<LightList>> result;
  result.answered = true;
  result.value = std::make_shared<LightList>();
  for (const auto& [number, id] : ids) {
    const Json& value = all[id];
    try {
      if (!value.is_object()) throw engine::JsonError("light " + id + " is not an object");
      HueDevice light;
      FromJson(value, light);
      const std::string type = light.type.value_or("");
      result.value->push_back(std::make_shared<HueLightDevice>(
          id, light.name.value_or(""), type, HueLightDevice::CapabilityForType(type)));
    } catch (const std::exception& e) {
      ServiceClient::LogParseError("ReadAllHueDevices", value.dump(), e.what());
    }
  }
  return result;
}

ServiceResult<HueEventStream::LightState> HueReplies::LightState(const std::string& text) {
  std::optional<HueDevice> light;
  try {
    light = engine::MapJson<HueDevice>(text);
  } catch (const std::exception& e) {
    ServiceClient::LogParseError("GetDeviceStatus", text, e.what());
  }
  if (!light || !light->state)
    return Unreadable<HueEventStream::LightState>(
        "the bridge sent a light state that could not be read");
  ServiceResult<HueEventStream::LightState> result;
  result.answered = true;
  result.value = {light->state->on.value_or(false), light->state->bri.value_or(0)};
  return result;
}

}  // namespace havrelo

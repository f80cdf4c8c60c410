#include "devices/SmartThingsReplies.h"

#include "devices/DeviceText.h"
#include "devices/SmartThingDevice.h"
#include "diagnostics/Logger.h"
#include "engine/platform/http/JsonMapper.h"

namespace havrelo {
namespace {

using engine::Json;
using engine::Member;

// Records of the device list.
struct Capabilities {
  std::optional<std::string> id;
};
struct Components {
  std::optional<std::string> id;
  std::optional<std::vector<Capabilities>> capabilities;
};
struct STDevice {
  std::optional<std::string> deviceId, label, name, roomId, locationId;
  std::optional<std::vector<Components>> components;
};
struct Link {
  std::optional<std::string> href;
};
struct Links {
  std::optional<Link> next;
};
struct DevicesWrapper {
  std::optional<std::vector<STDevice>> items;
  std::optional<Links> _links;
};

void FromJson(const Json& j, Capabilities& r) { r.id = Member<std::string>(j, "id"); }
void FromJson(const Json& j, Components& r) {
  r.id = Member<std::string>(j, "id");
  r.capabilities = Member<std::vector<Capabilities>>(j, "capabilities");
}
void FromJson(const Json& j, STDevice& r) {
  r.deviceId = Member<std::string>(j, "deviceId");
  r.label = Member<std::string>(j, "label");
  r.name = Member<std::string>(j, "name");
  r.roomId = Member<std::string>(j, "roomId");
  r.locationId = Member<std::string>(j, "locationId");
  r.components = Member<std::vector<Components>>(j, "components");
}
void FromJson(const Json& j, Link& r) { r.href = Member<std::string>(j, "href"); }
void FromJson(const Json& j, Links& r) { r.next = Member<Link>(j, "next"); }
void FromJson(const Json& j, DevicesWrapper& r) {
  r.items = Member<std::vector<STDevice>>(j, "items");
  r._links = Member<Links>(j, "_links");
}

// Records of the device status. The service's "switch" members fill the fields named switchTemp.
struct SwitchTempValue {
  std::optional<std::string> value;
};
struct SwitchTemp {
  std::optional<SwitchTempValue> switchTemp;
};
struct Level {
  std::optional<int32_t> value;
};
struct SwitchLevel {
  std::optional<Level> level;
};
struct WindowShadeValue {
  std::optional<std::string> value;
};
struct SupportedWindowShadeCommands {
  std::optional<std::vector<std::string>> value;
};
struct WindowShade {
  std::optional<WindowShadeValue> windowShade;
  std::optional<SupportedWindowShadeCommands> supportedWindowShadeCommands;
};
struct ShadeLevel {
  std::optional<Level> shadeLevel;
};
struct MainComponents {
  std::optional<std::string> light;
  std::optional<SwitchLevel> switchLevel;
  std::optional<ShadeLevel> windowShadeLevel;
  std::optional<SwitchTemp> switchTemp;
  std::optional<WindowShade> windowShade;
};
struct MainComponent {
  std::optional<MainComponents> main;
};
struct DeviceStatus {
  std::optional<MainComponent> components;
};

void FromJson(const Json& j, SwitchTempValue& r) { r.value = Member<std::string>(j, "value"); }
void FromJson(const Json& j, SwitchTemp& r) { r.switchTemp = Member<SwitchTempValue>(j, "switch"); }
void FromJson(const Json& j, Level& r) { r.value = Member<int32_t>(j, "value"); }
void FromJson(const Json& j, SwitchLevel& r) { r.level = Member<Level>(j, "level"); }
void FromJson(const Json& j, ShadeLevel& r) { r.shadeLevel = Member<Level>(j, "shadeLevel"); }
void FromJson(const Json& j, WindowShadeValue& r) { r.value = Member<std::string>(j, "value"); }
void FromJson(const Json& j, SupportedWindowShadeCommands& r) {
  r.value = Member<std::vector<std::string>>(j, "value");
}
void FromJson(const Json& j, WindowShade& r) {
  r.windowShade = Member<WindowShadeValue>(j, "windowShade");
  r.supportedWindowShadeCommands =
      Member<SupportedWindowShadeCommands>(j, "supportedWindowShadeCommands");
}
void FromJson(const Json& j, MainComponents& r) {
  r.light = Member<std::string>(j, "light");
  r.switchLevel = Member<SwitchLevel>(j, "switchLevel");
  r.windowShadeLevel = Member<ShadeLevel>(j, "windowShadeLevel");
  r.switchTemp = Member<SwitchTemp>(j, "switch");
  r.windowShade = Member<WindowShade>(j, "windowShade");
}
void FromJson(const Json& j, MainComponent& r) { r.main = Member<MainComponents>(j, "main"); }
void FromJson(const Json& j, DeviceStatus& r) {
  r.components = Member<MainComponent>(j, "components");
}

// Devices of one page with a capability the app can operate, in page order.
void AppendDevices(const DevicesWrapper& wrapper, SmartThingsReplies::DeviceList& devices) {
  for (const STDevice& d : *wrapper.items) {
    if (!d.components || d.components->empty()) continue;
    const Components& first = d.components->front();
    Capability capability = Capability::None;
    if (first.capabilities) {
      for (const Capabilities& c : *first.capabilities) {
        const std::string id = c.id.value_or("");
        if (DeviceText::EqualsIgnoreCase(id, "switch")) capability |= Capability::Switch;
        if (DeviceText::EqualsIgnoreCase(id, "switchLevel")) capability |= Capability::SwitchLevel;
        if (DeviceText::EqualsIgnoreCase(id, "windowShade")) capability |= Capability::WindowShade;
        if (DeviceText::EqualsIgnoreCase(id, "windowShadeLevel"))
          capability |= Capability::WindowShadeLevel;
      }
    }
    if (capability == Capability::None) continue;
    devices.push_back(std::make_shared<SmartThingDevice>(
        d.deviceId.value_or(""), d.label.value_or(""), first.id.value_or(""), capability));
  }
}

// The next page's address, when the reply links one on the configured API host; a link elsewhere
// would carry the token to another host.
std::optional<std::string> NextPage(const DevicesWrapper& wrapper, const std::string& apiBase) {
  if (!wrapper._links || !wrapper._links->next || !wrapper._links->next->href) return std::nullopt;
  const std::string& href = *wrapper._links->next->href;
  if (href.empty()) return std::nullopt;
  if (href.rfind(apiBase + "/", 0) != 0) {
    Logger::LogError("ReadAllSTDevices - next page is not on " + apiBase + ", list ends here");
    return std::nullopt;
  }
  return href;
}

ServiceOutcome Unreadable(const char* what) {
  return ServiceOutcome::Failure(
      ServiceFailure::ServiceError,
      std::string("SmartThings sent a ") + what + " that could not be read");
}

}  // namespace

ServiceResult<std::optional<std::string>> SmartThingsReplies::DevicePage(const std::string& source,
                                                                         const std::string& body,
                                                                         const std::string& apiBase,
                                                                         DeviceList& devices) {
  ServiceResult<std::optional<std::string>> result;
  result.answered = true;
  try {
    const std::optional<DevicesWrapper> wrapper = engine::MapJson<DevicesWrapper>(body);
    if (!wrapper || !wrapper->items) {
      Logger::Log(Logger::LogLevel::VERBOSE,
                  std::string("ReadAllSTDevices -  ") +
                      (!wrapper ? "no devicesWrapper" : "devices list is empty") +
                      ", result: " + body);
      result.outcome = Unreadable("device list");
    } else {
      AppendDevices(*wrapper, devices);
      result.value = NextPage(*wrapper, apiBase);
    }
  } catch (const std::exception& e) {
    ServiceClient::LogParseError(source, body, e.what());
    result.outcome = Unreadable("device list");
  }
  return result;
}

ServiceResult<SmartThingsStatus> SmartThingsReplies::Status(const std::string& source,
                                                            const std::string& body) {
  ServiceResult<SmartThingsStatus> result;
  result.answered = true;
  std::optional<DeviceStatus> status;
  try {
    status = engine::MapJson<DeviceStatus>(body);
  } catch (const std::exception& e) {
    ServiceClient::LogParseError(source, body, e.what());
    result.outcome = Unreadable("device status");
    return result;
  }
  if (!status || !status->components || !status->components->main) {
    Logger::Log(Logger::LogLevel::DEBUG,
                "GetDeviceStatus - deviceStatus or commponents might be null. results: " + body);
    result.outcome = Unreadable("device status");
    return result;
  }
  const MainComponents& main = *status->components->main;
  if (main.switchTemp && main.switchTemp->switchTemp)
    result.value.switchValue = main.switchTemp->switchTemp->value;
  if (main.switchLevel && main.switchLevel->level)
    result.value.level = main.switchLevel->level->value.value_or(0);
  else if (main.windowShadeLevel && main.windowShadeLevel->shadeLevel)
    result.value.level = main.windowShadeLevel->shadeLevel->value.value_or(0);
  if (main.windowShade && main.windowShade->windowShade)
    result.value.windowShade = main.windowShade->windowShade->value;
  return result;
}

ServiceOutcome SmartThingsReplies::CommandResults(const std::string& body) {
  ServiceOutcome outcome;
  // The reply lists each command's fate; one the service marks FAILED did not happen.
  try {
    const Json j = engine::ParseJson(body);
    if (j.is_object() && j.contains("results") && j["results"].is_array()) {
      for (const Json& r : j["results"]) {
        if (r.is_object() && r.value("status", "") == "FAILED")
          outcome = ServiceOutcome::Failure(ServiceFailure::CommandRejected,
                                            "SmartThings reports the command as failed");
      }
    }
  } catch (const std::exception&) {
    // Bodies are not required on success.
  }
  return outcome;
}

}  // namespace havrelo

#pragma once
// Reading what the SmartThings service replies: pages of the device list, a device's status and
// the fate of a command. Each reader gives a result and logs what it could not read; none throws.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/ServiceClient.h"

namespace havrelo {

class SmartThingDevice;

struct SmartThingsStatus {
  std::optional<std::string> switchValue;
  int level = -1;  // switchLevel, else windowShadeLevel; -1 when neither
  std::optional<std::string> windowShade;
};

class SmartThingsReplies {
 public:
  using DeviceList = std::vector<std::shared_ptr<SmartThingDevice>>;

  // Appends the devices of one page of the list with a capability the app can operate, in page
  // order; `value` is the next page's address (none at the end, or when the reply links a page
  // that is not on `apiBase`: that would carry the token to another host). `source` names the
  // list in the log.
  static ServiceResult<std::optional<std::string>> DevicePage(const std::string& source,
                                                              const std::string& body,
                                                              const std::string& apiBase,
                                                              DeviceList& devices);
  // The "main" component's status; `source` names the request in the log.
  static ServiceResult<SmartThingsStatus> Status(const std::string& source,
                                                 const std::string& body);
  // CommandRejected when the reply marks a command FAILED (bodies are not required).
  static ServiceOutcome CommandResults(const std::string& body);
};

}  // namespace havrelo

#pragma once
// One app's SmartThings account as the client knows it: the devices last listed and the commands
// whose confirming read is due. Each operation ends with one result; the static
// SmartThingsConnect functions are the callback forms callers use. Frame thread only.

#include <memory>
#include <string>

#include "devices/ConfirmingReads.h"
#include "devices/RequestPacer.h"
#include "devices/ServiceClient.h"
#include "devices/SmartThingsReplies.h"
#include "engine/core/Task.h"

namespace havrelo {

class SmartThingDevice;

class SmartThingsAccount {
 public:
  using DeviceList = SmartThingsReplies::DeviceList;
  using DevicesResult = ServiceResult<std::shared_ptr<DeviceList>>;

  // Answered when the device list came with a non-empty body.
  engine::Task TestConnection(std::string token, ServiceStatus* result);
  // The cached list when it holds a device, else every page of the service's list. Answered when
  // the list was read (`value` is null when it could not be).
  engine::Task ReadDevices(std::string token, DevicesResult* result);
  // A device's status with the stored token; its first read after a command goes in the tap lane.
  engine::Task ReadStatus(std::string deviceId, ServiceResult<SmartThingsStatus>* result);
  // POSTs a command body with the stored token, in the tap lane.
  engine::Task Command(std::string deviceId, std::string body, ServiceStatus* result);
  // One authenticated exchange: "GET", or "POST" of a JSON body (a command the reply marks
  // FAILED fails).
  engine::Task Exchange(std::string token, std::string method, std::string url, std::string body,
                        RequestPacer::Lane lane, ServiceReply* reply);

  const std::shared_ptr<DeviceList>& Devices() const { return devices_.Get(); }
  void ClearDevices() { devices_.Clear(); }

 private:
  DeviceListCache<SmartThingDevice> devices_;
  ConfirmingReads confirming_;
};

}  // namespace havrelo

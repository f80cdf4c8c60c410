#include "devices/SmartThingsConnect.h"

#include <cstdlib>

#include "devices/DeviceServices.h"
#include "devices/SmartThingsAccount.h"
#include "engine/platform/PreferencesStore.h"

namespace havrelo {
namespace {

SmartThingsAccount& Account() { return DeviceServices::Current().smartThings(); }

}  // namespace

// Chooses the host in the order environment variable, stored preference, built-in default, afresh
// on each call. Trailing slashes are stripped because the URL methods append paths that begin with
// one.
std::string SmartThingsConnect::ApiBase() {
  std::string base;
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv(kApiBaseEnvironment); env != nullptr && *env != '\0') {
    base = env;
  } else {
    base = engine::Preferences::Get().GetString(kApiBasePreference, kDefaultApiBase);
    // The preference may be stored as an empty string, in which case the default given above does
    // not apply.
    if (base.empty()) base = kDefaultApiBase;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string SmartThingsConnect::GetAllDevicesURL() { return ApiBase() + "/v1/devices"; }
// The {0} stays in the result and must be filled by UrlFor before sending.
std::string SmartThingsConnect::ExecuteCommandURL() {
  return ApiBase() + "/v1/devices/{0}/commands";
}
std::string SmartThingsConnect::GetDeviceStatusURL() {
  return ApiBase() + "/v1/devices/{0}/status";
}

std::shared_ptr<SmartThingsConnect::DeviceList> SmartThingsConnect::CachedDevices() {
  return Account().Devices();
}

void SmartThingsConnect::DestroyRuntimeCacheForST() { Account().ClearDevices(); }

engine::Task SmartThingsConnect::GetRequest(std::string accessToken, std::string uri,
                                            std::function<void(const std::string&)> callback,
                                            OutcomeCallback outcome) {
  ServiceReply reply;
  co_await Account().Exchange(std::move(accessToken), "GET", std::move(uri), {},
                              RequestPacer::Lane::Background, &reply);
  if (reply.ok() && callback) callback(reply.value);
  ServiceClient::Report(outcome, reply.outcome);
}

engine::Task SmartThingsConnect::PostRequest(std::string accessToken, std::string uri,
                                             std::string postData,
                                             std::function<void(bool)> callback,
                                             OutcomeCallback outcome) {
  ServiceReply reply;
  co_await Account().Exchange(std::move(accessToken), "POST", std::move(uri), std::move(postData),
                              RequestPacer::Lane::Background, &reply);
  if (callback) callback(reply.ok());
  ServiceClient::Report(outcome, reply.outcome);
}

engine::Task SmartThingsConnect::TestSTConnection(std::string accessToken,
                                                  std::function<void(bool)> callback,
                                                  OutcomeCallback outcome) {
  ServiceStatus result;
  co_await Account().TestConnection(std::move(accessToken), &result);
  if (result.answered && callback) callback(result.ok());
  ServiceClient::Report(outcome, result.outcome);
}

engine::Task SmartThingsConnect::ReadAllSTDevices(std::string accessToken, ListCallback callback,
                                                  OutcomeCallback outcome) {
  SmartThingsAccount::DevicesResult result;
  co_await Account().ReadDevices(std::move(accessToken), &result);
  if (result.answered && callback) callback(result.ok(), result.value);
  ServiceClient::Report(outcome, result.outcome);
}

engine::Task SmartThingsConnect::GetDeviceStatus(std::string deviceId, StatusCallback callback,
                                                 OutcomeCallback outcome) {
  ServiceResult<SmartThingsStatus> result;
  co_await Account().ReadStatus(std::move(deviceId), &result);
  if (result.ok() && callback)
    callback(std::move(result.value.switchValue), result.value.level,
             std::move(result.value.windowShade));
  ServiceClient::Report(outcome, result.outcome);
}

engine::Task SmartThingsConnect::ExecuteCall(std::string deviceId, std::string postData,
                                             std::function<void(bool)> callback,
                                             OutcomeCallback outcome) {
  ServiceStatus result;
  co_await Account().Command(std::move(deviceId), std::move(postData), &result);
  if (callback) callback(result.ok());
  ServiceClient::Report(outcome, result.outcome);
}

}  // namespace havrelo

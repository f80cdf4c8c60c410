#include "devices/SmartThingsAccount.h"

#include <algorithm>
#include <cmath>

#include "devices/SmartThingDevice.h"
#include "devices/SmartThingsConnect.h"
#include "diagnostics/Logger.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/http/JsonMapper.h"

namespace havrelo {
namespace {

using engine::Json;

// Far more than any account holds; a service that keeps linking pages is cut off here.
constexpr int kMaxPages = 100;

// The service's own words from an error reply ({"error": {"message": ...}}), when it has them.
std::string ServiceMessage(const std::string& body) {
  try {
    const Json j = engine::ParseJson(body);
    if (j.is_object() && j.contains("error") && j["error"].is_object()) {
      const Json& e = j["error"];
      std::string message = e.value("message", "");
      if (e.contains("details") && e["details"].is_array()) {
        for (const Json& d : e["details"]) {
          if (d.is_object() && d.contains("message") && d["message"].is_string())
            message += (message.empty() ? "" : ": ") + d["message"].get<std::string>();
        }
      }
      if (message.size() > 200) message.resize(200);
      return message;
    }
  } catch (const std::exception&) {
  }
  return {};
}

ServiceOutcome StatusOutcome(const engine::HttpResponse& r) {
  std::string said = ServiceMessage(r.body);
  said = said.empty() ? "" : ": " + said;
  const std::string code = " (HTTP " + std::to_string(r.statusCode) + ")";
  switch (r.statusCode) {
    case 401:
      return ServiceOutcome::Failure(ServiceFailure::TokenRejected,
                                     "SmartThings rejected the token" + said + code);
    case 403:
      return ServiceOutcome::Failure(ServiceFailure::NotPermitted,
                                     "the token may not do this" + said + code);
    case 404:
      return ServiceOutcome::Failure(ServiceFailure::NotFound,
                                     "SmartThings has no such device" + said + code);
    case 409:
      return ServiceOutcome::Failure(ServiceFailure::Conflict,
                                     "the device cannot take this command now" + said + code);
    case 422:
      return ServiceOutcome::Failure(ServiceFailure::CommandRejected,
                                     "SmartThings refused the command" + said + code);
    case 429: {
      const int wait = static_cast<int>(std::ceil(ServiceRequest::RetryAfterSeconds(r, 1)));
      return ServiceOutcome::RateLimited(
          "SmartThings is limiting requests; try again in " + std::to_string(wait) + " s" + code,
          wait);
    }
    default:
      return ServiceOutcome::Failure(ServiceFailure::ServiceError,
                                     "SmartThings answered " + r.error + said);
  }
}

ServicePeer Peer(RequestPacer::Lane lane) {
  ServicePeer peer;
  peer.name = "SmartThings";
  peer.policy.lane = lane;
  peer.policy.pacing.maxInFlight = SmartThingsConnect::kMaxInFlight;
  peer.policy.timeoutMs = SmartThingsConnect::kRequestTimeoutMs;
  peer.statusOutcome = StatusOutcome;
  return peer;
}

std::string StoredToken() {
  return engine::CredentialStore::Get().GetString(SmartThingsConnect::STAccessToken);
}

std::string UrlFor(const std::string& pattern, const std::string& deviceId) {
  std::string url = pattern;
  const size_t pos = url.find("{0}");
  if (pos != std::string::npos) url.replace(pos, 3, DeviceText::EncodePathSegment(deviceId));
  return url;
}

}  // namespace

engine::Task SmartThingsAccount::Exchange(std::string token, std::string method, std::string url,
                                          std::string body, RequestPacer::Lane lane,
                                          ServiceReply* reply) {
  engine::HttpRequest request;
  request.method = std::move(method);
  request.url = url;
  request.headers.emplace_back("Authorization", "Bearer " + token);
  const bool get = request.method == "GET";
  if (get) {
    Logger::Log(Logger::LogLevel::VERBOSE, "GetRequest, uri: " + url);
  } else {
    request.headers.emplace_back("Content-Type", ServiceClient::kJsonContentType);
    request.body = std::move(body);
  }
  co_await ServiceClient::Exchange(Peer(lane), std::move(request),
                                   get ? FailureLine::WithUrl : FailureLine::WithStatus, reply);
  if (!get && reply->ok()) {
    reply->outcome = SmartThingsReplies::CommandResults(reply->value);
    if (!reply->ok()) Logger::LogError("Command failed: " + reply->outcome.reason);
  }
}

engine::Task SmartThingsAccount::TestConnection(std::string token, ServiceStatus* result) {
  ServiceReply reply;
  co_await Exchange(std::move(token), "GET", SmartThingsConnect::GetAllDevicesURL(), {},
                    RequestPacer::Lane::Background, &reply);
  *result = {};
  result->outcome = reply.outcome;
  result->answered = reply.answered;
  if (reply.ok() && reply.value.empty())
    result->outcome =
        ServiceOutcome::Failure(ServiceFailure::ServiceError, "SmartThings sent an empty reply");
}

engine::Task SmartThingsAccount::ReadDevices(std::string token, DevicesResult* result) {
  *result = {};
  result->answered = true;
  if (devices_.Empty()) {
    const std::string apiBase = SmartThingsConnect::ApiBase();
    const std::string url = SmartThingsConnect::GetAllDevicesURL();
    result->value = std::make_shared<DeviceList>();
    std::optional<std::string> page = url;
    std::vector<std::string> visited;
    while (page && result->ok()) {
      if (static_cast<int>(visited.size()) >= kMaxPages ||
          std::find(visited.begin(), visited.end(), *page) != visited.end()) {
        Logger::LogError("ReadAllSTDevices - the service keeps linking pages, list ends after " +
                         std::to_string(visited.size()));
        break;
      }
      visited.push_back(*page);
      ServiceReply reply;
      co_await Exchange(token, "GET", *page, {}, RequestPacer::Lane::Background, &reply);
      ServiceResult<std::optional<std::string>> read;
      read.outcome = reply.outcome;
      if (reply.ok())
        read = SmartThingsReplies::DevicePage(url, reply.value, apiBase, *result->value);
      result->outcome = read.outcome;
      result->answered = read.answered;
      page = read.value;
    }
    if (result->ok()) {
      ServiceClient::SortByLabel(*result->value);
      devices_.Replace(result->value);
    }
  }
  result->value = result->ok() ? devices_.Get() : nullptr;
}

engine::Task SmartThingsAccount::ReadStatus(std::string deviceId,
                                            ServiceResult<SmartThingsStatus>* result) {
  const std::string pattern = SmartThingsConnect::GetDeviceStatusURL();
  ServiceReply reply;
  co_await Exchange(StoredToken(), "GET", UrlFor(pattern, deviceId), {},
                    confirming_.LaneForRead(deviceId), &reply);
  *result = {};
  result->outcome = reply.outcome;
  if (reply.ok()) *result = SmartThingsReplies::Status(pattern, reply.value);
}

engine::Task SmartThingsAccount::Command(std::string deviceId, std::string body,
                                         ServiceStatus* result) {
  // The next read of the device confirms the command, whatever the answer.
  confirming_.CommandSent(deviceId);
  ServiceReply reply;
  co_await Exchange(StoredToken(), "POST",
                    UrlFor(SmartThingsConnect::ExecuteCommandURL(), deviceId), std::move(body),
                    RequestPacer::Lane::Tap, &reply);
  *result = {};
  result->outcome = reply.outcome;
  result->answered = reply.answered;
}

}  // namespace havrelo

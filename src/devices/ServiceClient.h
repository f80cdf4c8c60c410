#pragma once
// What both device-service clients do alike, written once: one exchange with a peer under its
// request policy, the outcome of its reply in the peer's own words, the failure lines of the log,
// the parse-error text, and the order lists of devices are shown in. A client describes its peer
// (ServicePeer); everything else here is the same for every service. Frame thread only.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "devices/DeviceText.h"
#include "devices/ServiceOutcome.h"
#include "devices/ServiceRequest.h"
#include "engine/core/Task.h"
#include "engine/platform/http/HttpClient.h"

namespace havrelo {

// How an operation ended and what it brought. `answered` tells whether the service gave a
// definite answer (a reply that was read, good or bad), which is all some callers hear of.
template <class T>
struct ServiceResult {
  ServiceOutcome outcome;
  T value{};
  bool answered = false;

  bool ok() const { return outcome.ok(); }
};

// An operation that brings nothing but how it ended.
using ServiceStatus = ServiceResult<std::monostate>;

// The body of a reply that arrived (answered) with a success status (ok).
using ServiceReply = ServiceResult<std::string>;

// One service as a client speaks to it.
struct ServicePeer {
  using Send =
      std::function<engine::Task(engine::HttpRequest, RequestPolicy, engine::HttpResponse*)>;
  using StatusOutcome = std::function<ServiceOutcome(const engine::HttpResponse&)>;

  std::string name;  // as outcome texts name it, e.g. "SmartThings"
  RequestPolicy policy;
  // Outcome of a reply with an HTTP error status.
  StatusOutcome statusOutcome;
  // How a request reaches the peer (ServiceRequest::Send when empty).
  Send send;
  // The peer's certificate is checked against its own name or pin: a refusal says so.
  bool selfIssued = false;
};

// What a failed exchange adds to its "HTTP Error: <error>" log line.
enum class FailureLine { Plain, WithStatus, WithUrl };

class ServiceClient {
 public:
  static constexpr const char* kJsonContentType = "application/json;charset=utf-8";

  // Sends `request` to `peer`; a failure is logged and mapped to its outcome.
  static engine::Task Exchange(ServicePeer peer, engine::HttpRequest request, FailureLine line,
                               ServiceReply* reply);
  static ServiceOutcome OutcomeOf(const engine::HttpResponse& response, const ServicePeer& peer);
  // "Error when parsing results from <source>, result: <text>. Exception: <what>".
  static void LogParseError(std::string_view source, std::string_view text, std::string_view what);
  // Calls `outcome` when there is one.
  static void Report(const OutcomeCallback& outcome, const ServiceOutcome& o) {
    if (outcome) outcome(o);
  }
  // Whether the peer was not reached at all (as opposed to an answer that said no).
  static bool IsTransportFailure(const ServiceOutcome& o) {
    return o.failure == ServiceFailure::NetworkDown || o.failure == ServiceFailure::Timeout;
  }
  // By label in descending collation order, equal labels in the order the service listed them.
  template <class Device>
  static void SortByLabel(std::vector<std::shared_ptr<Device>>& devices) {
    std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
      return DeviceText::Collate(a->Label(), b->Label()) > 0;
    });
  }
};

// The list of a service's devices as last read, handed out as one object that callers keep:
// emptying it empties their copy too, a new reading replaces it.
template <class Device>
class DeviceListCache {
 public:
  using List = std::vector<std::shared_ptr<Device>>;

  const std::shared_ptr<List>& Get() const { return list_; }
  bool Empty() const { return list_->empty(); }
  void Clear() { list_->clear(); }
  void Replace(std::shared_ptr<List> list) { list_ = std::move(list); }

 private:
  std::shared_ptr<List> list_ = std::make_shared<List>();
};

}  // namespace havrelo

#pragma once
// One exchange with a device service as the clients make it: paced for its peer, limited in time,
// and repeated while the peer asks to slow down (HTTP 429, honouring Retry-After) within a budget.
// Frame thread only.

#include <string>

#include "devices/RequestPacer.h"
#include "devices/ServiceOutcome.h"
#include "engine/core/Task.h"
#include "engine/platform/http/HttpClient.h"

namespace havrelo {

struct RequestPolicy {
  RequestPacer::Limits pacing;
  RequestPacer::Lane lane = RequestPacer::Lane::Background;
  long timeoutMs = 10000;
  // Retries after a 429 (and a 503 when `retryUnavailable`), waiting what the peer asks.
  int maxRetries = 3;
  // A wait the peer asks for beyond this (in total) is not waited: the exchange ends 429.
  double maxRetryWaitSeconds = 20.0;
  double defaultRetryAfterSeconds = 1.0;
  bool retryUnavailable = false;
};

class ServiceRequest {
 public:
  // Sends `request` under `policy`; `*response` is the last reply (or failure).
  static engine::Task Send(engine::HttpRequest request, RequestPolicy policy,
                           engine::HttpResponse* response);
  // The reply's Retry-After in seconds (its delta-seconds form), else `fallback`.
  static double RetryAfterSeconds(const engine::HttpResponse& response, double fallback);
  // Outcome of a reply that never arrived or could not be read (not for HTTP statuses).
  static ServiceOutcome TransportOutcome(const engine::HttpResponse& response,
                                         const std::string& peerName);
};

}  // namespace havrelo

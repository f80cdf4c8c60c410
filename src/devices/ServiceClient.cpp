#include "devices/ServiceClient.h"

#include "diagnostics/Logger.h"

namespace havrelo {

ServiceOutcome ServiceClient::OutcomeOf(const engine::HttpResponse& response,
                                        const ServicePeer& peer) {
  switch (response.result) {
    case engine::HttpResult::Success:
      return ServiceOutcome::Success();
    case engine::HttpResult::ProtocolError:
      return peer.statusOutcome(response);
    default:
      if (peer.selfIssued && response.tlsRefused)
        return ServiceOutcome::Failure(ServiceFailure::ServiceError,
                                       peer.name + " did not show its own certificate");
      return ServiceRequest::TransportOutcome(response, peer.name);
  }
}

void ServiceClient::LogParseError(std::string_view source, std::string_view text,
                                  std::string_view what) {
  Logger::LogError(DeviceText::Format(
      "Error when parsing results from {0}, result: {1}. Exception: {2}", {source, text, what}));
}

engine::Task ServiceClient::Exchange(ServicePeer peer, engine::HttpRequest request,
                                     FailureLine line, ServiceReply* reply) {
  const std::string url = request.url;
  engine::HttpResponse response;
  if (peer.send)
    co_await peer.send(std::move(request), peer.policy, &response);
  else
    co_await ServiceRequest::Send(std::move(request), peer.policy, &response);
  switch (response.result) {
    case engine::HttpResult::Success:
      break;
    case engine::HttpResult::ProtocolError:
      Logger::LogError("HTTP Error: " + response.error +
                       (line == FailureLine::WithStatus ? ", " + std::to_string(response.statusCode)
                        : line == FailureLine::WithUrl  ? ", uri: " + url
                                                        : std::string()));
      break;
    default:
      Logger::LogError("Error: " + response.error);
      break;
  }
  reply->outcome = OutcomeOf(response, peer);
  reply->answered = reply->outcome.ok();
  reply->value = reply->answered ? std::move(response.body) : std::string();
}

}  // namespace havrelo

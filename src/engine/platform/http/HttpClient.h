#pragma once
// HTTP requests on libcurl's multi interface, advanced by Pump() once per frame: no thread of its
// own, so replies are handled on the frame thread. Register Pump as a frame-loop hook:
//
//   loop.AddInputHook([] { engine::HttpClient::Get().Pump(); });
//
// and await a request from a task:
//
//   engine::HttpRequest request{"GET", url, {}, ""};
//   engine::HttpResponse r = co_await engine::HttpClient::Get().Send(std::move(request));
//
// Build the request as a named variable: g++ 12 destroys a braced temporary written inside a
// co_await expression twice.
//
// TLS peers are verified, redirects are not followed, and a reply body larger than
// kMaxBodyBytes ends the exchange as a data-processing error. A URL that is not http(s) or has
// no host fails as a connection error without touching the network.
// Frame thread only.

#include <coroutine>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Task.h"

namespace engine {

enum class HttpResult {
  InProgress,
  Success,              // a response with status below 400
  ProtocolError,        // a response with status 400 or above
  ConnectionError,      // no response
  DataProcessingError,  // a response arrived but its data could not be processed
};

std::string_view HttpResultName(HttpResult result);

struct HttpRequest {
  std::string method = "GET";  // GET, POST or PUT
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent for POST and PUT, as is (UTF-8)
  // Whole-exchange limit in milliseconds (0: none beyond the client's stall detection). A reply
  // that takes longer ends as a connection error with `timedOut` set.
  long timeoutMs = 0;

  // An https peer that issues its own certificate, named by the URL's host (which need not
  // resolve): the connection goes to `connectTo` ("host:port"), and the certificate must carry
  // the URL's host as its name. With `pinnedCertificate` (PEM) it must be exactly that
  // certificate; without, any certificate carrying the name is taken and handed back in
  // HttpResponse::peerCertificate, for a first contact that pins it.
  bool selfIssuedPeer = false;
  std::string connectTo{};
  std::string pinnedCertificate{};

  // A streamed reply (server-sent events): each piece of the body goes here as it arrives, on
  // the frame thread, instead of into HttpResponse::body, and the call is repeated with an empty
  // piece about once a second while nothing arrives. Returning false ends the exchange (as a
  // connection error with `cancelled` set). Such an exchange has no body limit and tolerates long
  // quiet spells.
  std::function<bool(std::string_view piece)> onBody{};
};

struct HttpResponse {
  HttpResult result = HttpResult::InProgress;
  long statusCode = 0;  // 0 when no response arrived
  std::string error;    // empty on success; never contains the URL
  std::string body;
  // Headers of the final response, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  // The exchange ended because its time limit passed.
  bool timedOut = false;
  // No connection could be made (nothing listens there, or it refused).
  bool couldNotConnect = false;
  // The request's onBody ended the exchange.
  bool cancelled = false;
  // The TLS handshake failed or the peer's certificate was refused (wrong name, not the pinned
  // one, unreadable).
  bool tlsRefused = false;
  // For a self-issued peer without a pin: the certificate it presented (PEM).
  std::string peerCertificate;

  // The first header of that name (compared ignoring case), or "" when absent.
  std::string Header(std::string_view name) const;
};

class HttpExchange;

class HttpClient {
 public:
  static constexpr size_t kMaxBodyBytes = size_t{8} << 20;

  // The process-wide client.
  static HttpClient& Get();

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  struct Awaiter {
    std::shared_ptr<HttpExchange> exchange;
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> h) const;
    HttpResponse await_resume() const;
  };

  // Starts the request at once; the awaiter completes in the Pump that finishes it. An abandoned
  // awaiter (its task ended) lets the transfer finish and its result be dropped.
  Awaiter Send(HttpRequest request);

  // Non-blocking: moves every transfer forward and completes the finished ones.
  void Pump();
  // Blocks up to `milliseconds` until some transfer has work; for tests and headless idle frames.
  void Wait(int milliseconds);
  size_t ActiveCount() const;
  // Drops the connections kept alive for reuse (does nothing while a transfer is under way). Lets a
  // local server shut down at once instead of waiting out its keep-alive time.
  void CloseIdleConnections();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine

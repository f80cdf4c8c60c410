#include "engine/platform/http/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include <curl/curl.h>

namespace engine {

std::string_view HttpResultName(HttpResult result) {
  switch (result) {
    case HttpResult::InProgress:
      return "InProgress";
    case HttpResult::Success:
      return "Success";
    case HttpResult::ProtocolError:
      return "ProtocolError";
    case HttpResult::ConnectionError:
      return "ConnectionError";
    case HttpResult::DataProcessingError:
      return "DataProcessingError";
  }
  // Reached by a value that no case names; without a default label the compiler can warn about a
  // missing enumerator.
  return "Unknown";
}

// Names match without regard to case. The first of several equal headers wins, and an absent
// header gives the same empty string as one with an empty value.
std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          // tolower is undefined for negative values, which a plain char above 127 can be, hence
          // the casts.
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        }))
      return value;
  }
  return {};
}

namespace {

// The first certificate of the peer's chain, as PEM ("" when none was recorded).
std::string LeafCertificate(CURL* easy) {
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr ||
      info->num_of_certs < 1)
    return {};
  for (curl_slist* field = info->certinfo[0]; field != nullptr; field = field->next) {
    const std::string_view text = field->data;
    if (text.rfind("Cert:", 0) == 0) return std::string(text.substr(5));
  }
  return {};
}

}  // namespace

class HttpExchange {
 public:
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string requestBody;  // curl reads it in place, so it lives here
  HttpResponse response;
  std::string statusLine;
  bool bodyTooLarge = false;
  bool stoppedByCaller = false;  // onBody said stop
  bool done = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  curl_slist* connectTo = nullptr;
  std::string pinned;  // curl reads the pinned certificate in place
  bool wantsCertificate = false;
  std::function<bool(std::string_view)> onBody;

  ~HttpExchange() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (headers != nullptr) curl_slist_free_all(headers);
    if (connectTo != nullptr) curl_slist_free_all(connectTo);
  }

  void Fail(HttpResult result, std::string error) {
    response.result = result;
    response.error = std::move(error);
    response.body.clear();
    done = true;
  }
};

namespace {

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<HttpExchange*>(user);
  const size_t n = size * count;
  if (ex->onBody) {
    // An error reply is read whole, as any other.
    long status = 0;
    curl_easy_getinfo(ex->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 400) {
      if (ex->onBody(std::string_view(data, n))) return n;
      ex->stoppedByCaller = true;
      return 0;
    }
  }
  if (ex->response.body.size() + n > HttpClient::kMaxBodyBytes) {
    ex->bodyTooLarge = true;
    return 0;  // aborts the transfer with CURLE_WRITE_ERROR
  }
  ex->response.body.append(data, n);
  return n;
}

// Lets a streamed exchange end while its peer is quiet.
int StreamProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<HttpExchange*>(user);
  if (!ex->onBody || ex->onBody(std::string_view())) return 0;
  ex->stoppedByCaller = true;
  return 1;
}

// Gets one header line per call. It must return the full length even for lines it ignores, since
// any other count makes curl abort.
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<HttpExchange*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  // Every response of the exchange starts with a status line (1xx interim ones included); the
  // last one describes the final response.
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    ex->statusLine.assign(line);
    // After "100 Continue" and then "200 OK", only the headers of the second response remain.
    ex->response.headers.clear();
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    // Bounded like the body: a peer cannot grow the header list without limit.
    if (ex->response.headers.size() < 256)
      ex->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return n;
}

// Only absolute http(s) URLs with a host go to the network.
bool CheckUrl(const std::string& url, std::string* error) {
  // curl's parser forgives "http:///path" by taking the first path segment as the host.
  const size_t authority = url.find("://");
  if (authority != std::string::npos) {
    const size_t start = authority + 3;
    if (start >= url.size() || url[start] == '/' || url[start] == '?' || url[start] == '#') {
      *error = "URL has no host";
      return false;
    }
  }
  CURLU* u = curl_url();
  bool ok = false;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    *error = "malformed URL";
  } else {
    // Both start as null because a failed get leaves nothing to free, and curl_free accepts null.
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    const CURLUcode hostCode = curl_url_get(u, CURLUPART_HOST, &host, 0);
    if (scheme == nullptr ||
        (std::strcmp(scheme, "http") != 0 && std::strcmp(scheme, "https") != 0)) {
      *error = "unsupported URL scheme";
    } else if (hostCode != CURLUE_OK || host == nullptr || host[0] == '\0') {
      *error = "URL has no host";
    } else {
      ok = true;
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return ok;
}

}  // namespace

struct HttpClient::Impl {
  CURLM* multi = nullptr;
  std::vector<std::shared_ptr<HttpExchange>> active;
  // Exchanges that failed before reaching curl complete in the next Pump like any other.
  std::vector<std::shared_ptr<HttpExchange>> failedEarly;
  int running = 0;

  void Finish(HttpExchange& ex, CURLcode code) {
    long status = 0;
    curl_easy_getinfo(ex.easy, CURLINFO_RESPONSE_CODE, &status);
    ex.response.statusCode = status;
    if (ex.wantsCertificate) ex.response.peerCertificate = LeafCertificate(ex.easy);
    if (code == CURLE_OK) {
      std::string description =
          ex.statusLine.empty() ? "HTTP " + std::to_string(status) : ex.statusLine;
      ex.response.result = status >= 400 ? HttpResult::ProtocolError : HttpResult::Success;
      if (status >= 400) ex.response.error = std::move(description);
    } else if (ex.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      // Announced too long (Content-Length) or grown too long while arriving.
      ex.response.result = HttpResult::DataProcessingError;
      ex.response.error = "response body larger than " + std::to_string(kMaxBodyBytes) + " bytes";
      ex.response.body.clear();
    } else {
      ex.response.result = HttpResult::ConnectionError;
      ex.response.timedOut = code == CURLE_OPERATION_TIMEDOUT;
      ex.response.couldNotConnect = code == CURLE_COULDNT_CONNECT;
      ex.response.cancelled = ex.stoppedByCaller;
      ex.response.tlsRefused =
          code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR ||
          code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
      std::string text = curl_easy_strerror(code);
      if (ex.errorBuffer[0] != '\0') text += std::string(": ") + ex.errorBuffer;
      ex.response.error = std::move(text);
      ex.response.body.clear();
    }
    ex.done = true;
  }
};

HttpClient& HttpClient::Get() {
  static HttpClient client;
  return client;
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
  // The static runs curl's global setup once per process, before the first multi handle is
  // created.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  impl_->multi = curl_multi_init();
}

HttpClient::~HttpClient() {
  for (auto& ex : impl_->active) {
    // Handles must leave the multi handle before it is cleaned up. An awaiter may keep the
    // exchange alive longer, and its easy handle is then freed on its own.
    curl_multi_remove_handle(impl_->multi, ex->easy);
    ex->Fail(HttpResult::ConnectionError, "client shut down");
  }
  impl_->active.clear();
  curl_multi_cleanup(impl_->multi);
}

HttpClient::Awaiter HttpClient::Send(HttpRequest request) {
  auto ex = std::make_shared<HttpExchange>();
  std::string urlError;
  if (!CheckUrl(request.url, &urlError)) {
    ex->response.result = HttpResult::ConnectionError;
    ex->response.error = urlError;
    impl_->failedEarly.push_back(ex);
    return Awaiter{ex};
  }
  ex->easy = curl_easy_init();
  CURL* e = ex->easy;
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, ex->errorBuffer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, ex.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &ReadHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, ex.get());
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
  // No overall timeout (a slow but live reply may take its time), but a peer that accepts and
  // then goes silent must not hold a task forever.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  if (request.selfIssuedPeer) {
    ex->connectTo = curl_slist_append(nullptr, ("::" + request.connectTo).c_str());
    curl_easy_setopt(e, CURLOPT_CONNECT_TO, ex->connectTo);
    // No authority vouches for such a peer: only its pinned certificate is trusted, and before
    // there is one, the name alone is checked and the certificate handed back to be pinned.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    if (!request.pinnedCertificate.empty()) {
      ex->pinned = std::move(request.pinnedCertificate);
      curl_blob blob{ex->pinned.data(), ex->pinned.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    } else {
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(e, CURLOPT_CERTINFO, 1L);
      // The certificate is read from the handshake, which a reused connection does not repeat.
      curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
      ex->wantsCertificate = true;
    }
  }
  if (request.onBody) {
    ex->onBody = std::move(request.onBody);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 0L);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &StreamProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, ex.get());
  }
  if (request.timeoutMs > 0) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::min(request.timeoutMs, 15000L));
  }
  // Replies are read as sent (no decompression), so the body limit bounds memory.
  for (const auto& [name, value] : request.headers) {
    std::string line = name;
    line += ": ";
    line += value;
    ex->headers = curl_slist_append(ex->headers, line.c_str());
  }
  ex->headers = curl_slist_append(ex->headers, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, ex->headers);
  if (request.method == "POST" || request.method == "PUT") {
    ex->requestBody = std::move(request.body);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, ex->requestBody.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(ex->requestBody.size()));
    if (request.method == "PUT") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
  } else if (request.method != "GET") {
    ex->response.result = HttpResult::ConnectionError;
    ex->response.error = "unsupported method " + request.method;
    impl_->failedEarly.push_back(ex);
    return Awaiter{ex};
  }
  curl_easy_setopt(e, CURLOPT_PRIVATE, ex.get());
  if (curl_multi_add_handle(impl_->multi, e) != CURLM_OK) {
    ex->response.result = HttpResult::ConnectionError;
    ex->response.error = "could not start the request";
    impl_->failedEarly.push_back(ex);
    return Awaiter{ex};
  }
  impl_->active.push_back(ex);
  return Awaiter{ex};
}

void HttpClient::Pump() {
  // Comes before the early return below, or a failed request would never complete while no
  // transfer is active.
  for (auto& ex : impl_->failedEarly) ex->done = true;
  impl_->failedEarly.clear();
  if (impl_->active.empty()) return;
  curl_multi_perform(impl_->multi, &impl_->running);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    // Copied now because removing the handle invalidates the message.
    const CURLcode code = msg->data.result;
    auto it = std::find_if(impl_->active.begin(), impl_->active.end(),
                           [easy](const auto& ex) { return ex->easy == easy; });
    curl_multi_remove_handle(impl_->multi, easy);
    if (it == impl_->active.end()) continue;
    // Keeps the exchange alive past the erase, since the list may hold the last reference once the
    // awaiter is gone.
    std::shared_ptr<HttpExchange> ex = *it;
    impl_->active.erase(it);
    impl_->Finish(*ex, code);
  }
}

// Sleeps until a socket is ready or the time is up, without completing anything; Pump must follow.
// With no active transfer it returns at once.
void HttpClient::Wait(int milliseconds) {
  if (impl_->active.empty()) return;
  int fds = 0;
  curl_multi_poll(impl_->multi, nullptr, 0, milliseconds, &fds);
}

// Does nothing while transfers are active, because their handles are attached to the multi handle
// being replaced.
void HttpClient::CloseIdleConnections() {
  if (!impl_->active.empty()) return;
  // The connection cache belongs to the multi handle; a fresh handle starts with none.
  curl_multi_cleanup(impl_->multi);
  impl_->multi = curl_multi_init();
}

// Includes early failures, so a loop that pumps until this reaches zero completes those too.
size_t HttpClient::ActiveCount() const { return impl_->active.size() + impl_->failedEarly.size(); }

bool HttpClient::Awaiter::await_ready() const noexcept { return exchange->done; }

void HttpClient::Awaiter::await_suspend(std::coroutine_handle<> h) const {
  // The predicate holds its own reference, so the exchange outlives the wait whatever happens.
  WaitUntil{[ex = exchange] { return ex->done; }}.await_suspend(h);
}

// Moves the response out instead of copying the body, so an exchange yields its response once.
HttpResponse HttpClient::Awaiter::await_resume() const { return std::move(exchange->response); }

}  // namespace engine

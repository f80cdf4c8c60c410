// Sending stored reports to a collector: one JSON POST per report not yet sent, with its
// attachments inline; a 2xx answer marks the report as sent.

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "engine/platform/AtomicFileWriter.h"
#include "engine/platform/CrashReporter.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Returning the full byte count tells libcurl the chunk was consumed; a smaller number would abort
// the transfer with a write error. Without a callback libcurl prints the answer to stdout.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

std::string HostOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const size_t start = scheme + 3;
  if (start < url.size() && url[start] == '[') {
    const size_t close = url.find(']', start);
    return close == std::string::npos ? std::string() : url.substr(start + 1, close - start - 1);
  }
  const size_t end = url.find_first_of(":/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

bool CrashReporter::EndpointAllowed(const std::string& endpoint) {
  const std::string host = HostOf(endpoint);
  if (host.empty() || host.find('@') != std::string::npos) return false;
  if (endpoint.rfind("https://", 0) == 0) return true;
  // Reports carry logs: in the clear only to this machine.
  return endpoint.rfind("http://", 0) == 0 &&
         (host == "127.0.0.1" || host == "localhost" || host == "::1");
}

// A failed post still returns the count accepted before it and sets only `error`, so a caller has
// to look at both, as UploadLoop does.
int CrashReporter::UploadPending(const fs::path& reportsFolder, const std::string& endpoint,
                                 std::string* error) {
  if (!EndpointAllowed(endpoint)) {
    if (error) *error = "the endpoint must be https, or http to the loopback address";
    return -1;
  }
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    if (error) *error = "cannot start an HTTP client";
    return -1;
  }
  int sent = 0;
  for (const StoredReport& report : List(reportsFolder)) {
    if (report.uploaded) continue;
    const fs::path file = reportsFolder / report.id / "report.json";
    const auto bytes = AtomicFileWriter::ReadFile(file, 64u << 20);
    // A report that cannot be read or parsed is skipped, so it does not hold up the ones after it.
    if (!bytes.ok()) continue;
    json j;
    try {
      j = json::parse(bytes->begin(), bytes->end());
    } catch (const std::exception&) {
      continue;
    }
    json attachments = json::array();
    for (const std::string& name : report.attachments)
      if (auto text = ReadAttachment(reportsFolder, report.id, name))
        attachments.push_back({{"fileName", name}, {"text", *text}});
    // The texts go into a copy: `j` is written back to report.json below and must keep its plain
    // list of attachment names.
    json body = j;
    body["attachments"] = attachments;
    const std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);

    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // Clears the options of the previous report but keeps the live connection, which the next post
    // can reuse.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, endpoint.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the bytes, so `text` has to live until the
    // transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    // A redirect is not followed, since its destination has not been through EndpointAllowed; a
    // 3xx answer counts as a failure below.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which matters because UploadLoop calls
    // this on a thread of its own.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK || status < 200 || status >= 300) {
      if (error)
        *error = rc != CURLE_OK ? curl_easy_strerror(rc)
                                : "the collector answered " + std::to_string(status);
      break;  // the rest wait for the next attempt
    }
    j["uploaded"] = true;
    const std::string updated = j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    // A mark that does not stick sends the report once more next time: nothing to tell anyone.
    (void)AtomicFileWriter::WriteFile(
        file, {reinterpret_cast<const uint8_t*>(updated.data()), updated.size()});
    ++sent;
  }
  curl_easy_cleanup(curl);
  return sent;
}

}  // namespace engine

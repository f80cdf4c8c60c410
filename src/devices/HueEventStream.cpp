/*
 * Turns the bridge's long-lived event exchange into a table of light states that reads can use.
 * The body callback only appends bytes to an Inbox; once per frame ReadStream takes the complete
 * events out of it, ApplyEvent merges them into the shared State, and Tell passes each changed id
 * to the listener. Run repeats the cycle: wait for a bridge address, read one stream, GoDown,
 * pause. The table counts only while `up` is set: ReadStream sets it, GoDown clears it, and Light
 * and Remember check it first.
 */
#include "devices/HueEventStream.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "devices/DeviceServices.h"
#include "devices/HueBridgeTransport.h"
#include "devices/HueHubDiscovery.h"
#include "diagnostics/Logger.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/http/HttpClient.h"
#include "engine/platform/http/JsonMapper.h"

namespace havrelo {
namespace {

HueEventStream::State& S() { return DeviceServices::Current().hueEvents(); }

void Tell(const std::string& lightId) {
  if (S().listener) S().listener(lightId);
}

// `up` and the table are cleared before the listener hears, so a read it starts from the callback
// finds no old state here. An attempt that never came up is not announced, so failed retries do
// not make the listener read again.
void GoDown() {
  const bool wasUp = S().up;
  S().up = false;
  S().lights.clear();
  if (wasUp) {
    Logger::Log(Logger::LogLevel::DEBUG, "The Hue event stream is down; lights are read again");
    Tell("");
  }
}

// What the stream has delivered and the frame has not yet read.
struct Inbox {
  std::string text;
  bool overflow = false;
  bool any = false;
};

// The "data:" lines of each complete event in `inbox`, removed from it.
std::vector<std::string> TakeEvents(Inbox& inbox) {
  // Text after the last blank line stays in the inbox until its end arrives: "data: a\n\ndata: b"
  // gives "a" and leaves "data: b".
  std::vector<std::string> events;
  for (;;) {
    size_t end = inbox.text.find("\n\n");
    size_t skip = 2;
    // npos is the largest size_t, so this comparison also works when no "\n\n" was found; the
    // earlier boundary wins.
    if (const size_t crlf = inbox.text.find("\r\n\r\n"); crlf < end) {
      end = crlf;
      skip = 4;
    }
    if (end == std::string::npos) break;
    std::string data;
    size_t pos = 0;
    const std::string_view block(inbox.text.data(), end);
    while (pos < block.size()) {
      size_t eol = block.find('\n', pos);
      if (eol == std::string_view::npos) eol = block.size();
      std::string_view line = block.substr(pos, eol - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.rfind("data:", 0) == 0) {
        line.remove_prefix(5);
        if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        // Several data lines of one event are joined by a newline: "data: [1," and "data: 2]"
        // become "[1,\n2]".
        if (!data.empty()) data += '\n';
        data.append(line);
      }
      pos = eol + 1;
    }
    // An event without data, such as a comment, yields nothing but is still removed. `block` views
    // inbox.text, so the erase must stay after its last use.
    if (!data.empty()) events.push_back(std::move(data));
    inbox.text.erase(0, end + skip);
  }
  return events;
}

// Reads one stream until it ends (or the task is stopped, which ends the exchange too).
engine::Task ReadStream(std::string address, std::string user, bool* connected) {
  engine::HttpRequest request;
  request.url = "http://" + address + "/eventstream/clip/v2";
  request.headers.emplace_back("hue-application-key", user);
  request.headers.emplace_back("Accept", "text/event-stream");
  auto inbox = std::make_shared<Inbox>();
  // The exchange outlives this task only until its next piece: the inbox tells it to stop.
  std::weak_ptr<Inbox> weak = inbox;
  request.onBody = [weak](std::string_view piece) {
    const auto box = weak.lock();
    if (!box) return false;
    if (piece.empty()) return true;
    box->any = true;
    box->text.append(piece);
    // The size covers all text the frame has not taken yet, complete events included; exactly
    // 1048576 bytes still pass.
    if (box->text.size() > HueEventStream::kMaxEventBytes) box->overflow = true;
    return !box->overflow;
  };
  engine::HttpRequest secure = HueBridgeTransport::Prepare(std::move(request));
  // Prepare empties the URL when a bridge is pinned but this address has no known id; nothing is
  // sent then, and Run tries again later.
  if (secure.url.empty()) co_return;
  // The awaiter is polled rather than awaited at once, so that the loop can drain the inbox each
  // frame while the exchange is still running.
  const engine::HttpClient::Awaiter exchange = engine::HttpClient::Get().Send(std::move(secure));
  while (!exchange.await_ready()) {
    if (inbox->any && !S().up && !inbox->overflow) {
      // A reply that is not a stream of events (an error document) does not count as one.
      const size_t first = inbox->text.find_first_not_of("\r\n");
      // Only line breaks so far: the kind of reply cannot be told yet.
      if (first == std::string::npos) {
        co_await engine::NextFrame{};
        continue;
      }
      const std::string_view head = std::string_view(inbox->text).substr(first);
      const bool events = head.front() == ':' || head.rfind("id:", 0) == 0 ||
                          head.rfind("data:", 0) == 0 || head.rfind("event:", 0) == 0 ||
                          head.rfind("retry:", 0) == 0;
      if (!events) {
        Logger::Log(Logger::LogLevel::DEBUG,
                    "The Hue bridge answered the event stream with "
                    "something else; it is asked again later");
        co_return;
      }
      // Set before the listener is told, because Remember drops the answers of reads while the
      // stream is down.
      S().up = true;
      *connected = true;
      Logger::Log(Logger::LogLevel::DEBUG, "The Hue event stream is up");
      // Every light's state is read once more, and from then on the stream tells changes.
      Tell("");
    }
    if (S().up) {
      // ApplyEvent has stored the whole event before the first Tell, so a listener that calls
      // Light sees the new state.
      for (const std::string& data : TakeEvents(*inbox))
        for (const std::string& id : HueEventStream::ApplyEvent(data)) Tell(id);
    }
    co_await engine::NextFrame{};
  }
  const engine::HttpResponse response = co_await exchange;
  if (response.result == engine::HttpResult::ProtocolError)
    Logger::Log(Logger::LogLevel::DEBUG,
                "The Hue bridge offers no event stream (" + response.error + ")");
  else if (inbox->overflow)
    Logger::LogError("The Hue event stream sent an event larger than any event; it is reopened");
}

}  // namespace

bool HueEventStream::IsUp() { return S().up; }

std::optional<HueEventStream::LightState> HueEventStream::Light(const std::string& lightId) {
  if (!S().up) return std::nullopt;
  auto it = S().lights.find(lightId);
  if (it == S().lights.end()) return std::nullopt;
  return it->second;
}

// Does nothing while the stream is down, since no event would correct the stored answer later;
// emplace leaves an existing entry untouched.
void HueEventStream::Remember(const std::string& lightId, LightState state) {
  // What the stream pushed is newer than a read that was under way meanwhile.
  if (S().up) S().lights.emplace(lightId, state);
}

void HueEventStream::SetListener(Listener listener) { S().listener = std::move(listener); }

// Merges each light resource into the table. A parse error or unexpected type ends the walk, but
// lights handled before it stay applied and are returned. An id can appear twice when two
// resources name the same light.
std::vector<std::string> HueEventStream::ApplyEvent(std::string_view dataText) {
  std::vector<std::string> changed;
  try {
    const engine::Json events = engine::ParseJson(std::string(dataText));
    if (!events.is_array()) return changed;
    for (const engine::Json& event : events) {
      if (!event.is_object() || !event.contains("data") || !event["data"].is_array()) continue;
      for (const engine::Json& r : event["data"]) {
        if (!r.is_object() || r.value("type", "") != "light") continue;
        const std::string v1 = r.value("id_v1", "");
        // "/lights/" has eight characters, so the bare prefix is refused and "/lights/3" gives id
        // "3".
        if (v1.rfind("/lights/", 0) != 0 || v1.size() <= 8) continue;
        const std::string id = v1.substr(8);
        auto it = S().lights.find(id);
        // Starts from the stored state so that a partial change keeps the rest: a light on at 254
        // that gets only brightness 50 becomes on at 127.
        LightState state = it != S().lights.end() ? it->second : LightState{};
        bool known = it != S().lights.end();
        if (r.contains("on") && r["on"].is_object() && r["on"].contains("on") &&
            r["on"]["on"].is_boolean()) {
          state.on = r["on"]["on"].get<bool>();
          known = known || r.contains("dimming");
        }
        if (r.contains("dimming") && r["dimming"].is_object() &&
            r["dimming"].contains("brightness") && r["dimming"]["brightness"].is_number()) {
          const double percent = std::clamp(r["dimming"]["brightness"].get<double>(), 0.0, 100.0);
          state.bri = static_cast<int>(std::lround(percent * 254.0 / 100.0));
        }
        // A change of one attribute of a light whose other attributes are unknown says too
        // little: the light is read from the bridge instead.
        if (known) {
          S().lights[id] = state;
        } else {
          S().lights.erase(id);
        }
        // Reported even when the entry was erased: the listener's next read then goes to the
        // bridge.
        changed.push_back(id);
      }
    }
  } catch (const std::exception& e) {
    Logger::LogError(std::string("The Hue event stream sent an event that could not be read: ") +
                     e.what());
  }
  return changed;
}

engine::Task HueEventStream::Run() {
  double wait = kFirstRetrySeconds;
  for (;;) {
    const engine::WaitUntil found{[] { return HueHubDiscovery::IpAddress().has_value(); }};
    co_await found;
    const std::string user =
        engine::CredentialStore::Get().GetString(HueHubDiscovery::HueHubUserName);
    bool connected = false;
    // Nothing suspends between the wait above and this dereference, which needs the address to be
    // still set. Without a stored user no stream is opened and the pause grows.
    if (!user.empty()) co_await ReadStream(*HueHubDiscovery::IpAddress(), user, &connected);
    GoDown();
    // Failed attempts pause 1, 2, 4, 8, 16, 32, then 60 seconds; a stream that came up starts the
    // series again at 1.
    if (connected) wait = kFirstRetrySeconds;
    const engine::WaitSeconds pause{static_cast<float>(wait)};
    co_await pause;
    wait = std::min(wait * 2, kMaxRetrySeconds);
  }
}

}  // namespace havrelo

#pragma once
// The paired bridge's event stream (its v2 server-sent events, authenticated by the bridge user
// name as application key): while it is up, the lights' states it pushes are kept here, so that
// light reads are answered without asking the bridge, and a listener hears of each light that
// changed. When the stream is missing, refused or drops, the states are forgotten (reads go to
// the bridge again), the listener hears "" (every light may have changed), and the stream is
// asked for again after a wait that doubles up to kMaxRetrySeconds. Frame thread only.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Task.h"

namespace havrelo {

class HueEventStream {
 public:
  static constexpr double kFirstRetrySeconds = 1.0;
  static constexpr double kMaxRetrySeconds = 60.0;
  // Buffered text without an event boundary beyond this ends the stream.
  static constexpr size_t kMaxEventBytes = size_t{1} << 20;

  struct LightState {
    bool on = false;
    int bri = 0;  // the bridge's raw brightness, 0..254
  };
  using Listener = std::function<void(const std::string& lightId)>;

  // What the stream has told; the app's (DeviceServices).
  struct State {
    bool up = false;
    std::map<std::string, LightState> lights;
    Listener listener;
  };

  // Keeps the stream open for as long as the task runs (start it on a component that lives as
  // long as the widgets): waits for a paired bridge, opens the stream, reads it, and opens it
  // again after a wait when it ends.
  static engine::Task Run();
  static bool IsUp();
  // The state last pushed or read for a v1 light id while the stream is up.
  static std::optional<LightState> Light(const std::string& lightId);
  // A read's answer, kept while the stream is up (the stream then tells what changes).
  static void Remember(const std::string& lightId, LightState state);
  static void SetListener(Listener listener);

  // Applies the events of one stream's text (its "data:" lines); returns the lights changed.
  // Exposed for tests.
  static std::vector<std::string> ApplyEvent(std::string_view dataText);
};

}  // namespace havrelo

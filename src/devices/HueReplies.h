#pragma once
// Reading what a Hue bridge and the Hue discovery service reply: the bridge list, the pairing
// reply, the light collection and one light's state, and the errors a bridge reports inside its
// 200 replies. Each reader gives a result and logs what it could not read; none throws.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/HueEventStream.h"
#include "devices/HueLanDiscovery.h"
#include "devices/ServiceClient.h"

namespace havrelo {

class HueLightDevice;

struct HueError {
  // Error types a bridge reports inside its 200 replies.
  static constexpr int kUnauthorizedUser = 1;
  static constexpr int kResourceNotAvailable = 3;
  static constexpr int kLinkButtonNotPressed = 101;
  static constexpr int kParameterNotModifiable = 201;

  int type = 0;
  std::string description;
};

class HueReplies {
 public:
  using LightList = std::vector<std::shared_ptr<HueLightDevice>>;

  // The errors of a bridge reply: an array of {"error": {"type", "description"}} entries
  // (successes beside them are skipped). Anything else, unreadable text included, has none.
  static std::vector<HueError> Errors(const std::string& text);
  static bool HasError(const std::vector<HueError>& errors, int type);
  // A pairing reply that fails to map may still carry a user name; it must not reach the log.
  static std::string MaskUserName(const std::string& text);

  // The discovery service's list of bridges, read as it is; not answered when unreadable.
  static ServiceResult<std::vector<FoundBridge>> BridgeList(const std::string& endpoint,
                                                            const std::string& text);
  // The user name of a pairing reply ("" when it has none); not answered when unreadable.
  static ServiceResult<std::string> UserName(const std::string& address, const std::string& text);
  // The light collection (ids after gaps included, at most `maxLights`, in numeric order of id);
  // a light that cannot be read is left out.
  static ServiceResult<std::shared_ptr<LightList>> Lights(const std::string& text,
                                                          size_t maxLights);
  // One light's state.
  static ServiceResult<HueEventStream::LightState> LightState(const std::string& text);
};

}  // namespace havrelo

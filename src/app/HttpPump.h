#pragma once
// Advances the HTTP client's transfers once per frame, so the services' replies arrive on the
// frame thread while the app runs.

#include "engine/platform/http/HttpClient.h"
#include "engine/scene/Component.h"

namespace havrelo {

class HttpPump : public engine::Component {
 public:
  void Update() override { engine::HttpClient::Get().Pump(); }
};

}  // namespace havrelo

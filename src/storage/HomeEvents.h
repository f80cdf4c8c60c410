#pragma once
// What happens to the home that the screens showing it must follow: another floor became the
// current one, the home is being wiped, or the home on disk changed under them. The screen that
// causes it publishes; the ones that show points, widgets or pages listen, in the order they
// subscribed. One per scene, created by the scene description. Frame thread only.

#include <algorithm>
#include <vector>

#include "engine/scene/Component.h"

namespace havrelo {

enum class HomeEvent {
  // The current floor is another one now: what was shown goes and the current floor loads.
  FloorChanged,
  // What is shown of the home goes (its points and widgets): the floors are about to be removed,
  // replaced by an import, or scanned again.
  HomeWiped,
  // The home on disk is not what the screens last read (an import replaced it, a floor without
  // points was dropped): the application flow starts over.
  HomeChanged,
};

class HomeEventsListener {
 public:
  virtual void OnHomeEvent(HomeEvent event) = 0;

 protected:
  ~HomeEventsListener() = default;
};

class HomeEvents : public engine::Component {
 public:
  // A listener stays subscribed for the life of the scene; subscribing twice is one subscription.
  void Subscribe(HomeEventsListener& listener) {
    if (std::find(listeners_.begin(), listeners_.end(), &listener) == listeners_.end())
      listeners_.push_back(&listener);
  }
  void Publish(HomeEvent event) const {
    // A listener may publish in turn; the list it sees is the one at the start.
    const std::vector<HomeEventsListener*> snapshot = listeners_;
    for (HomeEventsListener* listener : snapshot) listener->OnHomeEvent(event);
  }

 private:
  std::vector<HomeEventsListener*> listeners_;
};

}  // namespace havrelo

#pragma once
// Remembers which devices were just commanded, so that the next state read of each, the one that
// shows the user what the command did, goes in the tap lane ahead of periodic reads. Holds at most
// one entry per device. Frame thread only.

#include <set>
#include <string>

#include "devices/RequestPacer.h"

namespace havrelo {

class ConfirmingReads {
 public:
  void CommandSent(const std::string& deviceId) { pending_.insert(deviceId); }
  // Tap for the first read of a device after a command to it, else Background.
  RequestPacer::Lane LaneForRead(const std::string& deviceId) {
    return pending_.erase(deviceId) > 0 ? RequestPacer::Lane::Tap : RequestPacer::Lane::Background;
  }

 private:
  std::set<std::string> pending_;
};

}  // namespace havrelo

#pragma once
// The floor that a scan, its post-scan processing or a load works on. A new scan or load makes a
// new session; nothing changes one once it is made, so every part that finishes the work names
// the floor the work began on.

#include <string>
#include <utility>

namespace havrelo {

class ScanSession {
 public:
  ScanSession() = default;  // no floor yet
  explicit ScanSession(std::string floorGuid) : floorGuid_(std::move(floorGuid)) {}

  const std::string& floorGuid() const { return floorGuid_; }

 private:
  std::string floorGuid_;
};

}  // namespace havrelo

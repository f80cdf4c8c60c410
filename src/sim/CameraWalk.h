#pragma once
// The device's path through a home. Automatic mode: a deterministic tour planned on the floor
// found in the home's geometry (FloorPlan), the same for generated homes and mesh files: it
// visits every room at eye height, and at each of the room's viewpoints (first at the centre of a
// generated room) turns the phone to what that viewpoint is the first to see, as a person scanning
// does: sector by sector round the turn, swept up and down from the floor and the skirting to the
// ceiling line where there is surface to see. It walks between viewpoints along clear paths
// through the doorways, with the head turning and nodding as a person's would. Manual mode: walk
// and look under outside control (the desktop app's keys and mouse). Not thread-safe; the device
// drives it on the frame thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Math.h"
#include "sim/FloorPlan.h"
#include "sim/Home.h"

namespace sim {

struct CameraPose {
  Vector3 position{};
  engine::Quaternion rotation = engine::quat::Identity;
};

struct CameraWalkSettings {
  float speed = 0.7f;       // metres per second while walking
  float eyeHeight = 1.45f;  // the phone, held in front of the face
  float lookAroundSeconds = 9.0f;
  uint32_t seed = 1;
};

class CameraWalk {
 public:
  CameraWalk(const Home& home, CameraWalkSettings settings);

  // Automatic tour pose at t seconds; the tour repeats after duration().
  CameraPose PoseAt(double t) const;
  double duration() const { return duration_; }

  // Manual control: the pose starts where the tour is at the moment it is switched on.
  void SetManual(bool manual, double t = 0.0);
  bool manual() const { return manual_; }
  // Moves on the floor plane relative to the current heading, metres.
  void Walk(float forward, float right);
  // Turns the head, degrees; pitch is positive looking down and kept within +-80.
  void Look(float yawDegrees, float pitchDegrees);
  CameraPose manualPose() const;

  // The floor plan the tour was planned on; null when the home has no walkable floor (the tour
  // then walks a generated home's doors, or stands in the middle of a model).
  const FloorPlan* plan() const { return plan_.get(); }

  struct Aim {
    float yaw, pitch;  // degrees; pitch positive looking down
  };
  // Where to point the phone, one aim after another, to see `sights` from `eye`, starting from
  // the current heading: every sight lies in the view of some aim (a phone held upright, its
  // view about 30 degrees across and 60 along the display), but where it is straight below.
  static std::vector<Aim> PlanLook(const Vector3& eye, const std::vector<Vector3>& sights,
                                   float yaw);

 private:
  struct Key {
    Vector3 pos;
    bool lookAround;
    // What to look at from there (the floor plan's sights of the viewpoint); none: all round.
    const std::vector<Vector3>* sights = nullptr;
  };
  static std::vector<Key> DoorGraphKeys(const Home& home, float eyeHeight);
  std::vector<Key> PlannedKeys(const Home& home, const CameraWalkSettings& settings);

  std::shared_ptr<const FloorPlan> plan_;
  struct Sample {
    Vector3 position;
    float yaw, pitch;
  };
  std::vector<Sample> samples_;  // at kRate per second
  double duration_ = 0.0;
  bool manual_ = false;
  Vector3 manualPos_{};
  float manualYaw_ = 0.0f, manualPitch_ = 0.0f;
};

}  // namespace sim

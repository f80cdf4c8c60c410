#pragma once
// The walkable floor of a home found from its geometry alone, for homes that come without a
// room layout (mesh files): free space from the ankles to above the eyes over a floor surface,
// clear of walls and furniture by a body's radius; split into rooms at doorways (narrow places
// between open areas); viewpoints that together see nearly all that can be seen from the floor
// at eye height (greedily: each next one sees the most not yet seen); and walking
// paths between any two walkable places that keep clear of the geometry.
// Immutable after Analyse; every query is thread-safe.

#include <cstdint>
#include <vector>

#include "sim/Home.h"

namespace sim {

struct FloorPlanSettings {
  float cell = 0.1f;                // grid pitch, metres
  float eyeHeight = 1.45f;          // above the floor
  float headroom = 0.25f;           // free space above the eyes
  float stepHeight = 0.1f;          // thresholds and rugs are walked over
  float bodyRadius = 0.3f;          // clearance from anything in the way
  float roomClearance = 0.6f;       // an open area (room core) is at least this far from obstacles
  float minRoomArea = 0.5f;         // square metres of core; smaller open patches join a neighbour
  float viewSpacing = 0.5f;         // lattice of the places tried as viewpoints
  float viewSampleSpacing = 0.15f;  // surface samples that the viewpoints are chosen to see
  float viewRange = 5.0f;           // the phone's depth reaches this far
  float minViewGain = 1.5f;         // square metres of surface a further viewpoint must add
  int maxViewpoints = 40;
  size_t maxCells = 4'000'000;  // larger homes are planned on a coarser grid
};

class FloorPlan {
 public:
  struct Room {
    std::vector<Vector3> viewpoints;  // on the floor; the first is the most open place (or the
                                      // first of the caller's)
    // Per viewpoint, the surface it is the first to see (sample positions): where the phone is
    // to look from there.
    std::vector<std::vector<Vector3>> sights;
    float area = 0.0f;     // walkable square metres
    Vector3 min{}, max{};  // bounds of its walkable cells, on the floor
  };
  struct Door {
    int roomA = 0, roomB = 0;
    Vector3 center{};  // on the floor, at the narrowest place between the rooms
  };

  // `firstViewpoints` (on the floor) become viewpoints of their rooms before any other.
  static FloorPlan Analyse(const Home& home, const FloorPlanSettings& settings = {},
                           const std::vector<Vector3>& firstViewpoints = {});

  bool empty() const { return rooms.empty(); }
  float floorHeight = 0.0f;
  std::vector<Room> rooms;
  std::vector<Door> doors;

  // Whether a body can stand at (x, z).
  bool Walkable(float x, float z) const;
  // Distance to the nearest obstacle (or to the end of the floor), metres; 0 off the floor.
  float Clearance(float x, float z) const;
  // The room at (x, z), -1 where nothing is walkable.
  int RoomAt(float x, float z) const;
  // Walkable places on a lattice of about `spacing` metres, on the floor.
  std::vector<Vector3> WalkablePlaces(float spacing) const;
  // A walk from one walkable place to another on the floor, preferring open space, as a few
  // straight legs: the first point is `from`, the last `to`. Empty when there is none.
  std::vector<Vector3> Path(const Vector3& from, const Vector3& to) const;
  // Nearest walkable place to p (p itself when walkable); p when nothing is walkable.
  Vector3 NearestWalkable(const Vector3& p) const;

 private:
  int CellIndex(float x, float z) const;
  Vector3 CellCentre(int index) const;
  bool SegmentWalkable(const Vector3& a, const Vector3& b) const;
  void ChooseViewpoints(const Home& home, const std::vector<Vector3>& chosen);

  FloorPlanSettings s_;
  float x0_ = 0.0f, z0_ = 0.0f;
  int nx_ = 0, nz_ = 0;
  std::vector<float> clearance_;  // per cell
  std::vector<int> room_;         // per cell, -1 where not walkable
};

}  // namespace sim

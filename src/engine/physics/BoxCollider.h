#pragma once
// A box in its node's local frame, given by centre and full size. Frame thread only.

#include "engine/physics/Collider.h"

namespace engine {

class BoxCollider : public Collider {
 public:
  BoxCollider() = default;
  BoxCollider(const Vector3& center, const Vector3& size) : center_(center), size_(size) {}

  Vector3 center() const { return center_; }
  Vector3 size() const { return size_; }
  void SetCenter(const Vector3& c);
  void SetSize(const Vector3& s);

  void AppendWorldTriangles(std::vector<Vector3>& vertices,
                            std::vector<uint32_t>& indices) const override;
  bool LocalBox(Vector3& center, Vector3& size) const override {
    center = center_;
    size = size_;
    return true;
  }

 private:
  Vector3 center_{0.0f};
  Vector3 size_{1.0f};
};

}  // namespace engine

#pragma once
// The 3D view's switch of sub-pages as another screen sees it (the floors screen opens the floors
// list and the floor details through it). Frame thread only.

namespace havrelo {

enum class Home3DViewManagerUIPage;

class SubPageSwitch {
 public:
  virtual void SetUI(Home3DViewManagerUIPage page) = 0;

 protected:
  ~SubPageSwitch() = default;
};

}  // namespace havrelo

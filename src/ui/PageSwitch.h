#pragma once
// The page switch as the screens see it: a screen opens another page through it. Frame thread
// only.

#include <string>

#include "ui/UIPage.h"

namespace havrelo {

class PageSwitch {
 public:
  virtual void SetUIPage(UIPage page, const std::string& argument = {}) = 0;

 protected:
  ~PageSwitch() = default;
};

}  // namespace havrelo

#pragma once
// The page switch as the screens see it: a screen opens another page through it, and a screen
// with pages of its own is told when one of them is shown or left. Frame thread only.

#include <string>

#include "ui/UIPage.h"

namespace havrelo {

class PageSwitch {
 public:
  virtual void SetUIPage(UIPage page, const std::string& argument = {}) = 0;

 protected:
  ~PageSwitch() = default;
};

class PageScreen {
 public:
  // One of the screen's pages is being shown.
  virtual void OnPageShown(UIPage page) = 0;
  // The switch leaves `page`, one of the screen's, for another page.
  virtual void OnPageLeft(UIPage /*page*/) {}

 protected:
  ~PageScreen() = default;
};

}  // namespace havrelo

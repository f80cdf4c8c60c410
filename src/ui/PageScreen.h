#pragma once
// A screen with pages of its own in the page switch's table: told when one of them is shown, and
// when the switch leaves it for another page. Frame thread only.

#include "ui/UIPage.h"

namespace havrelo {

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

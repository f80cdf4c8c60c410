/*
 * Keeps one process-wide theme, built with the defaults on first use.
 */
#include "engine/gui/Theme.h"

namespace engine {
namespace {

Theme& Current() {
  static Theme theme;
  return theme;
}

}  // namespace

void Theme::Set(const Theme& theme) { Current() = theme; }
const Theme& Theme::Get() { return Current(); }

}  // namespace engine

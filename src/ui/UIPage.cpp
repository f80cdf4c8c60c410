/*
 * Translates between page values and their exact names through one table indexed by the page's
 * number, so the table's order must follow the enum and a new page needs its entry at the matching
 * place.
 */
#include "ui/UIPage.h"

#include <array>

namespace havrelo {

namespace {
constexpr std::array<std::string_view, UIPageCount> kNames = {
    "Welcome",
    "HomeScan",
    "Home3DView",
    "AddDevicesManufactures",
    "AddSmartThingsDevicesManufactures",
    "PlaceDevice",
    "PlacingDevice",
    "RemoveDevice",
    "GetStarted",
    "TrimMeshCeiling",
    "AddPhilipsHueDevicesManufactures",
};
}  // namespace

std::string_view UIPageName(UIPage page) {
  const auto i = static_cast<size_t>(page);
  // A negative value casts to a huge index and so gives "Unknown" too.
  return i < kNames.size() ? kNames[i] : std::string_view("Unknown");
}

std::optional<UIPage> ParseUIPage(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<UIPage>(i);
  return std::nullopt;
}

}  // namespace havrelo

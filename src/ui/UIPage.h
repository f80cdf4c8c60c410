#pragma once
// The top-level pages of the application and their names (the names are what analytics records
// and what scripts and buttons use). The names live in the page switch's table of pages
// (UIManager.cpp).

#include <optional>
#include <string_view>

namespace havrelo {

enum class UIPage {
  Welcome = 0,
  HomeScan = 1,
  Home3DView = 2,
  AddDevicesManufactures = 3,
  AddSmartThingsDevicesManufactures = 4,
  PlaceDevice = 5,
  PlacingDevice = 6,
  RemoveDevice = 7,
  GetStarted = 8,
  TrimMeshCeiling = 9,
  AddPhilipsHueDevicesManufactures = 10,
};

inline constexpr int UIPageCount = 11;

std::string_view UIPageName(UIPage page);
// The page of that exact name; nullopt for anything else.
std::optional<UIPage> ParseUIPage(std::string_view name);

}  // namespace havrelo

#pragma once
// A table of pages indexed by their enumeration: each row has `page` (the enumeration value, equal
// to its index) and `name`. The page switch and the 3D view keep one each.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace havrelo::pagetable {

template <class Row, size_t N>
constexpr bool InEnumOrder(const std::array<Row, N>& rows) {
  for (size_t i = 0; i < N; ++i)
    if (static_cast<size_t>(rows[i].page) != i) return false;
  return true;
}

template <class Row, size_t N, class Page>
std::string_view NameOf(const std::array<Row, N>& rows, Page page) {
  const auto i = static_cast<size_t>(page);
  return i < N ? rows[i].name : std::string_view("Unknown");
}

// The page of that exact name; nullopt for anything else.
template <class Row, size_t N>
auto PageNamed(const std::array<Row, N>& rows, std::string_view name)
    -> std::optional<decltype(rows[0].page)> {
  for (const Row& row : rows)
    if (row.name == name) return row.page;
  return std::nullopt;
}

}  // namespace havrelo::pagetable

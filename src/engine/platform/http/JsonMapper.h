#pragma once
// Fills plain records from JSON text by member name. A record type T provides
//
//   void FromJson(const engine::Json& object, T& record);   // found by argument-dependent lookup
//
// built from Member<...>() calls. A member that is missing (or null) is absent, members the record
// does not name are ignored, and malformed text or a member of the wrong type throws JsonError.
// Include from .cpp files only: it brings in nlohmann/json.

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {

using Json = nlohmann::json;

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the text (empty or blank text is JSON null); throws JsonError when it is not JSON.
Json ParseJson(std::string_view text);

namespace json_detail {
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
T Convert(const Json& value, std::string_view name);

template <class T>
T ConvertRecord(const Json& value, std::string_view name) {
  if (!value.is_object()) throw JsonError("member '" + std::string(name) + "' is not an object");
  T record{};
  FromJson(value, record);
  return record;
}

template <class T>
T Convert(const Json& value, std::string_view name) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) throw JsonError("member '" + std::string(name) + "' is not a string");
    return value.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) throw JsonError("member '" + std::string(name) + "' is not a boolean");
    return value.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (!value.is_number()) throw JsonError("member '" + std::string(name) + "' is not a number");
    if (value.is_number_float()) {
      const double d = value.get<double>();
      if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) &&
            d <= static_cast<double>(std::numeric_limits<T>::max())))
        throw JsonError("member '" + std::string(name) + "' is out of range");
      return static_cast<T>(d);
    }
    if (value.is_number_unsigned()) {
      const auto u = value.get<unsigned long long>();
      if (u > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
        throw JsonError("member '" + std::string(name) + "' is out of range");
      return static_cast<T>(u);
    }
    const auto i = value.get<long long>();
    if (i < static_cast<long long>(std::numeric_limits<T>::min()) ||
        i > static_cast<long long>(std::numeric_limits<T>::max()))
      throw JsonError("member '" + std::string(name) + "' is out of range");
    return static_cast<T>(i);
  } else if constexpr (IsVector<T>::value) {
    if (!value.is_array()) throw JsonError("member '" + std::string(name) + "' is not an array");
    T out;
    out.reserve(value.size());
    for (const auto& element : value) {
      if (element.is_null()) {
        out.emplace_back();
      } else {
        out.push_back(Convert<typename T::value_type>(element, name));
      }
    }
    return out;
  } else {
    return ConvertRecord<T>(value, name);
  }
}
}  // namespace json_detail

// The member `name` of `object`, absent when missing or null.
template <class T>
std::optional<T> Member(const Json& object, std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return json_detail::Convert<T>(*it, name);
}

// The whole text as a record, or as a vector of records when T is a std::vector (a root array);
// absent when the text is JSON null. Throws JsonError.
template <class T>
std::optional<T> MapJson(std::string_view text) {
  const Json root = ParseJson(text);
  if (root.is_null()) return std::nullopt;
  return json_detail::Convert<T>(root, "(root)");
}

}  // namespace engine

#pragma once
// Raised for a stream that cannot be read (malformed, truncated, or not a graph this application
// stores) and for a graph that cannot be written.

#include <stdexcept>
#include <string>

namespace havrelo::nrbf {

class NrbfError : public std::runtime_error {
 public:
  explicit NrbfError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace havrelo::nrbf

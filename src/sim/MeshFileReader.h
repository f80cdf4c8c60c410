#pragma once
// Reads a mesh file into a home without trusting the parser: the file is parsed in a child
// process (the mesh parsers have a long record of crashes and endless loops on malformed files)
// under the limits, and the home comes back through a pipe, checked again on arrival. A crash,
// a hang past the time limit, a limit passed or a file the parser refuses all end as the same
// kind of message: "room.obj: not a mesh file this program can read: <why>".
//
// Any thread; the child is forked from the calling process, and runs only the parser.

#include <memory>
#include <string>

#include "sim/Home.h"
#include "sim/MeshFileLimits.h"
#include "sim/MeshFileOptions.h"

namespace sim {

class MeshFileReader {
 public:
  // The built home, or null with `error` set.
  static std::unique_ptr<Home> Read(const std::string& path, const MeshFileLimits& limits,
                                    std::string& error);
  // With its units and up axis brought to the home's; the limits hold for the result.
  static std::unique_ptr<Home> Read(const std::string& path, const MeshFileLimits& limits,
                                    const MeshFileOptions& options, std::string& error);
  // The limits a parsed home must keep, checked where it was parsed; "" when it keeps them.
  static std::string CheckLimits(const Home& home, const MeshFileLimits& limits);
};

}  // namespace sim

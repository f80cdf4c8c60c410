#pragma once
// Reads a mesh or point-cloud file with Assimp, around a fault of its PLY reader: after
// "end_header" it skips white space, which in a binary file eats the first bytes of the data
// whenever they happen to be 0x09..0x0D or 0x20 (a first x of 3.06 starts with 0x0A), and
// every value after them is read shifted. Such a file is read from memory with a one-byte
// element of its own ahead of the data.

#include <string>

struct aiScene;
namespace Assimp {
class Importer;
}

namespace sim {

class AssimpReader {
 public:
  // The importer's scene (owned by the importer), or null with `error` set.
  static const aiScene* Read(Assimp::Importer& importer, const std::string& path, unsigned flags,
                             std::string& error);
};

}  // namespace sim

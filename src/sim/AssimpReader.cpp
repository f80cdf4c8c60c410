#include "sim/AssimpReader.h"

#include <fstream>
#include <iterator>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

namespace sim {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The file with a pad element ahead of its binary data when that data starts with white space;
// empty when the file needs no help.
std::vector<char> PaddedBinaryPly(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  char magic[4] = {};
  if (!f.read(magic, 4) || std::string(magic, 4) != "ply\n") return {};
  f.seekg(0);
  std::vector<char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::string head(data.begin(), data.begin() + std::min<size_t>(data.size(), 65536));
  const size_t format = head.find("\nformat binary_");
  const size_t end = head.find("\nend_header");
  if (format == std::string::npos || end == std::string::npos || format > end) return {};
  size_t body = end + 11;
  if (body < data.size() && data[body] == '\r') ++body;
  if (body >= data.size() || data[body] != '\n') return {};
  ++body;
  if (body >= data.size() || !IsSpace(data[body])) return {};
  const size_t afterFormat = head.find('\n', format + 1) + 1;
  // A material element is one that Assimp reads past; it colours nothing without faces that
  // name it.
  const std::string pad = "element material 1\nproperty uchar ambient_red\n";
  std::vector<char> out;
  out.reserve(data.size() + pad.size() + 1);
  out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(afterFormat));
  out.insert(out.end(), pad.begin(), pad.end());
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(afterFormat),
             data.begin() + static_cast<std::ptrdiff_t>(body));
  out.push_back('P');
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(body), data.end());
  return out;
}

}  // namespace

const aiScene* AssimpReader::Read(Assimp::Importer& importer, const std::string& path,
                                    unsigned flags, std::string& error) {
  const std::vector<char> padded = PaddedBinaryPly(path);
  const aiScene* scene =
      padded.empty() ? importer.ReadFile(path, flags)
                     : importer.ReadFileFromMemory(padded.data(), padded.size(), flags, "ply");
  if (scene == nullptr || scene->mRootNode == nullptr) {
    error = std::string("cannot read ") + path + ": " + importer.GetErrorString();
    return nullptr;
  }
  return scene;
}

}  // namespace sim

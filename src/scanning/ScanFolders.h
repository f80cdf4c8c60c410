#pragma once
// Where the scan driver keeps its files: the floors in the data folder, the frame store and the
// record of an unfinished scan in the cache folder. Empty means the application's private data
// folder and temporary cache folder. Set before the scan driver starts; read on any thread.

#include <string>
#include <utility>

namespace havrelo {

class ScanFolders {
 public:
  void Set(std::string dataPath, std::string cachePath) {
    dataPath_ = std::move(dataPath);
    cachePath_ = std::move(cachePath);
  }
  std::string DataPath() const;
  std::string CachePath() const;

 private:
  std::string dataPath_;
  std::string cachePath_;
};

}  // namespace havrelo

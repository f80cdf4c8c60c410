/*
 * Resolves the two storage folders, asking the platform for its own path on each call while none
 * is set.
 */
#include "scanning/ScanFolders.h"

#include "engine/platform/Application.h"

namespace havrelo {

std::string ScanFolders::DataPath() const {
  return dataPath_.empty() ? engine::Application::PersistentDataPath().string() : dataPath_;
}

std::string ScanFolders::CachePath() const {
  return cachePath_.empty() ? engine::Application::TemporaryCachePath().string() : cachePath_;
}

}  // namespace havrelo

#pragma once
// Small settings under string keys: int, float and string values. Absent keys read 0, 0.0 and "".
// Every change is written at once to the store's file by an atomic replace, and the file is read
// back when a store is opened. Thread-safe.

#include <filesystem>
#include <map>
#include <string>
#include <variant>

#include "engine/core/Mutex.h"

namespace engine {

class PreferencesStore {
 public:
  explicit PreferencesStore(std::filesystem::path file);

  int GetInt(const std::string& key, int defaultValue = 0) const;
  float GetFloat(const std::string& key, float defaultValue = 0.0f) const;
  std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
  void SetInt(const std::string& key, int value);
  void SetFloat(const std::string& key, float value);
  void SetString(const std::string& key, const std::string& value);
  bool HasKey(const std::string& key) const;
  void DeleteKey(const std::string& key);
  void DeleteAll();

  const std::filesystem::path& file() const { return file_; }

 private:
  using Value = std::variant<int, float, std::string>;
  void Load();
  void SaveLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  bool SameValueLocked(const std::string& key, const Value& value) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  std::filesystem::path file_;
  mutable Mutex mutex_;
  std::map<std::string, Value> values_ ABSL_GUARDED_BY(mutex_);
};

// The process-wide store, "preferences.json" in the data folder.
class Preferences {
 public:
  static PreferencesStore& Get();
  // Re-opens the process-wide store from the current data folder (after Application::Configure).
  static void Reload();
};

}  // namespace engine

/*
 * Keeps typed settings in a map that mirrors a JSON file: the constructor fills the map from the
 * file, reads are answered from the map alone, and a change rewrites the whole file. The calls
 * that touch the map take the store's mutex and hold it through the save, so the helpers ending in
 * Locked must be entered with it held. One shared instance is built on first use or on a reload,
 * behind a mutex of its own that covers the pointer and not the settings.
 */
#include "engine/platform/PreferencesStore.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "engine/core/HostLog.h"
#include "engine/platform/Application.h"
#include "engine/platform/AtomicFileWriter.h"

namespace engine {

PreferencesStore::PreferencesStore(std::filesystem::path file) : file_(std::move(file)) { Load(); }

void PreferencesStore::Load() {
  MutexLock lock(mutex_);
  std::error_code ec;
  // With an error code passed in, a path that cannot be examined counts as absent and the store
  // starts empty.
  if (!std::filesystem::exists(file_, ec)) return;
  const absl::StatusOr<std::string> text = ReadWholeFile(file_, 16u << 20);
  if (!text.ok()) {
    HostLog::Error("Cannot read preferences: " + std::string(text.status().message()));
    return;
  }
  // at() throws on a missing member and get() on a wrong kind of value, so one malformed entry
  // lands in the handler below.
  try {
    const auto j = nlohmann::json::parse(*text);
    for (const auto& [key, entry] : j.at("values").items()) {
      // The stored tag picks the variant alternative, since a JSON number alone does not say which
      // getter should see it. An entry with another tag is skipped.
      const std::string type = entry.at("type").get<std::string>();
      if (type == "int") {
        values_[key] = entry.at("value").get<int>();
      } else if (type == "float") {
        values_[key] = entry.at("value").get<float>();
      } else if (type == "string") {
        values_[key] = entry.at("value").get<std::string>();
      }
    }
  } catch (const std::exception& e) {
    // Keep running with defaults; the broken file is replaced at the next change.
    HostLog::Error("Cannot parse preferences " + file_.string() + ": " + e.what());
    // Entries read before the exception are dropped too, so a half-loaded set is never used.
    values_.clear();
  }
}

// Storing a value a key already holds changes nothing on disk: callers that store the same state
// every second (the view camera's pose at rest) cost no file write.
bool PreferencesStore::SameValueLocked(const std::string& key, const Value& value) const {
  // Variants are equal only when they hold the same type: after SetInt("k", 1), SetFloat("k",
  // 1.0f) counts as a change and turns the entry into a float.
  const auto it = values_.find(key);
  return it != values_.end() && it->second == value;
}

void PreferencesStore::SaveLocked() const {
  // Starting from object() makes an empty store save as {} rather than null.
  nlohmann::json values = nlohmann::json::object();
  for (const auto& [key, v] : values_) {
    if (const int* i = std::get_if<int>(&v)) {
      // The tags written here must match the ones Load compares against.
      values[key] = {{"type", "int"}, {"value", *i}};
    } else if (const float* f = std::get_if<float>(&v)) {
      values[key] = {{"type", "float"}, {"value", *f}};
    } else {
      values[key] = {{"type", "string"}, {"value", std::get<std::string>(v)}};
    }
  }
  const nlohmann::json j = {{"version", 1}, {"values", values}};
  if (const absl::Status saved = WriteFileAtomically(file_, j.dump(1)); !saved.ok())
    HostLog::Error("Cannot save preferences: " + std::string(saved.message()));
}

int PreferencesStore::GetInt(const std::string& key, int defaultValue) const {
  MutexLock lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  // No conversion between types: a key holding the float 2.0 gives the caller's default here.
  const int* v = std::get_if<int>(&it->second);
  return v != nullptr ? *v : defaultValue;
}

float PreferencesStore::GetFloat(const std::string& key, float defaultValue) const {
  MutexLock lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  const float* v = std::get_if<float>(&it->second);
  return v != nullptr ? *v : defaultValue;
}

std::string PreferencesStore::GetString(const std::string& key,
                                        const std::string& defaultValue) const {
  MutexLock lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  const std::string* v = std::get_if<std::string>(&it->second);
  return v != nullptr ? *v : defaultValue;
}

void PreferencesStore::SetInt(const std::string& key, int value) {
  MutexLock lock(mutex_);
  // The comparison must come before the assignment, which would make it always true.
  if (SameValueLocked(key, Value(value))) return;
  values_[key] = value;
  SaveLocked();
}

void PreferencesStore::SetFloat(const std::string& key, float value) {
  MutexLock lock(mutex_);
  if (SameValueLocked(key, Value(value))) return;
  values_[key] = value;
  SaveLocked();
}

void PreferencesStore::SetString(const std::string& key, const std::string& value) {
  MutexLock lock(mutex_);
  if (SameValueLocked(key, Value(value))) return;
  values_[key] = value;
  SaveLocked();
}

bool PreferencesStore::HasKey(const std::string& key) const {
  MutexLock lock(mutex_);
  return values_.count(key) != 0;
}

void PreferencesStore::DeleteKey(const std::string& key) {
  MutexLock lock(mutex_);
  if (values_.erase(key) != 0) SaveLocked();
}

void PreferencesStore::DeleteAll() {
  MutexLock lock(mutex_);
  values_.clear();
  // Writes even if the map was already empty, unlike DeleteKey with an absent key.
  SaveLocked();
}

namespace {
// The process-wide store, replaced by Reload.
struct Global {
  Mutex mutex;
  std::unique_ptr<PreferencesStore> store ABSL_GUARDED_BY(mutex);
};
Global& global() {
  static Global g;
  return g;
}
}  // namespace

// The reference stays valid until the next Reload, which destroys the store it points to.
PreferencesStore& Preferences::Get() {
  Global& g = global();
  MutexLock lock(g.mutex);
  if (!g.store) {
    g.store =
        std::make_unique<PreferencesStore>(Application::PersistentDataPath() / "preferences.json");
  }
  return *g.store;
}

void Preferences::Reload() {
  Global& g = global();
  MutexLock lock(g.mutex);
  g.store =
      std::make_unique<PreferencesStore>(Application::PersistentDataPath() / "preferences.json");
}

}  // namespace engine

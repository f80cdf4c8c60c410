/*
 * Keeps string secrets behind one interface with two backends: a JSON file mirrored in memory, and
 * items in the desktop's secret service. CredentialStore::Get opens the default store on first
 * use, trying the service before the file, and Reload and Use replace it under the same mutex. The
 * file backend changes a copy of its map, saves that copy and only then adopts it, while the
 * service backend holds no values and asks the service on every call. GetString and the setters
 * register a value with SecretRedactor before it reaches the caller or the backend.
 */
#include "engine/platform/CredentialStore.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <sys/stat.h>

#include <libsecret/secret.h>
#include <nlohmann/json.hpp>

#include "engine/core/HostLog.h"
#include "engine/core/Mutex.h"
#include "engine/core/SecretRedactor.h"
#include "engine/platform/Application.h"
#include "engine/platform/AtomicFileWriter.h"

namespace engine {
namespace {

// Secrets as a JSON object in a file of mode 0600. Written atomically, so a crash never loses the
// previous secrets.
class FileCredentialStore final : public CredentialStore {
 public:
  explicit FileCredentialStore(std::filesystem::path file) : file_(std::move(file)) { Load(); }

  std::string GetString(const std::string& key) const override {
    MutexLock lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::string();
    SecretRedactor::Register(it->second);
    return it->second;
  }
  bool SetString(const std::string& key, const std::string& value) override {
    // This relies on the SetStrings override below. The base version is built on SetString, so
    // without the override the two would call each other without end.
    return SetStrings({{key, value}}).ok();
  }
  absl::Status SetStrings(const std::vector<std::pair<std::string, std::string>>& values) override {
    MutexLock lock(mutex_);
    // Pairs are applied in order, so for a repeated key the last one wins: {"a","1"}, {"a","2"}
    // saves "2".
    std::map<std::string, std::string> next = values_;
    for (const auto& [key, value] : values) {
      SecretRedactor::Register(value);
      next[key] = value;
    }
    if (absl::Status saved = Save(next); !saved.ok()) return saved;
    values_ = std::move(next);
    return absl::OkStatus();
  }
  void DeleteKey(const std::string& key) override {
    MutexLock lock(mutex_);
    std::map<std::string, std::string> next = values_;
    // An absent key causes no write. If the save fails, the key stays in memory as well as in the
    // file, so the two still agree.
    if (next.erase(key) != 0 && Save(next).ok()) values_ = std::move(next);
  }
  bool HasKey(const std::string& key) const override {
    MutexLock lock(mutex_);
    return values_.count(key) != 0;
  }
  std::string BackendName() const override { return "file"; }

 private:
  void Load() {
    MutexLock lock(mutex_);
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    struct stat st {};
    // The mask 077 picks the group and other bits: 0644 & 077 is 044, so the mode is reset, while
    // 0600 & 077 is 0 and the file is left alone.
    if (::stat(file_.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
      // Someone widened the permissions; narrow them again before reading.
      ::chmod(file_.c_str(), 0600);
    }
    const absl::StatusOr<std::string> text = ReadWholeFile(file_, 1u << 20);
    if (!text.ok()) {
      HostLog::Error("Cannot read the credential store: " + std::string(text.status().message()));
      return;
    }
    try {
      const auto j = nlohmann::json::parse(*text);
      // Entries that are not strings are skipped. Save writes only what is in values_, so they are
      // gone from the file after the next change.
      for (const auto& [k, v] : j.items())
        if (v.is_string()) values_[k] = v.get<std::string>();
    } catch (const std::exception& e) {
      HostLog::Error(std::string("Cannot parse the credential store: ") + e.what());
    }
  }
  // The memory copy changes only once the file holds the new values.
  absl::Status Save(const std::map<std::string, std::string>& values) const {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : values) j[k] = v;
    const absl::Status saved = WriteFileAtomically(file_, j.dump());
    if (!saved.ok())
      HostLog::Error("Cannot save the credential store: " + std::string(saved.message()));
    return saved;
  }

  std::filesystem::path file_;
  // Mutable because the const readers lock it too. Save takes no lock itself and is called with
  // this one held, which keeps the file and values_ in step between writers.
  mutable Mutex mutex_;
  std::map<std::string, std::string> values_ ABSL_GUARDED_BY(mutex_);
};

// SECRET_SCHEMA_NONE makes libsecret match on the schema name as well as the attributes, so items
// stored under one application identifier are not found under another. The entry with a null name
// ends the attribute list.
const SecretSchema* Schema() {
  // One schema per process, named after the application that runs.
  static const std::string name = Application::Identifier() + ".Credential";
  // The schema keeps only a pointer to the name's characters, so `name` has to be static too and
  // be initialized first.
  static const SecretSchema schema = {name.c_str(),
                                      SECRET_SCHEMA_NONE,
                                      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::string application) : app_(std::move(application)) {}

  std::string GetString(const std::string& key) const override {
    GError* error = nullptr;
    // A missing item gives null without an error. Both that and a failed lookup end as an empty
    // string; only the failure is logged.
    gchar* value = secret_password_lookup_sync(Schema(), nullptr, &error, "application",
                                               app_.c_str(), "key", key.c_str(), nullptr);
    std::string out;
    if (error != nullptr) {
      HostLog::Error(std::string("Secret service lookup failed: ") + error->message);
      g_error_free(error);
    }
    if (value != nullptr) {
      out = value;
      secret_password_free(value);
    }
    SecretRedactor::Register(out);
    return out;
  }
  bool SetString(const std::string& key, const std::string& value) override {
    GError* error = nullptr;
    SecretRedactor::Register(value);
    // The label is what keyring tools show to the user. Items are found by the "application" and
    // "key" attributes, so storing under the same pair replaces the earlier item.
    const std::string label = Application::Name() + " " + key;
    secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                               nullptr, &error, "application", app_.c_str(), "key", key.c_str(),
                               nullptr);
    if (error != nullptr) {
      HostLog::Error(std::string("Secret service store failed: ") + error->message);
      g_error_free(error);
      return false;
    }
    return true;
  }
  void DeleteKey(const std::string& key) override {
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "application", app_.c_str(), "key",
                               key.c_str(), nullptr);
    if (error != nullptr) g_error_free(error);
  }
  // Presence is judged by the value, so a key stored with an empty string counts as absent here,
  // unlike in the file store, which looks for the key itself.
  bool HasKey(const std::string& key) const override { return !GetString(key).empty(); }
  std::string BackendName() const override { return "secret-service"; }

 private:
  std::string app_;
};

// The process-wide store, replaced by Reload and Use.
struct Global {
  Mutex mutex;
  std::unique_ptr<CredentialStore> store ABSL_GUARDED_BY(mutex);
};
Global& global() {
  static Global g;
  return g;
}

// The service is tried only if HAVRELO_CREDENTIALS is not exactly "file" and a session bus address
// is set. When OpenSecretService returns null, control falls through to the file store.
std::unique_ptr<CredentialStore> OpenDefault() {
  const char* mode = std::getenv("HAVRELO_CREDENTIALS");
  const bool fileOnly = mode != nullptr && std::string(mode) == "file";
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!fileOnly && bus != nullptr && *bus != '\0') {
    if (auto s = CredentialStore::OpenSecretService(Application::Identifier())) return s;
  }
  return CredentialStore::OpenFile(Application::PersistentDataPath() / "credentials.json");
}

}  // namespace

absl::Status CredentialStore::SetStrings(
    const std::vector<std::pair<std::string, std::string>>& values) {
  // Holds each key's value from before this call, in the order written; nullopt marks a key that
  // did not exist and must be deleted on rollback.
  std::vector<std::pair<std::string, std::optional<std::string>>> before;
  for (const auto& [key, value] : values) {
    // The old value has to be read before SetString overwrites it.
    before.emplace_back(key, HasKey(key) ? std::optional(GetString(key)) : std::nullopt);
    if (SetString(key, value)) continue;
    std::string error = "the credential store did not take \"" + key + "\"";
    // The failed key keeps its previous value by SetString's contract, so its entry is dropped and
    // only the earlier keys are rolled back.
    before.pop_back();
    // Put back what this call already changed, newest first.
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
      // Newest first matters for repeated keys. If "a" goes from "0" to "1" to "2" and a later key
      // fails, the entries are "0" then "1"; undoing puts back "1", then "0", the original.
      const bool restored = it->second ? SetString(it->first, *it->second) : true;
      if (!it->second) DeleteKey(it->first);
      if (!restored) error += "; \"" + it->first + "\" could not be put back either";
    }
    return absl::UnavailableError(error);
  }
  return absl::OkStatus();
}

std::unique_ptr<CredentialStore> CredentialStore::OpenFile(const std::filesystem::path& file) {
  return std::make_unique<FileCredentialStore>(file);
}

std::unique_ptr<CredentialStore> CredentialStore::OpenSecretService(
    const std::string& application) {
  // Probe once: a service that does not answer (no daemon, locked keyring) means the file store.
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) {
    if (error != nullptr) g_error_free(error);
    return nullptr;
  }
  // The service object was needed only to see whether a session opens; the password calls obtain
  // the service themselves.
  g_object_unref(service);
  // Lookups work on a locked keyring but stores do not, so probe with a store.
  const std::string label = Application::Name() + " probe";
  // `error` is still null here, as GLib requires, because the failing branch above has returned.
  const gboolean stored = secret_password_store_sync(
      Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), "probe", nullptr, &error, "application",
      application.c_str(), "key", "__probe__", nullptr);
  if (error != nullptr) {
    g_error_free(error);
    return nullptr;
  }
  if (!stored) return nullptr;
  // Removes the probe item again. A failure is ignored, since the store has already shown that it
  // accepts writes.
  secret_password_clear_sync(Schema(), nullptr, nullptr, "application", application.c_str(), "key",
                             "__probe__", nullptr);
  return std::make_unique<SecretServiceStore>(application);
}

CredentialStore& CredentialStore::Get() {
  Global& g = global();
  MutexLock lock(g.mutex);
  if (!g.store) g.store = OpenDefault();
  // The reference is used after the lock is released, so callers must not keep it across Reload or
  // Use, which destroy the store it refers to.
  return *g.store;
}

void CredentialStore::Reload() {
  Global& g = global();
  MutexLock lock(g.mutex);
  g.store = OpenDefault();
}

void CredentialStore::Use(std::unique_ptr<CredentialStore> store) {
  Global& g = global();
  MutexLock lock(g.mutex);
  // Passing null leaves no store, and the next Get then opens the default one.
  g.store = std::move(store);
}

}  // namespace engine

#pragma once
// Protected storage for string secrets. Backed by the desktop's secret service (libsecret) when one
// answers, otherwise by a file beside the preferences that only the user may read (mode 0600).
// Secrets never go into the preferences file or the log. Thread-safe.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"

namespace engine {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::string GetString(const std::string& key) const = 0;  // "" when absent
  // False (logged) when the value could not be stored; the key then keeps its previous value.
  virtual bool SetString(const std::string& key, const std::string& value) = 0;
  // Stores all of `values` or none: on a failure the keys already written get their previous
  // values back and the error says why. (The file store writes them in one atomic replace.)
  virtual absl::Status SetStrings(const std::vector<std::pair<std::string, std::string>>& values);
  virtual void DeleteKey(const std::string& key) = 0;
  virtual bool HasKey(const std::string& key) const = 0;
  virtual std::string BackendName() const = 0;

  // A file-backed store at `file`.
  static std::unique_ptr<CredentialStore> OpenFile(const std::filesystem::path& file);
  // libsecret when a secret service answers (nullptr otherwise).
  static std::unique_ptr<CredentialStore> OpenSecretService(const std::string& application);

  // The process-wide store: the secret service unless HAVRELO_CREDENTIALS=file, else the file
  // "credentials.json" in the data folder.
  static CredentialStore& Get();
  static void Reload();
  // Makes `store` the process-wide store until the next Reload (a store that fails, in tests).
  static void Use(std::unique_ptr<CredentialStore> store);
};

}  // namespace engine

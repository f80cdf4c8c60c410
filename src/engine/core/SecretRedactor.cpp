/*
 * Keeps one process-wide set of secret strings and replaces them in text. Register fills the set
 * and raises an atomic flag; Redact copies its input and hands it to RedactInPlace, which returns
 * without locking while the flag is down. Readers share the mutex, while changes take it
 * exclusively.
 */
#include "engine/core/SecretRedactor.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>

namespace engine {
namespace {

struct State {
  std::shared_mutex mutex;
  std::set<std::string, std::less<>> secrets;
  std::atomic<bool> any{false};
};

State& state() {
  static State* s = new State();  // never destroyed: logging may happen during exit
  return *s;
}

}  // namespace

void SecretRedactor::Register(std::string_view secret) {
  if (secret.size() < MinimumLength) return;
  State& s = state();
  {
    // Two threads may both miss here and go on to insert; the set ignores the second copy.
    std::shared_lock lock(s.mutex);
    if (s.secrets.find(secret) != s.secrets.end()) return;
  }
  std::unique_lock lock(s.mutex);
  s.secrets.emplace(secret);
  s.any.store(true, std::memory_order_release);
}

void SecretRedactor::RedactInPlace(std::string& text) {
  State& s = state();
  if (!s.any.load(std::memory_order_acquire)) return;
  std::shared_lock lock(s.mutex);
  // Longest first, so a secret that contains another is replaced whole.
  for (auto it = s.secrets.rbegin(); it != s.secrets.rend(); ++it) {
    const std::string& secret = *it;
    // The search resumes after the inserted text; otherwise a secret such as "redact" would match
    // inside "[redacted]" forever.
    for (size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + Replacement.size()))
      text.replace(at, secret.size(), Replacement);
  }
}

std::string SecretRedactor::Redact(std::string_view text) {
  std::string out(text);
  RedactInPlace(out);
  return out;
}

void SecretRedactor::Clear() {
  State& s = state();
  std::unique_lock lock(s.mutex);
  s.secrets.clear();
  s.any.store(false, std::memory_order_release);
}

}  // namespace engine

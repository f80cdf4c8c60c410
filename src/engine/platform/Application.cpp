/*
 * Serves process-wide application settings and host services from one lazily built state object. A
 * mutex guards the paths, identity, hooks, clipboard text and random generator, while the quit
 * flag and screen size are atomics read without it. Calls that reach a hook, create a folder or
 * log first copy what they need under the lock and then release it, so a hook may call back into
 * these functions.
 */
#include "engine/platform/Application.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sys/stat.h>

#include "absl/base/thread_annotations.h"
#include "engine/core/HostLog.h"
#include "engine/core/Mutex.h"

namespace engine {
namespace {

struct State {
  Mutex mutex;
  std::filesystem::path dataDir ABSL_GUARDED_BY(mutex);
  std::filesystem::path cacheDir ABSL_GUARDED_BY(mutex);
  Application::Identity identity ABSL_GUARDED_BY(mutex);
  Application::Hooks hooks ABSL_GUARDED_BY(mutex);
  std::string lastUrl ABSL_GUARDED_BY(mutex);
  std::string clipboard ABSL_GUARDED_BY(mutex);
  std::atomic<bool> quit{false};
  std::atomic<int> width{540}, height{960};
  std::mt19937 rng ABSL_GUARDED_BY(mutex){std::random_device{}()};
  // Set when the state is first touched, so TimeSinceStartup counts from that first call. The
  // steady clock keeps it unaffected by changes to the system time.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

State& state() {
  // Never destroyed, so calls made from static destructors during exit still find it alive.
  static State* s = new State();
  return *s;
}

std::filesystem::path HomeDir() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? std::filesystem::path(home)
                                          : std::filesystem::path("/tmp");
}

// The first non-empty source wins. A configured path or the application's own variable is used
// exactly as given; only the shared XDG and home locations get the folder name appended. With
// folder "application", XDG_DATA_HOME=/x gives /x/application, and with nothing set HOME=/home/u
// gives /home/u/.local/share/application.
std::filesystem::path Resolve(const std::filesystem::path& configured, const char* envName,
                              const char* xdgName, const char* xdgFallback,
                              const std::string& folder) {
  if (!configured.empty()) return configured;
  if (const char* v = std::getenv(envName); v != nullptr && *v != '\0') return v;
  if (const char* v = std::getenv(xdgName); v != nullptr && *v != '\0')
    return std::filesystem::path(v) / folder;
  return HomeDir() / xdgFallback / folder;
}

// An existing folder is not an error. The path is returned even when creation fails, so the caller
// meets the failure when it uses the folder.
std::filesystem::path Ensure(std::filesystem::path p) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  if (ec) HostLog::Error("Cannot create folder " + p.string() + ": " + ec.message());
  return p;
}

// FNV-1a over two different offsets: stable, application-specific, and not reversible to the id.
uint64_t Fnv1a(const std::string& s, uint64_t h) {
  // Unsigned, so bytes above 127 are mixed in as 128 to 255 and not sign-extended over the upper
  // bits of the hash.
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

void Application::Configure(const std::filesystem::path& dataDir,
                            const std::filesystem::path& cacheDir) {
  State& s = state();
  MutexLock lock(s.mutex);
  if (!dataDir.empty()) s.dataDir = dataDir;
  if (!cacheDir.empty()) s.cacheDir = cacheDir;
}

std::filesystem::path Application::PersistentDataPath() {
  return Ensure(PersistentDataPathUnmade());
}

std::filesystem::path Application::PersistentDataPathUnmade() {
  State& s = state();
  MutexLock lock(s.mutex);
  return Resolve(s.dataDir, "HAVRELO_DATA_DIR", "XDG_DATA_HOME", ".local/share",
                 s.identity.folderName);
}

std::filesystem::path Application::TemporaryCachePath() {
  State& s = state();
  std::filesystem::path p;
  {
    // The scope ends before Ensure, which touches the disk and may log.
    MutexLock lock(s.mutex);
    p = Resolve(s.cacheDir, "HAVRELO_CACHE_DIR", "XDG_CACHE_HOME", ".cache", s.identity.folderName);
  }
  return Ensure(p);
}

void Application::SetIdentity(Identity identity) {
  State& s = state();
  MutexLock lock(s.mutex);
  s.identity = std::move(identity);
}

Application::Identity Application::GetIdentity() {
  State& s = state();
  MutexLock lock(s.mutex);
  return s.identity;
}

std::string Application::Name() { return GetIdentity().name; }
std::string Application::Version() { return GetIdentity().version; }
std::string Application::Identifier() { return GetIdentity().identifier; }

std::string Application::DeviceUniqueIdentifier() {
  std::ifstream in("/etc/machine-id");
  std::string id;
  if (!(in >> id) || id.empty()) return "n/a";
  // The identifier is part of the hashed text, so the result changes with SetIdentity; set the
  // identity before storing or comparing this value.
  const std::string salted = Identifier() + ":" + id;
  char buf[40];
  // Two zero-padded 64-bit halves give 32 hex digits, which with the terminator fit the 40-byte
  // buffer.
  std::snprintf(buf, sizeof buf, "%016llx%016llx",
                static_cast<unsigned long long>(Fnv1a(salted, 14695981039346656037ull)),
                static_cast<unsigned long long>(Fnv1a(salted, 0x84222325cbf29ce4ull)));
  return buf;
}

std::string Application::LocalDateTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

double Application::TimeSinceStartup() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - state().start).count();
}

int Application::RandomRange(int minInclusive, int maxExclusive) {
  // An empty or reversed range yields its lower bound and draws nothing from the generator. Past
  // this check maxExclusive - 1 cannot overflow: (0, 3) draws from 0 to 2.
  if (maxExclusive <= minInclusive) return minInclusive;
  State& s = state();
  MutexLock lock(s.mutex);
  return std::uniform_int_distribution<int>(minInclusive, maxExclusive - 1)(s.rng);
}

bool Application::OpenURL(const std::string& url) {
  State& s = state();
  std::function<bool(const std::string&)> hook;
  {
    MutexLock lock(s.mutex);
    // Recorded before the hook runs, so LastOpenedURL reports the request even when no browser was
    // started.
    s.lastUrl = url;
    hook = s.hooks.openUrl;
  }
  if (hook) return hook(url);
  HostLog::Info("Open URL: " + url + " (no browser here)");
  return false;
}

std::string Application::LastOpenedURL() {
  State& s = state();
  MutexLock lock(s.mutex);
  return s.lastUrl;
}

void Application::SetClipboardText(const std::string& text) {
  State& s = state();
  std::function<void(const std::string&)> hook;
  {
    MutexLock lock(s.mutex);
    s.clipboard = text;
    hook = s.hooks.setClipboard;
  }
  if (hook) hook(text);
}

std::string Application::GetClipboardText() {
  State& s = state();
  std::function<std::string()> hook;
  {
    MutexLock lock(s.mutex);
    hook = s.hooks.getClipboard;
    // The text kept by SetClipboardText is the fallback; with a hook installed the host's
    // clipboard is the one that counts.
    if (!hook) return s.clipboard;
  }
  return hook();
}

void Application::Quit() { state().quit.store(true); }
bool Application::QuitRequested() { return state().quit.load(); }
int Application::ScreenWidth() { return state().width.load(); }
int Application::ScreenHeight() { return state().height.load(); }
void Application::SetScreenSize(int width, int height) {
  state().width.store(width);
  state().height.store(height);
}
void Application::SetSleepTimeoutNever(bool) {}

// Replaces all three hooks together; a member left empty removes the handler that was there.
void Application::SetHooks(Hooks hooks) {
  State& s = state();
  MutexLock lock(s.mutex);
  s.hooks = std::move(hooks);
}

}  // namespace engine

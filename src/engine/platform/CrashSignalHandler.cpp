/*
 * Records a fatal signal while the process is dying and turns that record into a readable stack
 * trace at a later start. InstallSignalHandlers prepares static buffers, an alternate stack and
 * the handlers, so that OnFatalSignal only has to write to a file. An uncaught exception takes the
 * same path: OnTerminate saves its text and aborts, and the SIGABRT handler writes it out.
 * ReadCrashFile parses what the handler wrote, so the section names and prefixes in the two must
 * stay in step. Only this reading side allocates memory and starts processes; it must not be
 * called from the handler.
 */
#include "engine/platform/CrashSignalHandler.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <vector>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <time.h>
#include <unistd.h>

#include "engine/platform/WriteFully.h"

namespace engine::crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
// A stack overflow leaves no room to run a handler on the thread's own stack. This one must hold
// the handler's frame array, its 4 KiB read buffer and the unwinding done by backtrace().
constexpr size_t kAltStackSize = size_t{256} * 1024;

// Everything the handler touches is set up beforehand in static storage.
char g_path[4096];
char g_header[2048];
char g_exception[2048];
// Becomes 1 with the first fatal signal and returns to 0 only through InstallSignalHandlers, so
// one installation writes at most one crash file.
std::atomic<int> g_entered{0};
std::atomic<void (*)()> g_flush{nullptr};
std::terminate_handler g_previousTerminate = nullptr;
// True while g_previous and g_previousTerminate hold the handlers to restore; a repeated install
// must not overwrite them.
bool g_installed = false;
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
void* g_altStack = nullptr;

void Put(int fd, const char* text, size_t n) { WriteFully(fd, text, n); }
void Put(int fd, const char* text) { Put(fd, text, std::strlen(text)); }

// Fills the buffer from its end, lowest digit first, as printf and allocation are ruled out in a
// signal handler. With base 16, 250 gives 'a' (250 % 16 = 10), then 'f' (15), and writes "fa". The
// do loop makes 0 write "0"; a 64-bit value needs at most 20 decimal digits, so 32 bytes suffice.
void PutNumber(int fd, uint64_t value, int base = 10) {
  char buffer[32];
  int i = sizeof buffer;
  do {
    const int digit = static_cast<int>(value % static_cast<uint64_t>(base));
    buffer[--i] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    value /= static_cast<uint64_t>(base);
  } while (value != 0 && i > 0);
  Put(fd, buffer + i, sizeof buffer - static_cast<size_t>(i));
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    case SIGTRAP:
      return "SIGTRAP";
  }
  return "signal";
}

// Writes header, "name: value" lines, backtrace, mappings and "end", in that order, then lets the
// signal kill the process. Only async-signal-safe calls belong here, plus backtrace(), which
// InstallSignalHandlers has warmed up.
void OnFatalSignal(int sig, siginfo_t* info, void*) {
  // A second fault (in here, or on another thread at once) ends the process the default way.
  if (g_entered.exchange(1) == 0) {
    const int fd = ::open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The header must end with a newline; otherwise "signal: " would not start a line and
      // ReadCrashFile would miss it.
      Put(fd, g_header);
      Put(fd, "signal: ");
      Put(fd, SignalName(sig));
      Put(fd, " (");
      PutNumber(fd, static_cast<uint64_t>(sig));
      Put(fd, ")\n");
      if (sig == SIGSEGV || sig == SIGBUS) {
        Put(fd, "address: 0x");
        PutNumber(fd, reinterpret_cast<uintptr_t>(info->si_addr), 16);
        Put(fd, "\n");
      }
      Put(fd, "thread: ");
      PutNumber(fd, static_cast<uint64_t>(::syscall(SYS_gettid)));
      Put(fd, "\n");
      timespec now{};
      ::clock_gettime(CLOCK_REALTIME, &now);
      Put(fd, "time: ");
      PutNumber(fd, static_cast<uint64_t>(now.tv_sec));
      Put(fd, "\n");
      // Set only when OnTerminate ran before this SIGABRT; for other crashes it is empty and the
      // line is left out.
      if (g_exception[0] != '\0') {
        Put(fd, "exception: ");
        Put(fd, g_exception);
        Put(fd, "\n");
      }
      Put(fd, "backtrace:\n");
      void* frames[128];
      const int n = ::backtrace(frames, 128);
      // The first two frames are this handler and the kernel's signal trampoline; the next is
      // where the thread was when the signal came.
      if (n > 2) ::backtrace_symbols_fd(frames + 2, n - 2, fd);
      // Load addresses differ from run to run, so the frames can be traced to module files later
      // only with this run's mappings.
      Put(fd, "maps:\n");
      const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
      if (maps >= 0) {
        char buffer[4096];
        ssize_t r;
        size_t total = 0;
        while ((r = ::read(maps, buffer, sizeof buffer)) > 0 && total < (size_t{1} << 20)) {
          Put(fd, buffer, static_cast<size_t>(r));
          total += static_cast<size_t>(r);
        }
        ::close(maps);
      }
      Put(fd, "end\n");
      ::fsync(fd);
      ::close(fd);
    }
    // Runs even when the crash file could not be opened, but only for the first fatal signal.
    if (auto flush = g_flush.load()) flush();
  }
  // With the default action back in place, raising the signal again ends the process with the
  // status its parent expects. The signal is blocked while its handler runs, so it takes effect
  // once this function returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

// Must fill g_exception before abort(), because the SIGABRT handler copies it to the crash file.
// Without a current exception, as when std::terminate is called directly, the text stays empty.
void OnTerminate() {
  // Not a signal context: the exception's text may be read normally.
  if (std::exception_ptr e = std::current_exception()) {
    // An exception_ptr gives no access to the object, so it is thrown again to reach what().
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      std::snprintf(g_exception, sizeof g_exception, "%s", ex.what());
    } catch (...) {
      std::snprintf(g_exception, sizeof g_exception, "an exception of unknown type");
    }
  }
  std::abort();
}

// A name that is not a mangled C++ one, such as "main", comes back unchanged. The demangler
// allocates its result with malloc, hence the free.
std::string Demangle(const std::string& name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || out == nullptr) return name;
  std::string result = out;
  std::free(out);
  return result;
}

// One executable mapping: runtime addresses from start up to but excluding end, with offset the
// position in the file at path that start corresponds to.
struct Mapping {
  uint64_t start, end, offset;
  std::string path;
};

// addr2line's function and place for each address of one module, in order.
std::vector<std::pair<std::string, std::string>> Addr2Line(const std::string& module,
                                                           const std::vector<uint64_t>& addresses) {
  // An empty result means no names are available; Symbolize then keeps what the raw frames say.
  std::vector<std::pair<std::string, std::string>> out;
  if (::access("/usr/bin/addr2line", X_OK) != 0 || ::access(module.c_str(), R_OK) != 0) return out;
  std::vector<std::string> args = {"addr2line", "-C", "-f", "-e", module};
  for (uint64_t a : addresses) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(a));
    args.emplace_back(hex);
  }
  // These pointers refer into the strings of args, which must not change until the process is
  // spawned.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return out;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/usr/bin/addr2line", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // Reading ends at end of file, which comes only because the parent's own write end was closed
  // above.
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (rc == 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 &&
         text.size() < (size_t{4} << 20))
    text.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  if (rc != 0) return out;
  int status = 0;
  // Reaps the child so that it does not stay a zombie; a wait interrupted by a signal is repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::istringstream lines(text);
  std::string function, place;
  // With -f, addr2line prints two lines per address: the function, then file and line.
  while (std::getline(lines, function) && std::getline(lines, place))
    out.emplace_back(function, place);
  // Results are matched to addresses by position alone, so a differing count makes all of them
  // unusable.
  if (out.size() != addresses.size()) out.clear();
  return out;
}

// Works in two passes: the first finds each frame's module and file address, the second runs
// addr2line once per module and puts the names back by frame index. That keeps the original frame
// order and avoids a process per frame.
std::string Symbolize(const std::vector<std::string>& frames, const std::vector<Mapping>& maps) {
  struct Frame {
    std::string raw;
    std::string module;
    uint64_t fileAddress = 0;
    std::string function, place;
  };
  std::vector<Frame> parsed;
  std::map<std::string, std::vector<size_t>> byModule;
  for (size_t i = 0; i < frames.size(); ++i) {
    Frame f{frames[i], {}, 0, {}, {}};
    const size_t open = f.raw.rfind('['), close = f.raw.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open) {
      // Frame 0 is the interrupted instruction, not a return address, so it is looked up
      // unchanged. Zero is left alone too, since subtracting would wrap.
      const uint64_t address = std::strtoull(f.raw.c_str() + open + 1, nullptr, 16);
      // A return address points after the call; step back into it for the right line.
      const uint64_t lookup = i == 0 || address == 0 ? address : address - 1;
      for (const Mapping& m : maps)
        if (lookup >= m.start && lookup < m.end && !m.path.empty() && m.path[0] == '/') {
          f.module = m.path;
          // For example, lookup 0x7f0000001234 in a mapping that starts at 0x7f0000001000 with
          // offset 0x2000 gives 0x234 + 0x2000 = 0x2234.
          f.fileAddress = lookup - m.start + m.offset;
          break;
        }
    }
    // The handler's own text: "module(symbol+0x1f) [0x...]".
    const size_t lp = f.raw.find('('), plus = f.raw.find('+', lp == std::string::npos ? 0 : lp);
    // "lib.so(_Z3foov+0x1f)" yields "_Z3foov" and so "foo()"; "lib.so(+0x1f)" has no symbol and is
    // passed over. This name stands unless addr2line finds one.
    if (lp != std::string::npos && plus != std::string::npos && plus > lp + 1)
      f.function = Demangle(f.raw.substr(lp + 1, plus - lp - 1));
    // parsed.size() is the index this frame gets from the push_back below, so the two lines must
    // keep their order.
    if (!f.module.empty()) byModule[f.module].push_back(parsed.size());
    parsed.push_back(std::move(f));
  }
  for (const auto& [module, indices] : byModule) {
    std::vector<uint64_t> addresses;
    for (size_t i : indices) addresses.push_back(parsed[i].fileAddress);
    const auto names = Addr2Line(module, addresses);
    for (size_t k = 0; k < names.size(); ++k) {
      Frame& f = parsed[indices[k]];
      if (names[k].first != "??") f.function = names[k].first;
      if (names[k].second.rfind("??", 0) != 0) f.place = names[k].second;
    }
  }
  // A sanitizer's signal wrapper may add frames above the kernel's trampoline: start below it.
  size_t first = 0;
  // If the trampoline is frame 1, first becomes 2 and the output numbers frame 2 as #0. Looking
  // only at the first six frames leaves deeper ones untouched.
  for (size_t i = 0; i < parsed.size() && i < 6; ++i)
    if (parsed[i].function == "__restore_rt") first = i + 1;
  std::ostringstream out;
  for (size_t i = first; i < parsed.size(); ++i) {
    const Frame& f = parsed[i];
    out << "#" << i - first << " ";
    if (f.function.empty() && f.module.empty()) {
      out << f.raw;
    } else {
      out << (f.function.empty() ? "??" : f.function);
      if (!f.place.empty()) out << " at " << f.place;
      if (!f.module.empty())
        out << " (" << std::filesystem::path(f.module).filename().string() << ")";
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace

// May be called again to change the path or header: the handlers saved by the first call are kept.
// The buffers are filled before the handlers go in, so a signal finds them complete.
void InstallSignalHandlers(const std::filesystem::path& pendingFile, const std::string& header) {
  std::snprintf(g_path, sizeof g_path, "%s", pendingFile.c_str());
  std::snprintf(g_header, sizeof g_header, "%s", header.c_str());
  g_exception[0] = '\0';
  g_entered.store(0);
  // backtrace() loads libgcc on first use, which allocates: do it now, not in the handler.
  void* warm[4];
  ::backtrace(warm, 4);
  // Allocated once and kept after uninstalling, so a later install reuses it. sigaltstack applies
  // to the calling thread only.
  if (g_altStack == nullptr) g_altStack = std::malloc(kAltStackSize);
  stack_t ss{};
  ss.ss_sp = g_altStack;
  ss.ss_size = kAltStackSize;
  ::sigaltstack(&ss, nullptr);
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(kSignals[i], &sa, g_installed ? nullptr : &g_previous[i]);
  }
  if (!g_installed) g_previousTerminate = std::set_terminate(OnTerminate);
  g_installed = true;
}

// Puts back the saved signal and terminate handlers; does nothing when none are installed. The
// flush hook stays set.
void UninstallSignalHandlers() {
  if (!g_installed) return;
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    ::sigaction(kSignals[i], &g_previous[i], nullptr);
  std::set_terminate(g_previousTerminate);
  g_installed = false;
}

void SetFlushHook(void (*hook)()) { g_flush.store(hook); }

// Goes through the text line by line, with the headings switching section. Unknown header lines
// are skipped, and a file cut off before "end" still yields what was read.
CrashFile ReadCrashFile(const std::string& text) {
  CrashFile file;
  std::istringstream in(text);
  std::string line;
  enum { Header, Backtrace, Maps } section = Header;
  std::vector<std::string> frames;
  std::vector<Mapping> maps;
  while (std::getline(in, line)) {
    if (line == "backtrace:") {
      section = Backtrace;
    } else if (line == "maps:") {
      section = Maps;
    } else if (line == "end") {
      break;
    } else if (section == Backtrace) {
      frames.push_back(line);
    } else if (section == Maps) {
      Mapping m{};
      char perms[8] = {};
      unsigned long long start = 0, end = 0, offset = 0;
      int consumed = 0;
      // Skipped fields and %n do not count towards the result, so 4 means start, end, permissions
      // and offset were read. consumed is where the inode ends; the path follows after padding.
      if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %*s %*s%n", &start, &end, perms, &offset,
                      &consumed) >= 4) {
        m.start = start;
        m.end = end;
        m.offset = offset;
        std::string rest = line.substr(static_cast<size_t>(consumed));
        const size_t p = rest.find_first_not_of(' ');
        m.path = p == std::string::npos ? "" : rest.substr(p);
        // Frames point into code, so only executable mappings matter.
        if (perms[2] == 'x') maps.push_back(m);
      }
    } else if (line.rfind("signal: ", 0) == 0) {
      file.signal = line.substr(8);
    } else if (line.rfind("exception: ", 0) == 0) {
      file.exception = line.substr(11);
    } else if (line.rfind("thread: ", 0) == 0) {
      file.thread = line.substr(8);
    } else if (line.rfind("time: ", 0) == 0) {
      file.unixTime = std::strtoll(line.c_str() + 6, nullptr, 10);
    }
  }
  // Must wait for the whole file, since the mappings come after the frames.
  file.stackTrace = Symbolize(frames, maps);
  return file;
}

}  // namespace engine::crash

#pragma once
// The fatal-signal side of the crash reporter: a handler that writes the crashing thread's
// backtrace and the process's mappings to a pending crash file using only async-signal-safe
// calls, and the reading of such a file at a later start, when its frames are symbolized.

#include <cstdint>
#include <filesystem>
#include <string>

namespace engine::crash {

// `header` (a few lines of text) starts the crash file. Installs handlers for SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT and SIGTRAP on an alternate stack, and a terminate handler that keeps
// the uncaught exception's text for the report.
void InstallSignalHandlers(const std::filesystem::path& pendingFile, const std::string& header);
void UninstallSignalHandlers();
void SetFlushHook(void (*hook)());

struct CrashFile {
  std::string signal;     // e.g. "SIGSEGV (11)"
  std::string exception;  // the uncaught exception's text, if one ended the run
  std::string thread;
  int64_t unixTime = 0;
  std::string stackTrace;  // one frame a line, symbolized where the binaries allow
};

// Reads a pending crash file; frames are symbolized with addr2line when it is installed.
CrashFile ReadCrashFile(const std::string& text);

}  // namespace engine::crash

#pragma once
// The log file of the run, "HavreloLog.txt" in the private data folder, and the reports made
// from it. Every host-log message, from any thread, becomes one whole entry of the file; every
// error or exception message also becomes one handled-error report with the current log
// attached. At start the previous run's log is kept as "PreviousRun_HavreloLog.txt", and crash
// reports of that run get it as their attachment. A warning or error that keeps coming is
// written (and reported) a few times a minute; the rest are counted and the count written.
//
// Lives for the whole run. As a component, Awake runs the start-up and OnEnable/OnDisable
// subscribe and unsubscribe HandleLog; Start/Enable/Disable do the same without a scene.
// HandleLog may run on any thread; the rest on the thread that owns the handler.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "absl/status/status.h"
#include "diagnostics/LogFileWriter.h"
#include "diagnostics/RepeatedMessageFilter.h"
#include "engine/core/HostLog.h"
#include "engine/scene/Component.h"

namespace havrelo {

// The exception type of reports made from log messages, used for nothing else.
class LogErrorException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FileLogHandler : public engine::Component {
 public:
  static constexpr std::string_view FileName = "HavreloLog.txt";
  static constexpr std::string_view PreviousRunFileName = "PreviousRun_HavreloLog.txt";
  static constexpr std::string_view AttachmentFileName = "HavreloLog.txt";

  FileLogHandler() = default;
  ~FileLogHandler() override;

  // As the frame loop reports what escapes a component.
  void Awake() override {
    if (const absl::Status started = Start(); !started.ok())
      engine::HostLog::Exception(std::string(started.message()));
  }
  void OnEnable() override { Enable(); }
  void OnDisable() override { Disable(); }

  // The start-up sequence in `dataPath` (default: the application's private data folder).
  // An error, and no log file, when it cannot be created.
  absl::Status Start(const std::filesystem::path& dataPath = {},
                     LogFileWriter::Limits limits = LogFileWriter::Limits());
  // A command's start in `dataPath`: its entries are appended to the log file after a line
  // naming `command`, beside whatever a running app writes there; the previous run's copy and
  // the crash reports' attachments stay the app's. An error when the log file cannot be opened.
  absl::Status StartForCommand(const std::filesystem::path& dataPath, const std::string& command,
                               LogFileWriter::Limits limits = LogFileWriter::Limits());
  void Enable();
  void Disable();

  void HandleLog(const std::string& condition, const std::string& stackTrace, engine::LogType type);
  void CrashReporterSetup(const std::string& logSavePath);
  // Sends one handled-error report with the current log attached; nothing when there is no log
  // file.
  void SendLogsAsException(const std::exception& exception);
  // The user-initiated report, for a control to call.
  void SendLogsAsException();

  // Everything logged so far is in the file.
  void Flush() { writer_.Flush(); }
  const std::string& LogSavePath() const { return logSavePath_; }
  uint64_t FailedWrites() const { return writer_.failedWrites(); }

  // The entry text for one message, as it stands in the file (line feed included).
  static std::string FormatEntry(std::string_view dateTime, std::string_view kind,
                                 std::string_view condition, std::string_view stackTrace);
  // The local date and time as entries show it, "yyyy-MM-dd HH:mm:ss".
  static std::string NowText();

 private:
  // What the host-log callback reaches; cleared (under its lock) before the handler goes, since
  // a message in flight on another thread may still arrive after unsubscribing.
  struct Target;
  std::string logSavePath_;
  void WriteHeld(const std::vector<RepeatedMessageFilter::Held>& held);
  LogFileWriter writer_;
  RepeatedMessageFilter repeats_;
  std::shared_ptr<Target> target_;
  int subscription_ = 0;
};

}  // namespace havrelo

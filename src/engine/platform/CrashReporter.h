#pragma once
// Local crash and error reports, and the store of analytics events.
//
// Reports are folders in a reports folder of the data folder: "<id>/report.json" and
// "<id>/attachments/<file name>". Handled errors are written at once; a crash (a fatal signal, or
// an exception nothing caught) is written by an async-signal-safe handler as a raw pending file
// with the crashing thread's backtrace, and becomes a report at the next start, once reporting of
// unhandled exceptions is enabled: its frames are symbolized then and the attachments provider
// adds its attachments (the previous run's log). Analytics events are appended to "events.jsonl"
// in the same folder.
//
// Optionally, reports not yet sent are posted as JSON to a configured HTTP endpoint (https, or
// http to the loopback address only), from a thread of the reporter; off unless an endpoint is
// set. Every text written or sent passes through SecretRedactor.
// Thread-safe: handled errors may be tracked from any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct ErrorAttachment {
  std::string fileName;
  std::string text;
};

struct ReportedError {
  std::string type;  // the error's type name, which tells reports apart on the service
  std::string message;
  std::string stackTrace;
};

struct StoredReport {
  std::string id;
  std::string kind;  // "error" (handled) or "crash"
  std::string time;  // local date and time
  std::string errorType;
  std::string message;
  std::string stackTrace;
  std::map<std::string, std::string> properties;
  std::vector<std::string> attachments;  // file names
  bool uploaded = false;
};

struct CrashReporterOptions {
  std::filesystem::path reportsFolder;
  std::string appVersion;
  std::string appIdentifier;
  std::string deviceId;
  // Empty: reports stay local. Otherwise https://..., or http:// to 127.0.0.1, ::1 or localhost.
  std::string uploadEndpoint;
  // Identical reports (same type and message) one run stores; the rest are counted only.
  int maxIdenticalReportsPerRun = 5;
  // The newest reports kept in the folder, as long as together they take at most
  // maxStoredReportBytes (the newest one is always kept); older ones are removed first.
  int maxStoredReports = 200;
  uint64_t maxStoredReportBytes = uint64_t{256} << 20;
  // "events.jsonl" past this size becomes "events.jsonl.1" (replacing an older one).
  uint64_t maxEventsBytes = uint64_t{4} << 20;
  bool installSignalHandlers = true;
};

class CrashReporter {
 public:
  using AttachmentsProvider = std::function<std::vector<ErrorAttachment>()>;

  // Sets up the store, installs the fatal-signal handlers and the analytics recorder. Call once,
  // early, on the main thread.
  static bool Start(const CrashReporterOptions& options);
  // Removes the handlers and the recorder and ends the upload thread; for tests and exit.
  static void Stop();
  static bool Started();

  // Called for a crash report about to be made; stays registered for the run.
  static void SetAttachmentsProvider(AttachmentsProvider provider);
  // Turns the pending crash files of earlier runs into reports (with the provider's attachments
  // when `attachmentsEnabled`), and from now on reports unhandled exceptions.
  static void EnableUnhandledExceptionReporting(bool attachmentsEnabled);

  static ErrorAttachment AttachmentWithText(std::string text, std::string fileName);
  // Stores a handled-error report; returns its id, or "" when it was not stored (too many
  // identical ones this run, or no store).
  static std::string TrackError(const ReportedError& error,
                                const std::map<std::string, std::string>& properties,
                                const std::vector<ErrorAttachment>& attachments);

  // Called by the fatal-signal handler after the crash file is written. Must be
  // async-signal-safe (write(2) on an open descriptor, no locks, no allocation).
  static void SetCrashFlushHook(void (*hook)());

  // Reads of a reports folder (also of one no reporter runs on, for the commands).
  static std::vector<StoredReport> List(const std::filesystem::path& reportsFolder);
  static std::optional<StoredReport> Read(const std::filesystem::path& reportsFolder,
                                          const std::string& id);
  static std::optional<std::string> ReadAttachment(const std::filesystem::path& reportsFolder,
                                                   const std::string& id,
                                                   const std::string& fileName);
  // Crash files of earlier runs not yet turned into reports.
  static int PendingCrashCount(const std::filesystem::path& reportsFolder);

  // Posts every report not yet sent to `endpoint`; returns how many were accepted, or -1 when
  // the endpoint is not allowed. Blocking.
  static int UploadPending(const std::filesystem::path& reportsFolder, const std::string& endpoint,
                           std::string* error = nullptr);
  static bool EndpointAllowed(const std::string& endpoint);

  // The folder the running reporter writes to (empty before Start).
  static std::filesystem::path ReportsFolder();
};

}  // namespace engine

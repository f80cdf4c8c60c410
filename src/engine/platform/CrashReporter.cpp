/*
 * Stores handled errors and leftover crash files as report folders, and appends analytics events
 * to a log beside them. One State, guarded by its mutex, is shared by the public calls, the event
 * recorder and the upload thread; Start has to fill it before anything is recorded. TrackError and
 * ProcessPendingCrashes both build a StoredReport, pass it to WriteReport and then let Prune trim
 * the folder. When an endpoint is set, UploadLoop sleeps until WakeUploader signals it, then sends
 * with the lock released. The functions that read a folder need no State and work without Start.
 */
#include "engine/platform/CrashReporter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "engine/core/HostLog.h"
#include "engine/core/Mutex.h"
#include "engine/core/SecretRedactor.h"
#include "engine/platform/Analytics.h"
#include "engine/platform/AtomicFileWriter.h"
#include "engine/platform/CrashSignalHandler.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kReportFile = "report.json";
constexpr const char* kAttachmentsFolder = "attachments";
constexpr const char* kEventsFile = "events.jsonl";
constexpr const char* kPendingSuffix = ".pending";
constexpr size_t kMaxAttachmentBytes = size_t{32} << 20;

// `mutex` guards the options, the flags, the provider and the counts. Callers copy what they need
// under it and do their file work after releasing it, so a slow disk does not block other threads.
struct State {
  std::mutex mutex;
  bool started = false;
  CrashReporterOptions options;
  fs::path ownPending;  // this run's crash file, written only if it crashes
  CrashReporter::AttachmentsProvider provider;
  std::map<std::string, int> identical;  // type + message -> reports this run
  Mutex eventsMutex;  // one writer of the events file at a time
  // The upload thread, woken when a report is stored.
  std::thread uploader;
  std::condition_variable wake;
  // Remembers a request made while the thread is busy uploading, when a notification alone would
  // be lost.
  bool uploadWanted = false;
  bool stopping = false;
};

// Allocated once and never freed, so code still running during exit finds it intact. Destroying it
// with a joinable `uploader` would end the process through std::terminate.
State& state() {
  static State* s = new State();
  return *s;
}

std::string LocalTime(time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

// Time, then milliseconds and a per-run counter so that ids sort in the order reports were made,
// then a random byte so that two processes never pick the same one.
// The seconds and the milliseconds come from one reading of the clock: read apart, a second
// that turns between them gives an id that sorts before those made just before it.
std::string NewId(const timespec& when) {
  std::tm tm{};
  localtime_r(&when.tv_sec, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  // Atomic because TrackError may make ids on several threads at once.
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  char tail[32];
  // With tv_nsec 7250000, counter 3 and random byte 0xa1 the tail is "-007-03a1". Milliseconds are
  // padded to three digits and the bytes to two, since ids are sorted as text.
  std::snprintf(tail, sizeof tail, "-%03ld-%02x%02x", when.tv_nsec / 1000000, counter++ & 0xff,
                rd() & 0xff);
  return std::string(stamp) + tail;
}

// An attachment's name as a plain file name inside the report.
std::string PlainName(const std::string& name) {
  // Replaces each byte outside letters, digits, dot, dash and underscore, so "../run log.txt"
  // becomes ".._run_log.txt" and holds no path separator. Names that are empty or stand for a
  // folder itself get a fixed name.
  std::string out;
  for (char c : name)
    out +=
        (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
  if (out.empty() || out == "." || out == "..") out = "attachment.txt";
  return out;
}

// Admits no dot or slash, so an id cannot point outside the reports folder. It also rejects the
// ".tmp-" folders WriteReport is still filling, which keeps them out of List and Prune. Ids from
// NewId are 24 characters with a four-digit year, well under the limit.
bool ValidId(const std::string& id) {
  return !id.empty() && id.size() < 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

// Writes the report's folder under a temporary name and renames it into place, so a reader never
// sees half a report.
bool WriteReport(const fs::path& folder, const StoredReport& report, const json& extra,
                 const std::vector<ErrorAttachment>& attachments) {
  // A sibling of the final folder, so the rename stays within one file system. If the process dies
  // midway, the next Start removes what is left by this prefix.
  const fs::path temporary = folder / (".tmp-" + report.id);
  const fs::path final = folder / report.id;
  // Not through the host log: a failing report must not make another report.
  auto failed = [&](const std::string& why) {
    std::error_code ec;
    // The error_code form does not throw, so a failed cleanup neither hides the first reason nor
    // escapes from the catch block below.
    fs::remove_all(temporary, ec);
    std::fprintf(stderr, "Crash reporter: cannot store report %s: %s\n", report.id.c_str(),
                 why.c_str());
    return false;
  };
  try {
    fs::create_directories(temporary / kAttachmentsFolder);
    // `extra` goes in first, so the report's own fields win if a key appears in both.
    json j = extra;
    j["id"] = report.id;
    j["kind"] = report.kind;
    j["time"] = report.time;
    j["errorType"] = report.errorType;
    j["message"] = report.message;
    j["stackTrace"] = report.stackTrace;
    j["properties"] = report.properties;
    j["uploaded"] = false;
    json names = json::array();
    for (const ErrorAttachment& a : attachments) {
      const std::string name = PlainName(a.fileName);
      // Over the limit the beginning is dropped and the last 32 MiB are kept, because the end of a
      // log is closest to the failure.
      std::string text = a.text.size() > kMaxAttachmentBytes
                             ? a.text.substr(a.text.size() - kMaxAttachmentBytes)
                             : a.text;
      SecretRedactor::RedactInPlace(text);
      const absl::Status written = AtomicFileWriter::WriteFile(
          temporary / kAttachmentsFolder / name,
          {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, false);
      if (!written.ok()) return failed(std::string(written.message()));
      // Records the name as stored, not as given: ReadAttachment refuses a name that PlainName
      // would change.
      names.push_back(name);
    }
    j["attachments"] = names;
    const std::string text = j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    const absl::Status written = AtomicFileWriter::WriteFile(
        temporary / kReportFile, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    if (!written.ok()) return failed(std::string(written.message()));
    // Until this rename List does not see the report, so report.json and its attachments have to
    // be complete by now.
    fs::rename(temporary, final);
    return true;
  } catch (const std::exception& e) {
    return failed(e.what());
  }
}

// A folder that cannot be opened counts as 0, and an error while walking ends the count with what
// was added so far.
uint64_t BytesIn(const fs::path& folder) {
  uint64_t bytes = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) bytes += it->file_size(ec);
  return bytes;
}

// Keeps the newest reports within both bounds: a report carries the whole log of its run, so a
// count alone lets the folder grow to gigabytes.
void Prune(const CrashReporterOptions& options) {
  const fs::path& folder = options.reportsFolder;
  std::vector<std::string> ids;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_directory(ec) && ValidId(e.path().filename().string()))
      ids.push_back(e.path().filename().string());
  std::sort(ids.begin(), ids.end(), std::greater<>());  // ids start with their time: newest first
  uint64_t bytes = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    // The sum also includes reports being removed, so once the byte limit is passed all older ones
    // go too. With a limit of 256 MiB and sizes 100, 200 and 10 the sums are 100, 300 and 310:
    // only the first stays, although the third alone would fit.
    bytes += BytesIn(folder / ids[i]);
    const bool keep = i == 0 || (static_cast<int>(i) < options.maxStoredReports &&
                                 bytes <= options.maxStoredReportBytes);
    if (!keep) fs::remove_all(folder / ids[i], ec);
  }
}

void WakeUploader() {
  State& s = state();
  {
    // Setting the flag under the lock closes the gap between the thread's check of it and its
    // going to sleep. The notification follows after the release, so the woken thread does not run
    // straight into a held mutex.
    std::lock_guard lock(s.mutex);
    s.uploadWanted = true;
  }
  s.wake.notify_one();
}

void UploadLoop() {
  State& s = state();
  std::unique_lock lock(s.mutex);
  while (!s.stopping) {
    s.wake.wait(lock, [&] { return s.uploadWanted || s.stopping; });
    if (s.stopping) break;
    // Cleared before the upload starts: a report stored meanwhile sets it again and gets another
    // pass, which it would lose if this came afterwards.
    s.uploadWanted = false;
    const fs::path folder = s.options.reportsFolder;
    const std::string endpoint = s.options.uploadEndpoint;
    // A single post may take up to 20 seconds, and TrackError needs this mutex. Folder and
    // endpoint were copied above for the same reason.
    lock.unlock();
    std::string error;
    // A negative result means nothing was tried; a set `error` with a count of 0 or more means a
    // post failed partway.
    if (CrashReporter::UploadPending(folder, endpoint, &error) < 0 || !error.empty())
      std::fprintf(stderr, "Crash reporter: upload failed: %s\n", error.c_str());
    lock.lock();
  }
}

void RecordEvent(const AnalyticsEvent& event) {
  State& s = state();
  fs::path file;
  uint64_t maxEventsBytes = 0;
  {
    std::lock_guard lock(s.mutex);
    // An event that arrives before Start or after Stop is dropped.
    if (!s.started) return;
    file = s.options.reportsFolder / kEventsFile;
    maxEventsBytes = s.options.maxEventsBytes;
  }
  json j;
  j["time"] = LocalTime(time(nullptr));
  j["name"] = SecretRedactor::Redact(event.name);
  json properties = json::object();
  for (const auto& property : event.properties) {
    json& slot = properties[property.first];
    // The variant's string case is redacted; other kinds keep their own JSON type, so a number
    // stays a number in the log.
    std::visit(
        [&slot](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>)
            slot = SecretRedactor::Redact(v);
          else
            slot = v;
        },
        property.second);
  }
  j["properties"] = properties;
  const std::string line = j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  // The size check, the rename and the append have to be one step, or two threads could both
  // rotate and the second would replace the older generation. A lock of its own keeps this file
  // work off the state mutex.
  MutexLock lock(s.eventsMutex);
  std::error_code ec;
  // The new line is counted in: with a limit of 4194304, a file of 4194200 bytes and a line of 150
  // make 4194350, so the file is rotated first. A line longer than the limit is still written,
  // into a fresh file.
  if (fs::exists(file, ec) && fs::file_size(file, ec) + line.size() > maxEventsBytes)
    fs::rename(file, file.string() + ".1", ec);  // one older generation is kept
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << line;
}

// An absent key takes its default, so a report without "uploaded" counts as not sent. A key of the
// wrong type makes value() throw, which Read turns into no report. Property values that are not
// strings are kept as their JSON text, 5 as "5".
std::optional<StoredReport> FromJson(const json& j) {
  StoredReport r;
  r.id = j.value("id", "");
  r.kind = j.value("kind", "");
  r.time = j.value("time", "");
  r.errorType = j.value("errorType", "");
  r.message = j.value("message", "");
  r.stackTrace = j.value("stackTrace", "");
  r.uploaded = j.value("uploaded", false);
  if (j.contains("properties") && j["properties"].is_object())
    for (const auto& [k, v] : j["properties"].items())
      r.properties[k] = v.is_string() ? v.get<std::string>() : v.dump();
  if (j.contains("attachments") && j["attachments"].is_array())
    for (const auto& a : j["attachments"])
      if (a.is_string()) r.attachments.push_back(a.get<std::string>());
  return r;
}

void ProcessPendingCrashes(bool withAttachments) {
  State& s = state();
  CrashReporterOptions options;
  CrashReporter::AttachmentsProvider provider;
  fs::path ownPending;
  {
    // The provider is called later from a copy, without the lock: it is the caller's code and may
    // call back into the reporter, and this mutex is not recursive.
    std::lock_guard lock(s.mutex);
    options = s.options;
    provider = s.provider;
    ownPending = s.ownPending;
  }
  std::error_code ec;
  std::vector<fs::path> pending;
  for (const auto& e : fs::directory_iterator(options.reportsFolder, ec))
    if (e.path().extension() == kPendingSuffix && e.path() != ownPending)
      pending.push_back(e.path());
  std::sort(pending.begin(), pending.end());
  for (const fs::path& file : pending) {
    const absl::StatusOr<std::string> read = ReadWholeFile(file, size_t{4} << 20);
    if (!read.ok()) {
      // A crash file that is unreadable or over 4 MiB is deleted, otherwise it would be picked up
      // again at each start.
      fs::remove(file, ec);
      continue;
    }
    const std::string& text = *read;
    const crash::CrashFile crash = crash::ReadCrashFile(text);
    const time_t when = crash.unixTime > 0 ? static_cast<time_t>(crash.unixTime) : time(nullptr);
    StoredReport report;
    // The crash file gives whole seconds, so these ids carry "000" as milliseconds. The id takes
    // the time of the crash, not of this run, and so sorts where the crash happened.
    report.id = NewId(timespec{when, 0});
    report.kind = "crash";
    report.time = LocalTime(when);
    report.errorType = crash.exception.empty() ? "Signal" : "UnhandledException";
    report.message = crash.exception.empty() ? "The app stopped on " + crash.signal
                                             : crash.exception + " (" + crash.signal + ")";
    report.stackTrace = crash.stackTrace;
    SecretRedactor::RedactInPlace(report.message);
    if (!crash.thread.empty()) report.properties["thread"] = crash.thread;
    std::vector<ErrorAttachment> attachments;
    if (withAttachments && provider) {
      try {
        // If the provider throws, the list stays empty and the crash is still reported, just
        // without attachments.
        attachments = provider();
      } catch (...) {
      }
    }
    json extra;
    extra["appVersion"] = options.appVersion;
    extra["appIdentifier"] = options.appIdentifier;
    extra["deviceId"] = options.deviceId;
    // The crash file goes only once its report is in place; after a failed write it stays and is
    // tried again later.
    if (WriteReport(options.reportsFolder, report, extra, attachments)) fs::remove(file, ec);
  }
  Prune(options);
}

}  // namespace

bool CrashReporter::Start(const CrashReporterOptions& options) {
  State& s = state();
  std::error_code ec;
  fs::create_directories(options.reportsFolder, ec);
  if (ec) {
    std::fprintf(stderr, "Crash reporter: cannot create %s: %s\n", options.reportsFolder.c_str(),
                 ec.message().c_str());
    return false;
  }
  {
    std::lock_guard lock(s.mutex);
    // A second Start without a Stop succeeds but leaves the first options in force.
    if (s.started) return true;
    s.options = options;
    // Process id and start time tell this run's file from those of earlier runs, even when an id
    // is reused. ProcessPendingCrashes skips exactly this path.
    s.ownPending = options.reportsFolder / ("crash-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(time(nullptr)) + kPendingSuffix);
    s.started = true;
    s.identical.clear();
    s.stopping = false;
  }
  for (const auto& e : fs::directory_iterator(options.reportsFolder, ec))
    if (e.path().filename().string().rfind(".tmp-", 0) == 0) fs::remove_all(e.path(), ec);
  if (options.installSignalHandlers) {
    // Put together ahead of time, because a signal handler must not allocate memory.
    const std::string header = "app: " + options.appIdentifier +
                               "\nversion: " + options.appVersion +
                               "\ndevice: " + options.deviceId + "\n";
    crash::InstallSignalHandlers(s.ownPending, header);
  }
  // Comes after `started` is set, since RecordEvent drops events until then.
  Analytics::SetRecorder(RecordEvent);
  if (!options.uploadEndpoint.empty()) {
    // A refused endpoint does not fail Start. The thread is simply not created, and other methods
    // take a joinable `uploader` as the sign that uploading is on.
    if (!EndpointAllowed(options.uploadEndpoint)) {
      std::fprintf(stderr,
                   "Crash reporter: the upload endpoint must be https (or http to the loopback "
                   "address); reports stay local\n");
    } else {
      s.uploader = std::thread(UploadLoop);
      // The first pass needs no new report: it sends what earlier runs left unsent.
      WakeUploader();
    }
  }
  return true;
}

void CrashReporter::Stop() {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (!s.started) return;
    s.started = false;
    s.stopping = true;
    s.provider = nullptr;
  }
  s.wake.notify_all();
  // Joined without the lock, because UploadLoop has to take it again to see `stopping`. An upload
  // already under way is finished first, so this can wait on the network.
  if (s.uploader.joinable()) s.uploader.join();
  crash::UninstallSignalHandlers();
  crash::SetFlushHook(nullptr);
  Analytics::SetRecorder({});
}

bool CrashReporter::Started() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.started;
}

fs::path CrashReporter::ReportsFolder() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.started ? s.options.reportsFolder : fs::path();
}

void CrashReporter::SetAttachmentsProvider(AttachmentsProvider provider) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.provider = std::move(provider);
}

void CrashReporter::EnableUnhandledExceptionReporting(bool attachmentsEnabled) {
  if (!Started()) return;
  // Runs on the caller's thread and before the wake-up below, so the new crash reports are there
  // when the uploader lists the folder.
  ProcessPendingCrashes(attachmentsEnabled);
  State& s = state();
  bool upload = false;
  {
    std::lock_guard lock(s.mutex);
    upload = s.uploader.joinable();
  }
  if (upload) WakeUploader();
}

ErrorAttachment CrashReporter::AttachmentWithText(std::string text, std::string fileName) {
  return {std::move(fileName), std::move(text)};
}

void CrashReporter::SetCrashFlushHook(void (*hook)()) { crash::SetFlushHook(hook); }

std::string CrashReporter::TrackError(const ReportedError& error,
                                      const std::map<std::string, std::string>& properties,
                                      const std::vector<ErrorAttachment>& attachments) {
  State& s = state();
  CrashReporterOptions options;
  bool upload = false;
  {
    std::lock_guard lock(s.mutex);
    if (!s.started) return {};
    // The line break keeps type "a" with message "bc" apart from type "ab" with message "c". A new
    // key starts at 0, so with a limit of 5 the sixth identical error returns "". The count rises
    // before the write, so a report that fails to be stored uses up a place too.
    int& count = s.identical[error.type + '\n' + error.message];
    if (++count > s.options.maxIdenticalReportsPerRun) return {};
    options = s.options;
    upload = s.uploader.joinable();
  }
  timespec clock{};
  clock_gettime(CLOCK_REALTIME, &clock);
  const time_t now = clock.tv_sec;
  StoredReport report;
  report.id = NewId(clock);
  report.kind = "error";
  report.time = LocalTime(now);
  report.errorType = error.type;
  report.message = SecretRedactor::Redact(error.message);
  report.stackTrace = SecretRedactor::Redact(error.stackTrace);
  for (const auto& [k, v] : properties) report.properties[k] = SecretRedactor::Redact(v);
  json extra;
  extra["appVersion"] = options.appVersion;
  extra["appIdentifier"] = options.appIdentifier;
  extra["deviceId"] = options.deviceId;
  if (!WriteReport(options.reportsFolder, report, extra, attachments)) return {};
  Prune(options);
  if (upload) WakeUploader();
  return report.id;
}

std::vector<StoredReport> CrashReporter::List(const fs::path& reportsFolder) {
  std::vector<StoredReport> out;
  std::error_code ec;
  std::vector<std::string> ids;
  for (const auto& e : fs::directory_iterator(reportsFolder, ec))
    if (e.is_directory(ec) && ValidId(e.path().filename().string()))
      ids.push_back(e.path().filename().string());
  std::sort(ids.begin(), ids.end());
  for (const std::string& id : ids)
    if (auto r = Read(reportsFolder, id)) out.push_back(std::move(*r));
  return out;
}

std::optional<StoredReport> CrashReporter::Read(const fs::path& reportsFolder,
                                                const std::string& id) {
  // The id becomes part of a path, so it is checked before the disk is touched.
  if (!ValidId(id)) return std::nullopt;
  const auto bytes = AtomicFileWriter::ReadFile(reportsFolder / id / kReportFile, 64u << 20);
  if (!bytes.ok()) return std::nullopt;
  try {
    const json j = json::parse(bytes->begin(), bytes->end());
    return FromJson(j);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> CrashReporter::ReadAttachment(const fs::path& reportsFolder,
                                                         const std::string& id,
                                                         const std::string& fileName) {
  // Accepts only names that PlainName leaves unchanged: "../x" would turn into ".._x" and is
  // refused, so the path stays inside the attachments folder.
  if (!ValidId(id) || PlainName(fileName) != fileName) return std::nullopt;
  absl::StatusOr<std::string> text =
      ReadWholeFile(reportsFolder / id / kAttachmentsFolder / fileName, kMaxAttachmentBytes + 1);
  if (!text.ok()) return std::nullopt;
  return *std::move(text);
}

// Goes by the extension alone and does not open the files; a folder that cannot be listed gives 0.
int CrashReporter::PendingCrashCount(const fs::path& reportsFolder) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(reportsFolder, ec))
    if (e.path().extension() == kPendingSuffix) ++n;
  return n;
}

}  // namespace engine

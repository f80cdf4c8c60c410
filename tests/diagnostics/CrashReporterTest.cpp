/*
 * Checks how crash and error reports are stored, completed, sent and trimmed. Real crashes happen
 * in a separate child program, started with a fresh data folder: a first run dies and leaves a
 * pending file, and a second run turns it into a listed report. The remaining tests mostly run the
 * reporter inside the test process with its signal handlers off, stop it, and then inspect the
 * reports folder. Uploads go to a small local HTTP server whose state is shared between its own
 * threads and the test.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spawn.h>

#include "common/ZipTestTools.h"
#include "engine/platform/Analytics.h"
#include "engine/platform/CrashReporter.h"

// POSIX leaves it to the program to declare this variable; no header has to provide it.
extern char** environ;

namespace engine {
namespace {

using ziptest::ReadFile;
using ziptest::TempDir;
namespace fs = std::filesystem;

// Runs the crash child; returns its wait status.
int RunChild(const fs::path& data, const char* mode, std::vector<std::string> env = {}) {
  std::vector<std::string> args = {HAVRELO_CRASH_CHILD, data.string(), mode};
  std::vector<char*> argv;
  // The pointers refer into the strings of args, so args must be complete before this loop and
  // stay unchanged until the spawn. A null pointer ends the array.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The parent's variables go after the ones passed in, so a lookup that stops at the first match
  // finds the test's value when a name occurs twice.
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  // Taken only once env has stopped growing, as growth moves the strings and would leave earlier
  // pointers dangling.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, HAVRELO_CRASH_CHILD, nullptr, nullptr, argv.data(), envp.data()) != 0)
    return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // This is the raw status, not the exit code: the W... macros take it apart, and 0 means a normal
  // exit with code 0. The -1 for a failed spawn therefore fails a check for 0.
  return status;
}

TEST(CrashReporterTest, ACrashLeavesAReportThatTheNextStartCompletesWithThePreviousLog) {
  struct Case {
    const char* mode;
    int signal;
    const char* type;
    const char* message;
    std::vector<std::string> env;
  };
  // An uncaught exception ends in std::terminate and so in SIGABRT as well. "abort" and "throw"
  // thus die by the same signal, and the report's type and message have to tell them apart.
  const std::vector<Case> cases = {
      {"abort", SIGABRT, "Signal", "SIGABRT", {}},
      {"throw", SIGABRT, "UnhandledException", "nobody catches this", {}},
      // The sanitizer's own SEGV handler would otherwise come first.
      {"segv", SIGSEGV, "Signal", "SIGSEGV", {"ASAN_OPTIONS=handle_segv=0:detect_leaks=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // A new folder for each case, so that the counts of pending and stored reports start from
    // zero.
    TempDir t;
    const int status = RunChild(t.path(), c.mode, c.env);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const fs::path reports = t.path() / "Reports";
    // The dying run leaves just a pending file; nothing is listed until a later start has
    // completed it.
    EXPECT_EQ(CrashReporter::PendingCrashCount(reports), 1);
    EXPECT_TRUE(CrashReporter::List(reports).empty());

    // The next start turns it into a report carrying the crashed run's log.
    ASSERT_EQ(RunChild(t.path(), "start"), 0);
    EXPECT_EQ(CrashReporter::PendingCrashCount(reports), 0);
    const auto list = CrashReporter::List(reports);
    ASSERT_EQ(list.size(), 1u);
    const StoredReport& r = list[0];
    EXPECT_EQ(r.kind, "crash");
    EXPECT_EQ(r.errorType, c.type);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    EXPECT_NE(r.stackTrace.find("CrashChildDeepFunction"), std::string::npos) << r.stackTrace;
    EXPECT_NE(r.stackTrace.find("main"), std::string::npos) << r.stackTrace;
    ASSERT_EQ(r.attachments, std::vector<std::string>{"HavreloLog.txt"});
    const auto log = CrashReporter::ReadAttachment(reports, r.id, "HavreloLog.txt");
    ASSERT_TRUE(log);
    EXPECT_NE(log->find(std::string("before the crash: ") + c.mode), std::string::npos);
    // The completing run logs its own "before the crash: start" line. Its absence shows that the
    // attachment is the crashed run's log and not the current one.
    EXPECT_EQ(log->find("before the crash: start"), std::string::npos);
  }
}

TEST(CrashReporterTest, AFirstStartHasNoProviderSoACrashBeforeAnyLogHasNoAttachment) {
  TempDir t;
  fs::create_directories(t.path() / "Reports");
  // Written by hand, so there is a crash to complete but no log from the run it belongs to. The
  // backtrace and maps sections are empty, and a report must still come out of it.
  ziptest::WriteFile(t.path() / "Reports" / "crash-1-1.pending",
                     "signal: SIGSEGV (11)\ntime: 1700000000\nbacktrace:\nmaps:\nend\n");
  ASSERT_EQ(RunChild(t.path(), "start"), 0);  // no log file existed before it
  const auto list = CrashReporter::List(t.path() / "Reports");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].attachments.empty());
  EXPECT_FALSE(fs::exists(t.path() / "PreviousRun_HavreloLog.txt"));
}

// A collector on 127.0.0.1 that keeps what it is sent.
class Collector {
 public:
  // Returns only when the server is running, so url() can be used at once. Binding comes before
  // the thread starts because it picks the free port that url() needs.
  Collector() {
    server_.set_tcp_nodelay(true);
    server_.Post("/reports", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on the server's threads while the test reads the bodies and switches
      // refusal on and off, so both sides take the same lock.
      std::lock_guard lock(mutex_);
      // A refused body is not kept, so bodies() holds only reports that were answered with 201.
      if (refuse_) {
        res.status = 503;
        return;
      }
      bodies_.push_back(req.body);
      res.status = 201;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Collector() {
    // Stopping must come first: the thread sits in listen_after_bind until then, and join would
    // not return.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/reports"; }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  void refuse(bool r) {
    std::lock_guard lock(mutex_);
    refuse_ = r;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> bodies_;
  bool refuse_ = false;
};

// A refused upload must leave the reports pending. The calls therefore return 0, then 2, then 0
// again, because accepted reports are marked as uploaded and not sent a second time.
TEST(CrashReporterTest, PendingReportsAreSentToTheConfiguredCollectorOnce) {
  TempDir t;
  Collector collector;
  CrashReporterOptions options;
  options.reportsFolder = t.path() / "Reports";
  options.installSignalHandlers = false;
  ASSERT_TRUE(CrashReporter::Start(options));
  CrashReporter::TrackError({"LogErrorException", "first", ""}, {{"screen", "Floors"}},
                            {CrashReporter::AttachmentWithText("log text", "HavreloLog.txt")});
  CrashReporter::TrackError({"LogErrorException", "second", ""}, {}, {});
  CrashReporter::Stop();

  collector.refuse(true);
  EXPECT_EQ(CrashReporter::UploadPending(options.reportsFolder, collector.url()), 0);
  collector.refuse(false);
  EXPECT_EQ(CrashReporter::UploadPending(options.reportsFolder, collector.url()), 2);
  EXPECT_EQ(CrashReporter::UploadPending(options.reportsFolder, collector.url()), 0);
  const auto bodies = collector.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  auto first = nlohmann::json::parse(bodies[0]);
  // The order of the two uploads is not fixed, so the bodies are swapped when "second" came first.
  if (first.value("message", "") != "first") first = nlohmann::json::parse(bodies[1]);
  EXPECT_EQ(first["message"], "first");
  EXPECT_EQ(first["properties"]["screen"], "Floors");
  EXPECT_EQ(first["attachments"][0]["fileName"], "HavreloLog.txt");
  EXPECT_EQ(first["attachments"][0]["text"], "log text");
  for (const auto& r : CrashReporter::List(options.reportsFolder)) EXPECT_TRUE(r.uploaded);

  // With an endpoint configured, the reporter sends new reports by itself.
  options.uploadEndpoint = collector.url();
  ASSERT_TRUE(CrashReporter::Start(options));
  CrashReporter::TrackError({"LogErrorException", "third", ""}, {}, {});
  // Sending happens in the background, so the loop waits for the third body, for up to 500 times
  // 10 ms or about 5 seconds.
  for (int i = 0; i < 500 && collector.bodies().size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  CrashReporter::Stop();
  EXPECT_EQ(collector.bodies().size(), 3u);
}

TEST(CrashReporterTest, OnlyHttpsOrTheLoopbackAddressMayReceiveReports) {
  for (const char* ok : {"https://reports.example.com/v1", "http://127.0.0.1:9/x",
                         "http://localhost/x", "http://[::1]:80/x"})
    EXPECT_TRUE(CrashReporter::EndpointAllowed(ok)) << ok;
  for (const char* bad : {"", "http://reports.example.com/v1", "ftp://127.0.0.1/x",
                          "http://127.0.0.1.evil.com/x", "http://user@127.0.0.1/x", "file:///tmp"})
    EXPECT_FALSE(CrashReporter::EndpointAllowed(bad)) << bad;
}

TEST(CrashReporterTest, AnalyticsEventsGoToTheStoreWhileTheReporterRuns) {
  TempDir t;
  CrashReporterOptions options;
  options.reportsFolder = t.path() / "Reports";
  options.installSignalHandlers = false;
  ASSERT_TRUE(CrashReporter::Start(options));
  Analytics::LogEvent("DevicePlaced", {{"style", int64_t{2}}, {"type", std::string("Hue")}});
  Analytics::LogEvent("Opened");
  CrashReporter::Stop();
  // Logged after the stop, so it must be missing from the file; the two events counted below are
  // the earlier ones.
  Analytics::LogEvent("AfterStop");
  const auto lines = ReadFile(options.reportsFolder / "events.jsonl");
  std::vector<nlohmann::json> events;
  size_t start = 0;
  // Takes one JSON object per line, and only lines that end in a line break.
  for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
    events.push_back(nlohmann::json::parse(lines.substr(start, end - start)));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["name"], "DevicePlaced");
  EXPECT_EQ(events[0]["properties"]["style"], 2);
  EXPECT_EQ(events[0]["properties"]["type"], "Hue");
  EXPECT_EQ(events[1]["name"], "Opened");
}

// A report carries its run's whole log: the store is bounded by bytes as well as by count, and
// the events file by its size, so long use cannot fill the disk.
TEST(CrashReporterTest, ReportsAndEventsStayWithinTheirBytesOldestFirstOut) {
  TempDir t;
  CrashReporterOptions options;
  options.reportsFolder = t.path() / "Reports";
  options.installSignalHandlers = false;
  // One MiB is 1024 KiB: three logs of 300 KiB make 900, a fourth would make 1200.
  options.maxStoredReportBytes = 1u << 20;
  options.maxEventsBytes = 4096;
  ASSERT_TRUE(CrashReporter::Start(options));
  std::vector<std::string> ids;
  // The numbered messages keep the errors distinct, so a limit on repeats of one message cannot
  // explain the missing reports.
  for (int i = 0; i < 12; ++i)
    ids.push_back(CrashReporter::TrackError({"HandledError", "error " + std::to_string(i), ""}, {},
                                            {{"log.txt", std::string(300u << 10, 'x')}}));
  for (int i = 0; i < 300; ++i) Analytics::LogEvent("Tapped", {{"n", int64_t{i}}});
  CrashReporter::Stop();
  std::vector<std::string> kept;
  for (const StoredReport& r : CrashReporter::List(options.reportsFolder)) kept.push_back(r.id);
  // The listing's order is not relied on. Sorting has to bring the ids into the order they were
  // created, which is the order ids holds.
  std::sort(kept.begin(), kept.end());
  // Three reports of 300 KiB fit in a megabyte: the newest three.
  EXPECT_EQ(kept, std::vector<std::string>(ids.end() - 3, ids.end()));
  const fs::path events = options.reportsFolder / "events.jsonl";
  EXPECT_LE(fs::file_size(events), 4096u);
  // Older events move to a second file with the suffix ".1". The limit holds for each file, so
  // together they may take up to twice that, 8192 bytes here.
  EXPECT_LE(fs::file_size(events.string() + ".1"), 4096u);
  EXPECT_GT(fs::file_size(events.string() + ".1"), 3000u);
}

}  // namespace
}  // namespace engine

/*
 * Tests the app's log file together with the crash reporter it feeds, using real files in a
 * temporary folder. A test starts a handler on the folder, enables it to receive the host log,
 * logs something, flushes, and reads the file back. Helpers split the text into entries of three
 * lines (kind, message, stack), so a torn or mixed entry fails the test. Other tests cover
 * repeated errors, secrets, the size cap, a second writer on the same file and a disk that refuses
 * to grow.
 */
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "common/ZipTestTools.h"
#include "diagnostics/FileLogHandler.h"
#include "diagnostics/Logger.h"
#include "engine/core/HostLog.h"
#include "engine/core/SecretRedactor.h"
#include "engine/core/Time.h"
#include "engine/platform/Analytics.h"
#include "engine/platform/Application.h"
#include "engine/platform/CrashReporter.h"
#include "engine/platform/CredentialStore.h"

namespace havrelo {
namespace {

using engine::CrashReporter;
using engine::HostLog;
using engine::ziptest::ReadFile;
using engine::ziptest::TempDir;
namespace fs = std::filesystem;

const std::regex kStartLine(
    "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - App version: [^ ]+ - App id: [^ ]+ "
    "=============== App Started ================");
// The kind is followed by a space at the end of the line, and regex_match needs the whole line to
// fit, so that trailing space is part of the format.
const std::regex kEntryHead(
    "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - "
    "(Error|Assert|Warning|Log|Exception) ");

// A line break at the very end adds no empty line: "a\nb\n" gives "a" and "b". Text after the last
// break is still returned, so an unfinished line is not lost.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Every entry after the start line, as (kind line, message line, stack line); fails the test on
// a line that belongs to no whole entry.
std::vector<std::array<std::string, 3>> Entries(const std::string& file) {
  // Skips the three bytes of the byte-order mark; a text shorter than that throws here.
  const auto lines = Lines(file.substr(3));
  std::vector<std::array<std::string, 3>> out;
  EXPECT_TRUE(std::regex_match(lines.at(0), kStartLine)) << lines.at(0);
  for (size_t i = 1; i + 2 < lines.size() + 1; i += 3) {
    if (i + 2 >= lines.size()) {
      ADD_FAILURE() << "a partial entry at line " << i;
      break;
    }
    EXPECT_TRUE(std::regex_match(lines[i], kEntryHead)) << "line " << i << ": " << lines[i];
    // Message and stack lines begin with a space, which sets them apart from kind lines, as those
    // begin with a digit.
    EXPECT_EQ(lines[i + 1].substr(0, 1), " ");
    EXPECT_EQ(lines[i + 2].substr(0, 1), " ");
    out.push_back({lines[i], lines[i + 1], lines[i + 2]});
  }
  return out;
}

// The temporary folder is a member, so it still exists when TearDown stops the reporter that
// writes into it.
class FileLogHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::Configure(t.path(), t.path() / "cache");
    engine::CrashReporterOptions options;
    options.reportsFolder = reports();
    options.installSignalHandlers = false;
    // A failed assertion in SetUp keeps the test body from running without a reporter.
    ASSERT_TRUE(CrashReporter::Start(options));
  }
  void TearDown() override {
    CrashReporter::Stop();
    // The redactor is shared by the whole process, so secrets from one test would otherwise change
    // the text that a later one logs.
    engine::SecretRedactor::Clear();
  }
  fs::path reports() const { return t.path() / "Reports"; }
  fs::path logFile() const { return t.path() / "HavreloLog.txt"; }

  TempDir t;
};

TEST_F(FileLogHandlerTest, TheFileStartsWithTheByteOrderMarkAndTheStartLineOnly) {
  // Listens before the handler starts, because the "Log file created" message is sent during
  // Start.
  engine::LogCapture capture;
  FileLogHandler handler;
  ASSERT_TRUE(handler.Start(t.path()).ok());
  handler.Enable();
  EXPECT_EQ(handler.LogSavePath(), logFile().string());
  Logger::Log(Logger::LogLevel::DEBUG, "after enable");
  // Flushing before the file is read keeps the check independent of when entries are actually
  // written.
  handler.Flush();
  const std::string text = ReadFile(logFile());
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  const auto lines = Lines(text.substr(3));
  EXPECT_TRUE(std::regex_match(lines[0], kStartLine)) << lines[0];
  // "Log file created" is logged before the subscription: in the host log, not in the file.
  EXPECT_TRUE(capture.Contains("Log file created: " + logFile().string()));
  EXPECT_EQ(text.find("Log file created"), std::string::npos);
  const auto entries = Entries(text);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0][1], " after enable");
  // An entry without a stack still has its third line, a single space, so entries keep their three
  // lines.
  EXPECT_EQ(entries[0][2], " ");
  // A disabled handler writes nothing more.
  handler.Disable();
  HostLog::Info("after disable");
  handler.Flush();
  EXPECT_EQ(ReadFile(logFile()).find("after disable"), std::string::npos);
}

TEST_F(FileLogHandlerTest, EntriesFromEightThreadsAreAllWholeAndInEachThreadsOrder) {
  FileLogHandler handler;
  ASSERT_TRUE(handler.Start(t.path()).ok());
  handler.Enable();
  constexpr int kThreads = 8, kEach = 400;
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n)
    threads.emplace_back([n] {
      // Every fiftieth entry is a warning, 8 per thread and 64 in total, to show below that
      // warnings create no report.
      for (int i = 0; i < kEach; ++i)
        HostLog::Write(i % 50 == 0 ? engine::LogType::Warning : engine::LogType::Log,
                       "thread " + std::to_string(n) + " message " + std::to_string(i),
                       "at Frame" + std::to_string(i) + "()");
    });
  for (auto& th : threads) th.join();
  handler.Flush();
  const auto entries = Entries(ReadFile(logFile()));
  ASSERT_EQ(entries.size(), static_cast<size_t>(kThreads * kEach));
  // Holds the number expected next from each thread. Threads may interleave freely, but within one
  // thread the numbers must run from 0 to 399 without a gap.
  std::vector<int> next(kThreads, 0);
  const std::regex message(" thread (\\d+) message (\\d+)");
  for (const auto& e : entries) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(e[1], m, message)) << e[1];
    const int n = std::stoi(m[1]), i = std::stoi(m[2]);
    EXPECT_EQ(i, next[n]++);
    // The stack carries the same number as the message, so lines of two entries joined together
    // would show up here.
    EXPECT_EQ(e[2], " at Frame" + std::to_string(i) + "()");
  }
  EXPECT_EQ(CrashReporter::List(reports()).size(), 0u);  // warnings make no report
}

TEST_F(FileLogHandlerTest, TheSecondStartKeepsTheFirstRunsLogAsThePreviousRunCopy) {
  const fs::path previous = t.path() / "PreviousRun_HavreloLog.txt";
  std::string firstRun;
  {
    // The inner scope ends this handler before the second one starts, like an app that has closed
    // between two runs.
    FileLogHandler first;
    ASSERT_TRUE(first.Start(t.path()).ok());
    first.Enable();
    HostLog::Info("said in the first run");
    first.Flush();
    firstRun = ReadFile(logFile());
  }
  EXPECT_FALSE(fs::exists(previous));
  FileLogHandler second;
  ASSERT_TRUE(second.Start(t.path()).ok());
  second.Enable();
  // The copy is made while the second handler starts and must equal the first run's file byte for
  // byte.
  EXPECT_EQ(ReadFile(previous), firstRun);
  second.Flush();
  EXPECT_EQ(ReadFile(logFile()).find("said in the first run"), std::string::npos);
}

TEST_F(FileLogHandlerTest, AnErrorMakesOneReportWithTheLogAttachedAndAWarningNone) {
  FileLogHandler handler;
  ASSERT_TRUE(handler.Start(t.path()).ok());
  handler.Enable();
  HostLog::Info("context before the failure");
  HostLog::Warning("only a warning");
  EXPECT_TRUE(CrashReporter::List(reports()).empty());
  Logger::LogError("Exception from HomeFileManager.Save: disk full");
  auto list = CrashReporter::List(reports());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].kind, "error");
  EXPECT_EQ(list[0].errorType, "LogErrorException");
  EXPECT_EQ(list[0].message, "Exception from HomeFileManager.Save: disk full");
  ASSERT_EQ(list[0].attachments, std::vector<std::string>{"HavreloLog.txt"});
  const auto attached = CrashReporter::ReadAttachment(reports(), list[0].id, "HavreloLog.txt");
  ASSERT_TRUE(attached);
  EXPECT_NE(attached->find("context before the failure"), std::string::npos);
  // The entry of the error itself is in it.
  EXPECT_NE(attached->find(" - Error \n Exception from HomeFileManager.Save: disk full\n"),
            std::string::npos);

  HostLog::Exception("std::out_of_range: vector", "at Foo()");
  handler.SendLogsAsException();
  list = CrashReporter::List(reports());
  // Three reports by now: the logged error, the logged exception and the one the user sends. A
  // logged exception gets the same type as a logged error.
  ASSERT_EQ(list.size(), 3u);
  // Collected in a set because the order of the listing is not relied on.
  std::set<std::string> types;
  for (const auto& r : list) types.insert(r.errorType + ": " + r.message);
  EXPECT_TRUE(types.contains("LogErrorException: std::out_of_range: vector"));
  EXPECT_TRUE(types.contains("Exception: User with id " +
                             engine::Application::DeviceUniqueIdentifier() +
                             " is reporting a problem."));

  // A crash loop must not fill the disk with copies of one error.
  for (int i = 0; i < 20; ++i) Logger::LogError("the same failure again");
  int same = 0;
  for (const auto& r : CrashReporter::List(reports()))
    same += r.message == "the same failure again";
  // Twenty identical errors leave five reports. The three reports from before have other messages
  // and are not counted.
  EXPECT_EQ(same, 5);
}

TEST_F(FileLogHandlerTest, AFailureThatKeepsComingIsWrittenAFewTimesAndThenCounted) {
  // With the driven clock, time moves only through Advance, so the window of the repeat limit
  // passes without real waiting.
  engine::Time::UseDrivenClock(true);
  engine::Time::Reset();
  FileLogHandler handler;
  ASSERT_TRUE(handler.Start(t.path()).ok());
  handler.Enable();
  // A service that stays away: the same error with another port and time each poll.
  for (int i = 0; i < 200; ++i) {
    HostLog::Error("Failed to connect to 127.0.0.1 port " + std::to_string(40000 + i) + " after " +
                   std::to_string(i % 17) + " ms");
    engine::Time::Advance(0.1);
  }
  handler.Flush();
  std::string log = ReadFile(logFile());
  int written = 0;
  for (const auto& e : Entries(log)) written += e[1].starts_with(" Failed to connect");
  // The 200 messages differ in their port and milliseconds alone, so being cut to five entries
  // shows that numbers are ignored when messages are compared.
  EXPECT_EQ(written, 5);
  EXPECT_LE(CrashReporter::List(reports()).size(), 5u);
  // Once its window is over, the next entry of any kind brings the count.
  engine::Time::Advance(60);
  // The numbers in the summary follow from the loop: 200 - 5 = 195 left out, 200 times 0.1 s plus
  // 60 s is 80 s, and the last message had port 40000 + 199 and 199 % 17 = 12 ms.
  HostLog::Info("later");
  handler.Flush();
  log = ReadFile(logFile());
  EXPECT_NE(log.find(" - Warning \n The same message 195 more times in 80 s, not written again: "
                     "Failed to connect to 127.0.0.1 port 40199 after 12 ms\n"),
            std::string::npos);
  // The clock is shared by the process, so later tests would stay on the driven one without this.
  engine::Time::UseDrivenClock(false);
}

TEST_F(FileLogHandlerTest, NoSecretReachesTheLogFileAReportOrAnAttachment) {
  ::setenv("HAVRELO_CREDENTIALS", "file", 1);
  // Reloading comes after the variable is set, so that the store takes the new setting into
  // account.
  engine::CredentialStore::Reload();
  const std::string token = "0f3c5d7e-secret-token-4a1b";
  const std::string hueUser = "HueUserNameNobodyMaySee1234";
  engine::CredentialStore::Get().SetString("STAccessToken", token);
  // Nothing in the logged sentence marks this name as a secret, unlike the token after "Bearer",
  // so it has to be recognised by its stored value.
  engine::CredentialStore::Get().SetString("HueHubUserName", hueUser);

  FileLogHandler handler;
  ASSERT_TRUE(handler.Start(t.path()).ok());
  handler.Enable();
  HostLog::Info("GET /devices with Authorization: Bearer " + token);
  Logger::LogError("Hue bridge refused user " + hueUser);
  engine::Analytics::LogEvent("Paired", {{"user", hueUser}});
  handler.Flush();

  std::string everything = ReadFile(logFile());
  // Walks the whole reports folder, which takes in reports, attachments and the events file.
  for (const auto& e : fs::recursive_directory_iterator(reports()))
    if (e.is_regular_file()) everything += ReadFile(e.path());
  EXPECT_EQ(everything.find(token), std::string::npos);
  EXPECT_EQ(everything.find(hueUser), std::string::npos);
  // Proves that the entry was written with the secret replaced; a dropped entry would pass the two
  // searches above as well.
  EXPECT_NE(everything.find("Bearer [redacted]"), std::string::npos);
  EXPECT_NE(ReadFile(reports() / "events.jsonl").find("\"Paired\""), std::string::npos);
}

TEST_F(FileLogHandlerTest, TheLogIsCappedKeepingItsStartAndTheNewestWholeEntries) {
  FileLogHandler handler;
  LogFileWriter::Limits limits;
  limits.maxBytes = 256 << 10;
  limits.headBytes = 16 << 10;
  ASSERT_TRUE(handler.Start(t.path(), limits).ok());
  handler.Enable();
  const std::string filler(300, 'x');
  // About 330 bytes per entry makes some 2.6 MB, roughly ten times the cap of 262144 bytes, so the
  // file has to be shortened repeatedly.
  for (int i = 0; i < 8000; ++i) HostLog::Info("entry " + std::to_string(i) + " " + filler);
  handler.Flush();
  const std::string text = ReadFile(logFile());
  EXPECT_LE(text.size(), limits.maxBytes);
  EXPECT_NE(text.find(" entry 7999 "), std::string::npos);  // and the newest
  EXPECT_NE(text.find("bytes of older entries were left out"), std::string::npos);
  // The notice about left-out bytes must itself have the form of an entry, or the parsing would
  // fail at that point. The bound below works out as 262144 / 3 / 330 = 264 entries.
  const auto entries = Entries(text);  // the start line first, then whole entries only
  // At least a third of the cap holds entries (each about 330 bytes) right after a shortening.
  EXPECT_GT(entries.size(), limits.maxBytes / 3 / 330);
  EXPECT_EQ(handler.FailedWrites(), 0u);
}

// A command writes into the log of an app that runs at the same time: both keep their entries,
// whole, also across the app's cap rewrites, and the file keeps the app's start.
TEST_F(FileLogHandlerTest, ACommandAppendsBesideARunningAppWithoutClobberingItsLog) {
  FileLogHandler app, command;
  LogFileWriter::Limits limits;
  limits.maxBytes = 256 << 10;
  limits.headBytes = 16 << 10;
  ASSERT_TRUE(app.Start(t.path(), limits).ok());
  // Entries go straight to HandleLog and neither handler is enabled. Subscribed to the same host
  // log, both would receive one another's messages.
  app.HandleLog("app before the command", "", engine::LogType::Log);
  app.Flush();
  ASSERT_TRUE(command.StartForCommand(t.path(), "havrelo floor list", limits).ok());
  const std::string filler(300, 'x');
  // Threads, as two processes would be: the command's appends race the app's rewrites.
  std::thread commandThread([&] {
    for (int i = 0; i < 2000; ++i) {
      command.HandleLog("command entry " + std::to_string(i), "", engine::LogType::Log);
      // Regular flushes spread the command's appends over the time in which the app is rewriting
      // the file.
      if (i % 20 == 0) command.Flush();
    }
  });
  for (int i = 0; i < 3000; ++i)
    app.HandleLog("app entry " + std::to_string(i) + " " + filler, "", engine::LogType::Log);
  commandThread.join();
  // Shows that the command still reaches the file under this path after the app has rewritten it.
  command.HandleLog("command after the rewrites", "", engine::LogType::Log);
  command.Flush();
  app.HandleLog("app after the command", "", engine::LogType::Log);
  app.Flush();
  const std::string text = ReadFile(logFile());
  // Searches from the end, so position 0 means that there is no second mark further on.
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF"), 0u);  // one byte-order mark, at the start
  const auto lines = Lines(text.substr(3));
  EXPECT_TRUE(std::regex_match(lines.at(0), kStartLine));
  EXPECT_EQ(lines.at(2), " app before the command");  // the app's kept start
  const std::regex commandStart(".* =============== Command Started: havrelo floor list =+");
  // The command's start line stands alone, so entries cannot be read in steps of three here; each
  // line is checked by its form instead.
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_TRUE(lines[i].rfind(" ", 0) == 0 || std::regex_match(lines[i], kEntryHead) ||
                std::regex_match(lines[i], commandStart))
        << "line " << i << " is not part of a whole entry: " << lines[i];
  EXPECT_NE(text.find(" command after the rewrites\n"), std::string::npos);
  EXPECT_NE(text.find(" app after the command\n"), std::string::npos);
  EXPECT_NE(text.find("bytes of older entries were left out"), std::string::npos);
  // The command's appends come on top of what the app keeps, so 64 KiB are allowed above the cap,
  // 327680 bytes in total.
  EXPECT_LE(text.size(), limits.maxBytes + (64u << 10));
  EXPECT_EQ(command.FailedWrites(), 0u);
  EXPECT_EQ(app.FailedWrites(), 0u);
  // The command never copies the log aside.
  EXPECT_FALSE(fs::exists(t.path() / "PreviousRun_HavreloLog.txt"));
}

TEST_F(FileLogHandlerTest, AFailingDiskNeverRaisesIntoTheHostLog) {
  FileLogHandler handler;
  ASSERT_TRUE(handler.Start(t.path()).ok());
  handler.Enable();
  // Flushed before the size is taken, so that no waiting entry is mixed up with the ones that must
  // fail.
  handler.Flush();
  // The file may not grow at all: every append fails with EFBIG.
  struct sigaction ignore {
  }, old{};
  // By default SIGXFSZ ends the process; ignored, it lets the write return an error instead.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tiny = saved;
  // Lowers the soft limit and leaves the hard one alone, so the process may raise it again without
  // special rights.
  tiny.rlim_cur = fs::file_size(logFile());
  ::setrlimit(RLIMIT_FSIZE, &tiny);
  EXPECT_NO_THROW({
    for (int i = 0; i < 50; ++i) HostLog::Info("cannot be written " + std::to_string(i));
    HostLog::Error("neither can this");
    handler.Flush();
  });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_GT(handler.FailedWrites(), 0u);
  // Once the limit is lifted, the same handler must write again without a new start.
  HostLog::Info("written again");
  handler.Flush();
  EXPECT_NE(ReadFile(logFile()).find("written again"), std::string::npos);
}

}  // namespace
}  // namespace havrelo

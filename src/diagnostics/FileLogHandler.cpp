#include "diagnostics/FileLogHandler.h"

#include <shared_mutex>
#include <system_error>

#include <time.h>

#include "diagnostics/Logger.h"
#include "engine/core/SecretRedactor.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"
#include "engine/platform/AtomicFileWriter.h"
#include "engine/platform/CrashReporter.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxAttachedLog = size_t{32} << 20;

std::optional<std::string> ReadText(const fs::path& file) {
  absl::StatusOr<std::string> text = engine::ReadWholeFile(file, kMaxAttachedLog);
  if (!text.ok()) return std::nullopt;
  return *std::move(text);
}

}  // namespace

struct FileLogHandler::Target {
  std::shared_mutex mutex;
  FileLogHandler* handler = nullptr;
};

FileLogHandler::~FileLogHandler() {
  Disable();
  WriteHeld(repeats_.TakeAll(engine::Time::Milliseconds()));
  writer_.Close();
}

std::string FileLogHandler::NowText() {
  // Formatting the time costs more than the rest of an entry: once per second per thread.
  thread_local time_t cachedSecond = -1;
  thread_local char cached[32];
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  // Compared with != rather than <, so a clock set back also renews the text; the initial -1
  // forces the first formatting on each thread.
  if (now.tv_sec != cachedSecond) {
    std::tm tm{};
    localtime_r(&now.tv_sec, &tm);
    std::strftime(cached, sizeof cached, "%Y-%m-%d %H:%M:%S", &tm);
    cachedSecond = now.tv_sec;
  }
  return cached;
}

std::string FileLogHandler::FormatEntry(std::string_view dateTime, std::string_view kind,
                                        std::string_view condition, std::string_view stackTrace) {
  std::string entry;
  // The fixed separators take 9 bytes (3 + 3 + 2 + 1), so the 10 spare bytes let the entry be
  // built in one allocation.
  entry.reserve(dateTime.size() + kind.size() + condition.size() + stackTrace.size() + 10);
  entry.append(dateTime).append(" - ").append(kind).append(" \n ");
  entry.append(condition).append("\n ").append(stackTrace).append("\n");
  return entry;
}

absl::Status FileLogHandler::Start(const fs::path& dataPath, LogFileWriter::Limits limits) {
  const fs::path folder = dataPath.empty() ? engine::Application::PersistentDataPath() : dataPath;
  logSavePath_ = (folder / FileName).string();
  CrashReporterSetup(logSavePath_);
  limits.noticeEntry = [](std::string_view text) {
    return FormatEntry(NowText(), "Warning", text, "");
  };
  const std::string firstLine = NowText() + " - App version: " + engine::Application::Version() +
                                " - App id: " + engine::Application::DeviceUniqueIdentifier() +
                                " =============== App Started ================";
  if (absl::Status created = writer_.Create(logSavePath_, firstLine, std::move(limits));
      !created.ok())
    return created;
  // Whatever is still queued goes into the file when the run dies on a signal.
  engine::CrashReporter::SetCrashFlushHook(&LogFileWriter::FlushFromSignalHandler);
  Logger::Log(Logger::LogLevel::DEBUG, "Log file created: " + logSavePath_);
  return absl::OkStatus();
}

absl::Status FileLogHandler::StartForCommand(const fs::path& dataPath, const std::string& command,
                                     LogFileWriter::Limits limits) {
  const fs::path folder = dataPath.empty() ? engine::Application::PersistentDataPath() : dataPath;
  logSavePath_ = (folder / FileName).string();
  limits.noticeEntry = [](std::string_view text) {
    return FormatEntry(NowText(), "Warning", text, "");
  };
  const std::string firstLine = NowText() + " - App version: " + engine::Application::Version() +
                                " - App id: " + engine::Application::DeviceUniqueIdentifier() +
                                " =============== Command Started: " + command +
                                " ================";
  if (absl::Status opened = writer_.OpenShared(logSavePath_, firstLine, std::move(limits));
      !opened.ok())
    return opened;
  engine::CrashReporter::SetCrashFlushHook(&LogFileWriter::FlushFromSignalHandler);
  return absl::OkStatus();
}

void FileLogHandler::CrashReporterSetup(const std::string& logSavePath) {
  const fs::path log(logSavePath);
  const fs::path previous = log.parent_path() / PreviousRunFileName;
  std::error_code ec;
  if (fs::exists(log, ec)) {
    fs::copy_file(log, previous, fs::copy_options::overwrite_existing, ec);
    if (ec) engine::HostLog::Error("Cannot keep the previous run's log: " + ec.message());
    // The file is read only when the provider is called, and the path is captured by value, so the
    // provider does not depend on this handler's lifetime.
    engine::CrashReporter::SetAttachmentsProvider([previous] {
      std::vector<engine::ErrorAttachment> attachments;
      if (auto text = ReadText(previous))
        attachments.push_back(engine::CrashReporter::AttachmentWithText(
            std::move(*text), std::string(AttachmentFileName)));
      return attachments;
    });
  }
  engine::CrashReporter::EnableUnhandledExceptionReporting(true);
}

// A second call while subscribed does nothing. The callback shares ownership of the Target, and
// its shared lock lets several threads log at once.
void FileLogHandler::Enable() {
  if (subscription_ != 0) return;
  target_ = std::make_shared<Target>();
  target_->handler = this;
  subscription_ = engine::HostLog::Subscribe([t = target_](const engine::LogMessage& m) {
    std::shared_lock lock(t->mutex);
    if (t->handler != nullptr) t->handler->HandleLog(m.condition, m.stackTrace, m.type);
  });
}

void FileLogHandler::Disable() {
  if (subscription_ == 0) return;
  engine::HostLog::Unsubscribe(subscription_);
  subscription_ = 0;
  // Waits until every HandleLog call made through the callback has returned, so Disable must not
  // be called from inside HandleLog.
  std::unique_lock lock(target_->mutex);
  target_->handler = nullptr;
}

void FileLogHandler::HandleLog(const std::string& condition, const std::string& stackTrace,
                               engine::LogType type) {
  try {
    std::vector<RepeatedMessageFilter::Held> held;
    const int64_t now = engine::Time::Milliseconds();
    bool write = true;
    // Errors make reports, so those alike but for their numbers (a port, a time) count as one;
    // warnings only when word for word the same.
    const bool error = type == engine::LogType::Error || type == engine::LogType::Exception;
    if (type == engine::LogType::Log)
      repeats_.Sweep(now, held);
    else
      write = repeats_.Admit(engine::LogTypeName(type), condition, now, held, error);
    WriteHeld(held);
    if (!write) return;
    std::string entry = FormatEntry(NowText(), engine::LogTypeName(type), condition, stackTrace);
    engine::SecretRedactor::RedactInPlace(entry);
    writer_.Append(std::move(entry));
    if (type == engine::LogType::Error || type == engine::LogType::Exception) {
      writer_.Flush();  // the report carries the entry just written
      SendLogsAsException(LogErrorException(condition));
    }
  } catch (...) {
    // Nothing may go back into the host log from here: it would call this again.
  }
}

void FileLogHandler::WriteHeld(const std::vector<RepeatedMessageFilter::Held>& held) {
  for (const auto& h : held) {
    std::string entry = FormatEntry(NowText(), "Warning", RepeatedMessageFilter::Text(h), "");
    engine::SecretRedactor::RedactInPlace(entry);
    writer_.Append(std::move(entry));
  }
}

void FileLogHandler::SendLogsAsException(const std::exception& exception) {
  std::error_code ec;
  if (logSavePath_.empty() || !fs::exists(logSavePath_, ec)) return;
  std::optional<std::string> log = ReadText(logSavePath_);
  if (!log) return;
  // The report's type name separates errors taken from log messages from those passed in directly;
  // the user's own report below goes out as "Exception".
  const bool fromLog = dynamic_cast<const LogErrorException*>(&exception) != nullptr;
  engine::ReportedError error{fromLog ? "LogErrorException" : "Exception", exception.what(), {}};
  engine::CrashReporter::TrackError(error, {},
                                    {engine::CrashReporter::AttachmentWithText(
                                        std::move(*log), std::string(AttachmentFileName))});
}

void FileLogHandler::SendLogsAsException() {
  SendLogsAsException(std::runtime_error("User with id " +
                                         engine::Application::DeviceUniqueIdentifier() +
                                         " is reporting a problem."));
}

}  // namespace havrelo

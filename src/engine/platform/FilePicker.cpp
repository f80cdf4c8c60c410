/*
 * Holds the process-wide file picker, the scripted picker for headless runs and the file copying
 * that the pickers share. Get creates the desktop picker on first use, while UseScripted,
 * ScriptPick and ScriptExportTo install the scripted one if it is not already in place. The
 * scripted picker pairs requests with answers in arrival order, copies the file at once and posts
 * the callback to the main-thread queue. Picked files go through ReadableCopy and exports through
 * CopyTo, which ReadableCopy also uses.
 */
#include "engine/platform/FilePicker.h"

#include <deque>
#include <fstream>
#include <variant>

#include "engine/core/HostLog.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Mutex.h"
#include "engine/platform/Application.h"
#include "engine/platform/AtomicFileWriter.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Answers come from script lines; requests come from the application. Whichever arrives first
// waits for the other.
class ScriptedFilePicker final : public FilePicker {
 public:
  FilePermission PickFile(PickCallback callback, const std::vector<std::string>&) override {
    MutexLock lock(mutex_);
    if (!pickAnswers_.empty()) {
      // Answer takes the path by reference, so the entry is popped only after the call.
      Answer(std::move(callback), pickAnswers_.front());
      pickAnswers_.pop_front();
    } else {
      picks_.push_back(std::move(callback));
    }
    return FilePermission::Granted;
  }

  FilePermission ExportFile(const std::string& path, ExportCallback callback) override {
    MutexLock lock(mutex_);
    if (!exportAnswers_.empty()) {
      Answer(path, std::move(callback), exportAnswers_.front());
      exportAnswers_.pop_front();
    } else {
      exports_.emplace_back(path, std::move(callback));
    }
    return FilePermission::Granted;
  }

  // A nullopt is queued like any other answer, so a cancel given early still cancels the next
  // request.
  void PickAnswer(std::optional<fs::path> path) {
    MutexLock lock(mutex_);
    if (picks_.empty()) {
      pickAnswers_.push_back(std::move(path));
      return;
    }
    // The file is copied with mutex_ held, but the callback is only posted, so it can make a new
    // request without meeting this lock.
    Answer(std::move(picks_.front()), path);
    picks_.pop_front();
  }

  void ExportAnswer(fs::path destination) {
    MutexLock lock(mutex_);
    if (exports_.empty()) {
      exportAnswers_.push_back(std::move(destination));
      return;
    }
    // Path and callback are moved out first because pop_front destroys the queue's entry.
    auto [path, callback] = std::move(exports_.front());
    exports_.pop_front();
    Answer(path, std::move(callback), destination);
  }

  int Waiting() const {
    MutexLock lock(mutex_);
    return static_cast<int>(picks_.size() + exports_.size());
  }

 private:
  static void Answer(PickCallback callback, const std::optional<fs::path>& path) {
    std::optional<std::string> copy;
    if (path) copy = ReadableCopy(*path);
    MainThreadQueue::Post([callback = std::move(callback), copy] { callback(copy); });
  }
  static void Answer(const std::string& path, ExportCallback callback, const fs::path& to) {
    const bool ok = CopyTo(path, to);
    MainThreadQueue::Post([callback = std::move(callback), ok] { callback(ok); });
  }

  mutable Mutex mutex_;
  // Of picks_ and pickAnswers_ at most one is non-empty, since an arrival is queued only when the
  // other side has nothing waiting. The same holds for the two export queues.
  std::deque<PickCallback> picks_ ABSL_GUARDED_BY(mutex_);
  std::deque<std::pair<std::string, ExportCallback>> exports_ ABSL_GUARDED_BY(mutex_);
  std::deque<std::optional<fs::path>> pickAnswers_ ABSL_GUARDED_BY(mutex_);
  std::deque<fs::path> exportAnswers_ ABSL_GUARDED_BY(mutex_);
};

struct Global {
  Mutex mutex;
  std::unique_ptr<FilePicker> picker ABSL_GUARDED_BY(mutex);
  // Does not own anything: it is null, or points to the object that `picker` holds.
  ScriptedFilePicker* scripted ABSL_GUARDED_BY(mutex) = nullptr;
};

Global& global() {
  // Never deleted, so no destructor runs at exit and late callers still find it.
  static Global* g = new Global();
  return *g;
}

ScriptedFilePicker& Scripted() {
  Global& g = global();
  MutexLock lock(g.mutex);
  if (g.scripted == nullptr) {
    auto picker = std::make_unique<ScriptedFilePicker>();
    g.scripted = picker.get();
    // Replaces and destroys any picker in use, so references obtained from Get before this must
    // not be used afterwards.
    g.picker = std::move(picker);
  }
  return *g.scripted;
}

}  // namespace

std::string_view FilePermissionName(FilePermission permission) {
  switch (permission) {
    case FilePermission::Denied:
      return "Denied";
    case FilePermission::Granted:
      return "Granted";
    case FilePermission::ShouldAsk:
      return "ShouldAsk";
    case FilePermission::NoChooser:
      return "NoChooser";
  }
  // Reached only for a value outside the enumeration, such as one cast from an integer.
  return "Denied";
}

std::string FilePicker::ConvertExtensionToFileType(std::string_view extension) {
  // One leading dot is dropped, so ".zip" and "zip" both give "application/zip". Matching is
  // case-sensitive: "ZIP" gets the general type at the end.
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension == "zip") return "application/zip";
  if (extension == "txt") return "text/plain";
  if (extension == "json") return "application/json";
  if (extension == "png") return "image/png";
  return "application/octet-stream";
}

FilePicker& FilePicker::Get() {
  Global& g = global();
  MutexLock lock(g.mutex);
  if (!g.picker) g.picker = MakeDesktopFilePicker();
  return *g.picker;
}

void FilePicker::UseScripted() { Scripted(); }

void FilePicker::Set(std::unique_ptr<FilePicker> picker) {
  Global& g = global();
  MutexLock lock(g.mutex);
  // Cleared together with the old picker, which is destroyed along with any requests still waiting
  // in it. Passing null makes the next Get create the desktop picker.
  g.scripted = nullptr;
  g.picker = std::move(picker);
}

void FilePicker::ScriptPick(std::optional<fs::path> path) {
  Scripted().PickAnswer(std::move(path));
}

void FilePicker::ScriptExportTo(fs::path destination) {
  Scripted().ExportAnswer(std::move(destination));
}

int FilePicker::ScriptWaiting() {
  Global& g = global();
  {
    // The block releases the mutex before Scripted() locks it again. Returning early also keeps a
    // mere count from installing the scripted picker.
    MutexLock lock(g.mutex);
    if (g.scripted == nullptr) return 0;
  }
  return Scripted().Waiting();
}

std::optional<std::string> FilePicker::ReadableCopy(const fs::path& source) {
  auto failed = [](const std::string& why) {
    HostLog::Error("File picker: cannot read the picked file: " + why);
    return std::nullopt;
  };
  try {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return failed(source.string() + " is not a readable file");
    const fs::path folder = Application::TemporaryCachePath() / "Picked";
    fs::create_directories(folder);
    // Only the file name is kept, so picking "/a/home.zip" and then "/b/home.zip" leaves one copy,
    // the second.
    const fs::path copy = folder / source.filename();
    // CopyTo has already logged the reason, so nothing is added here.
    if (!CopyTo(source, copy)) return std::nullopt;
    return copy.string();
  } catch (const std::exception& e) {
    return failed(e.what());
  }
}

bool FilePicker::CopyTo(const fs::path& source, const fs::path& destination) {
  auto failed = [](const std::string& why) {
    HostLog::Error("File picker: cannot copy the file: " + why);
    return false;
  };
  try {
    std::ifstream in(source, std::ios::binary);
    if (!in) return failed("cannot open " + source.string());
    // A bare file name has no parent path, and there is then no folder to create.
    if (destination.has_parent_path()) fs::create_directories(destination.parent_path());
    // The archives copied here hold the home and its credentials: the user's alone.
    absl::StatusOr<AtomicFileWriter> out = AtomicFileWriter::Open(destination);
    if (!out.ok()) return failed(std::string(out.status().message()));
    std::vector<char> buffer(1 << 20);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      // The last read is usually short and sets the stream's failure state, yet its bytes still
      // count. A file of 2.5 MiB is written as 1, 1 and 0.5 MiB; one of exactly 1 MiB needs a
      // second read that yields 0 bytes and ends the loop.
      if (in.gcount() <= 0) continue;
      if (absl::Status s = out->Write(buffer.data(), static_cast<size_t>(in.gcount())); !s.ok())
        return failed(std::string(s.message()));
    }
    // The loop ends the same way at the end of the file and on a read error; bad() tells them
    // apart, so a copy cut short by an error is not committed.
    if (in.bad()) return failed("cannot read " + source.string());
    if (absl::Status s = out->Commit(); !s.ok()) return failed(std::string(s.message()));
    return true;
  } catch (const std::exception& e) {  // the file system's own calls
    return failed(e.what());
  }
}

}  // namespace engine

// The desktop's file chooser: the XDG desktop portal's FileChooser over the session bus, or
// zenity where no portal answers. Each dialog runs on a thread of its own (a portal dialog can
// stay open for minutes); its answer goes back to the frame thread through the main-thread queue.

#include <atomic>
#include <random>
#include <sys/wait.h>
#include <thread>

#include <gio/gio.h>
#include <spawn.h>
#include <unistd.h>

#include "engine/core/HostLog.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/platform/FilePicker.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// Returns a reference that the caller must unref, or null when the session bus cannot be reached.
GDBusConnection* SessionBus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return bus;
}

// Asks the bus in two steps: whether the portal's name has an owner now, and if not, whether the
// bus could start it on demand. Both calls run on the caller's thread, so each has a limit of 2000
// ms.
bool PortalAvailable() {
  GDBusConnection* bus = SessionBus();
  if (bus == nullptr) return false;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kPortalName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, &error);
  bool has = false;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
  }
  if (error != nullptr) {
    // The portal may also start on demand; ask the bus whether it can.
    g_error_free(error);
  }
  if (!has) {
    reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                        G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000,
                                        nullptr, nullptr);
    if (reply != nullptr) {
      GVariantIter* names = nullptr;
      const char* name = nullptr;
      g_variant_get(reply, "(as)", &names);
      // "&s" lends pointers into `reply` instead of copying, so the reply may be released only
      // after the loop.
      while (g_variant_iter_next(names, "&s", &name))
        if (g_strcmp0(name, kPortalName) == 0) has = true;
      g_variant_iter_free(names);
      g_variant_unref(reply);
    }
  }
  g_object_unref(bus);
  return has;
}

// Walks PATH by hand and returns the first executable match, or an empty string. For
// "/usr/bin::/bin" the colons are at 8 and 9, so the entries are "/usr/bin", an empty one that is
// skipped, and "/bin", where no colon is left and the loop ends.
std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
    if (!dir.empty()) {
      const fs::path candidate = fs::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// Filled in by the Response handler. Only response 0 means the user chose something, so the
// starting value 2 makes a call that never got its Response count as a failure.
struct PortalAnswer {
  bool done = false;
  guint32 response = 2;
  std::string uri;
};

// Calls a FileChooser method and waits for its Response; the first chosen URI, or nothing.
std::optional<std::string> PortalChoose(const char* method, GVariantBuilder* options,
                                        const std::string& token) {
  GDBusConnection* bus = SessionBus();
  if (bus == nullptr) return std::nullopt;
  // GDBus delivers a signal to the context that was the thread's default when it was subscribed. A
  // private context, pushed before subscribing, lets this thread run the handler itself in the
  // loop below, so `answer` needs no lock.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);

  // The portal derives the request's object path from the caller's bus name and token. For ":1.42"
  // and token "havrelo7" the path ends in "/request/1_42/havrelo7".
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without the leading ':'
  for (char& c : sender)
    if (c == '.') c = '_';
  const std::string requestPath = std::string(kPortalPath) + "/request/" + sender + "/" + token;

  PortalAnswer answer;
  // Subscribing comes before the method call, because a Response sent before the subscription
  // existed would be lost and the wait below would not end.
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, kPortalName, "org.freedesktop.portal.Request", "Response", requestPath.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, gpointer data) {
        auto* a = static_cast<PortalAnswer*>(data);
        GVariant* results = nullptr;
        // "@a{sv}" hands over a reference to the dictionary, released below. "^a&s" allocates only
        // the array, while its strings belong to `results`, so the URI is copied out before the
        // unref.
        g_variant_get(parameters, "(u@a{sv})", &a->response, &results);
        const gchar** uris = nullptr;
        if (results != nullptr && g_variant_lookup(results, "uris", "^a&s", &uris)) {
          if (uris != nullptr && uris[0] != nullptr) a->uri = uris[0];
          g_free(uris);
        }
        if (results != nullptr) g_variant_unref(results);
        a->done = true;
      },
      &answer, nullptr);

  GError* error = nullptr;
  // The reply carries only the request's handle, so the 30000 ms limit covers the start of the
  // request and not the time the user spends in the dialog. Building the arguments also consumes
  // the `options` builder.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, "org.freedesktop.portal.FileChooser", method,
      g_variant_new("(ssa{sv})", "", method[0] == 'O' ? "Import a home" : "Export the home",
                    options),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
  // Once the request is accepted, each iteration blocks until an event arrives, and the loop has
  // no time limit because the dialog may stay open.
  if (reply != nullptr) {
    g_variant_unref(reply);
    while (!answer.done) g_main_context_iteration(context, TRUE);
  } else {
    HostLog::Warning(std::string("File picker: the desktop portal did not answer: ") +
                     (error != nullptr ? error->message : "no reply"));
    if (error != nullptr) g_error_free(error);
  }
  // The handler holds a pointer to the local `answer`, so the subscription must end before this
  // function returns. The context is popped on the thread that pushed it, before its last
  // reference goes.
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(bus);
  if (answer.response != 0 || answer.uri.empty()) return std::nullopt;
  gchar* file = g_filename_from_uri(answer.uri.c_str(), nullptr, nullptr);
  if (file == nullptr) return std::nullopt;
  std::string path = file;
  g_free(file);
  return path;
}

// A fresh token per dialog gives each request its own path, so dialogs open at once do not receive
// each other's answers. It may hold only characters allowed in an object path, which letters and
// digits are.
std::string NewToken() {
  std::random_device rd;
  return "havrelo" + std::to_string(rd());
}

// zenity's chosen path, or nothing when the dialog was cancelled or failed.
std::optional<std::string> ZenityChoose(const std::string& zenity,
                                        std::vector<std::string> arguments) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, and the read end is closed there
  // because only this process reads.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  // The program's path goes in as argv[0] before pointers are taken. `argv` points into these
  // strings, so `arguments` must not change again until the spawn is done.
  arguments.insert(arguments.begin(), zenity);
  argv.reserve(arguments.size() + 1);
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, zenity.c_str(), &actions, nullptr, argv.data(), environ);
  // The write end is closed here before reading starts; while this process held it open, read
  // would never report the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  if (rc == 0) {
    char buffer[4096];
    ssize_t n;
    // Reading ends at end of output, on an error, or once 65536 bytes or more have been gathered.
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 && text.size() < 65536)
      text.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (rc != 0) return std::nullopt;
  // The read end is already closed, so a child with more to write cannot block on a full pipe
  // while this waits for it.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // zenity exits with a nonzero status when the user cancels, so that case and a crash both count
  // as no choice.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

class DesktopFilePicker final : public FilePicker {
 public:
  FilePermission PickFile(PickCallback callback,
                          const std::vector<std::string>& allowedFileTypes) override {
    // The backend is chosen before the thread starts, so that NoChooser can be returned at once
    // and the callback is then never called.
    const bool portal = PortalAvailable();
    const std::string zenity = portal ? std::string() : FindProgram("zenity");
    if (!portal && zenity.empty()) {
      HostLog::Warning("File picker: no desktop portal and no zenity, so no file can be picked");
      return FilePermission::NoChooser;
    }
    // The thread is detached and may outlive the caller and this picker, so it captures copies and
    // no `this`.
    std::thread([portal, zenity, types = allowedFileTypes, callback = std::move(callback)] {
      std::optional<std::string> chosen;
      if (portal) {
        GVariantBuilder options, filters, patterns;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        // Giving the full array type lets the list be finished even when `types` is empty.
        g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
        for (const std::string& t : types)
          g_variant_builder_add(&patterns, "(us)", 1u, t.c_str());  // 1: a MIME type
        g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
        g_variant_builder_add(&filters, "(sa(us))", "Archives", &patterns);
        // The same token must go into the options and to PortalChoose, which builds the path it
        // listens on from it.
        const std::string token = NewToken();
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
        g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
        chosen = PortalChoose("OpenFile", &options, token);
      } else {
        chosen = ZenityChoose(zenity, {"--file-selection", "--title=Import a home",
                                       "--file-filter=Zip archives | *.zip"});
      }
      std::optional<std::string> copy;
      // The copy is made on this thread, so a large file does not hold up the frame thread. A
      // failed copy reaches the callback as nullopt, just like a cancelled dialog.
      if (chosen) copy = ReadableCopy(*chosen);
      MainThreadQueue::Post([callback, copy] { callback(copy); });
    }).detach();
    return FilePermission::Granted;
  }

  FilePermission ExportFile(const std::string& path, ExportCallback callback) override {
    const bool portal = PortalAvailable();
    const std::string zenity = portal ? std::string() : FindProgram("zenity");
    if (!portal && zenity.empty()) {
      HostLog::Warning("File picker: no desktop portal and no zenity, so no file can be exported");
      return FilePermission::NoChooser;
    }
    // `path` is read only after the user has chosen a destination, so the file must stay in place
    // until the callback arrives.
    std::thread([portal, zenity, path, callback = std::move(callback)] {
      const std::string name = fs::path(path).filename().string();
      std::optional<std::string> destination;
      if (portal) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        const std::string token = NewToken();
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
        g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(name.c_str()));
        destination = PortalChoose("SaveFile", &options, token);
      } else {
        destination = ZenityChoose(zenity, {"--file-selection", "--save", "--confirm-overwrite",
                                            "--title=Export the home", "--filename=" + name});
      }
      // A cancelled dialog and a failed copy both report false; CopyTo runs only when there is a
      // destination.
      const bool ok = destination && CopyTo(path, *destination);
      MainThreadQueue::Post([callback, ok] { callback(ok); });
    }).detach();
    return FilePermission::Granted;
  }
};

}  // namespace

std::unique_ptr<FilePicker> MakeDesktopFilePicker() {
  return std::make_unique<DesktopFilePicker>();
}

}  // namespace engine

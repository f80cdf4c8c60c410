/*
 * Prints the stored crash and error reports: a table of all, one in full, or the text of one
 * attachment. The subcommand callbacks run during parsing and put List's or Show's status into the
 * caller's exit code. Both find the reports through Folder, which configures the application
 * before asking for its data path, and read them with CrashReporter.
 */
#include "app/ReportsCommands.h"

#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "app/AppDiagnostics.h"
#include "engine/platform/Application.h"
#include "engine/platform/CrashReporter.h"

namespace havrelo {
namespace {

struct Arguments {
  std::string dataDir, id, attachment;
};

// Configure must precede PersistentDataPath, or --data-dir would have no effect on the folder
// returned.
std::filesystem::path Folder(const Arguments& a) {
  engine::Application::Configure(a.dataDir, {});
  return ReportsFolderOf(engine::Application::PersistentDataPath());
}

// Keeps the table to one row per report. With max 72, a line of 100 bytes becomes its first 69
// plus "...", 72 in all; one of 72 is untouched. max must be at least 3, and text without a
// newline is taken whole.
std::string FirstLine(const std::string& text, size_t max) {
  std::string line = text.substr(0, text.find('\n'));
  if (line.size() > max) line = line.substr(0, max - 3) + "...";
  return line;
}

int List(const Arguments& a) {
  const auto folder = Folder(a);
  const auto reports = engine::CrashReporter::List(folder);
  // Crashes not yet turned into reports are counted separately, so a folder with only those is not
  // called empty.
  const int pending = engine::CrashReporter::PendingCrashCount(folder);
  if (reports.empty() && pending == 0) {
    std::printf("No reports in %s\n", folder.c_str());
    return 0;
  }
  std::printf("%-26s  %-19s  %-5s  %-18s  %-4s  %s\n", "ID", "TIME", "KIND", "TYPE", "SENT",
              "MESSAGE");
  for (const auto& r : reports)
    std::printf("%-26s  %-19s  %-5s  %-18s  %-4s  %s\n", r.id.c_str(), r.time.c_str(),
                r.kind.c_str(), r.errorType.c_str(), r.uploaded ? "yes" : "no",
                FirstLine(r.message, 72).c_str());
  if (pending > 0)
    std::printf("%d crash%s of an earlier run become%s a report at the app's next start\n", pending,
                pending == 1 ? "" : "es", pending == 1 ? "s" : "");
  return 0;
}

int Show(const Arguments& a) {
  const auto folder = Folder(a);
  const auto r = engine::CrashReporter::Read(folder, a.id);
  if (!r) {
    std::fprintf(stderr, "havrelo reports show: no report %s in %s\n", a.id.c_str(),
                 folder.c_str());
    return 1;
  }
  // With an attachment named, its text alone goes to stdout, without the report's header, so the
  // output can be redirected to a file.
  if (!a.attachment.empty()) {
    const auto text = engine::CrashReporter::ReadAttachment(folder, a.id, a.attachment);
    if (!text) {
      std::fprintf(stderr, "havrelo reports show: report %s has no attachment %s\n", a.id.c_str(),
                   a.attachment.c_str());
      return 1;
    }
    // Written by length, so zero bytes and percent signs pass unchanged and no newline is added.
    std::fwrite(text->data(), 1, text->size(), stdout);
    return 0;
  }
  std::printf("Report:   %s\nKind:     %s\nTime:     %s\nType:     %s\nSent:     %s\n",
              r->id.c_str(), r->kind.c_str(), r->time.c_str(), r->errorType.c_str(),
              r->uploaded ? "yes" : "no");
  std::printf("Message:  %s\n", r->message.c_str());
  // The key and its colon are padded to 9 characters plus a space, which lines the value up with
  // those above; a key over 8 characters pushes its value right.
  for (const auto& [k, v] : r->properties) std::printf("%-9s %s\n", (k + ":").c_str(), v.c_str());
  if (!r->stackTrace.empty()) std::printf("Stack trace:\n%s", r->stackTrace.c_str());
  for (const auto& name : r->attachments) {
    // The attachment is read just for its size; one that cannot be read is listed with 0 bytes.
    const auto text = engine::CrashReporter::ReadAttachment(folder, r->id, name);
    std::printf("Attachment: %s (%zu bytes; --attachment %s prints it)\n", name.c_str(),
                text ? text->size() : 0, name.c_str());
  }
  return 0;
}

}  // namespace

void AddReportsCommands(CLI::App& cli, int& exitCode) {
  // Held by both callbacks, so the option targets survive until parsing, after this function has
  // returned. The caller's exitCode must live as long.
  auto args = std::make_shared<Arguments>();
  CLI::App* reports = cli.add_subcommand("reports", "Read the crash and error reports");
  reports->require_subcommand(1);
  CLI::App* list = reports->add_subcommand("list", "List the stored reports, oldest first");
  list->add_option("--data-dir", args->dataDir, "Private data folder");
  list->callback([args, &exitCode] { exitCode = List(*args); });
  CLI::App* show = reports->add_subcommand("show", "Show one report");
  show->add_option("ID", args->id, "Report id, as `reports list` prints it")->required();
  show->add_option("--data-dir", args->dataDir, "Private data folder");
  show->add_option("--attachment", args->attachment, "Print this attachment's text");
  show->callback([args, &exitCode] { exitCode = Show(*args); });
}

}  // namespace havrelo

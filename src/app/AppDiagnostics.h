#pragma once
// The run's diagnostics: the crash reporter on the data folder's "Reports" folder (fatal-signal
// handler, analytics store, optional upload) and the log file handler. Installed once, at the
// start of main() after the folders are configured; both live until the process ends. Being the
// first thing a run does with the data folder, it also puts back a home that an import stopped
// half-way (by a crash between its two renames) had moved aside.

#include <filesystem>
#include <string>

namespace havrelo {

// Where the reports of a data folder live.
std::filesystem::path ReportsFolderOf(const std::filesystem::path& dataPath);

// The upload endpoint comes from HAVRELO_CRASH_REPORT_URL or the preference
// "CrashReportEndpoint"; without one, reports stay local.
void InstallDiagnostics();
// The same for a command (`havrelo floor list`, ...): the crash reporter with its fatal-signal
// handler, and the log file, appended to (beside a running app) after a line naming `command`.
// Crash files of earlier runs are left for the app, which attaches their run's log.
void InstallCommandDiagnostics(const std::string& command);

}  // namespace havrelo

#pragma once
// The run's diagnostics: the crash reporter on the data folder's "Reports" folder (fatal-signal
// handler, analytics store, optional upload) and the log file handler. Installed once, at the
// start of main() after the folders are configured; both live until the process ends.

#include <filesystem>

namespace havrelo {

// Where the reports of a data folder live.
std::filesystem::path ReportsFolderOf(const std::filesystem::path& dataPath);

// The upload endpoint comes from HAVRELO_CRASH_REPORT_URL or the preference
// "CrashReportEndpoint"; without one, reports stay local.
void InstallDiagnostics();

}  // namespace havrelo

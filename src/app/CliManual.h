#pragma once
// The manual page and the bash completion of a program, written from its command-line definitions
// so they list exactly the commands and options it accepts. The build runs each program with
// --help-man and --help-bash-completion and installs what it prints.

#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

namespace havrelo {

struct ManualInfo {
  std::string version;      // the header's source line: "<name> <version>"
  std::string summary;      // the NAME line after the dash
  std::string description;  // DESCRIPTION; empty: the command line's description
  // Sections after the commands (FILES, ENVIRONMENT, SEE ALSO): a title and its paragraphs, one a
  // line; a line starting with two spaces is shown as typed.
  std::vector<std::pair<std::string, std::string>> sections;
};

// A man(7) page in section 1.
std::string ManPage(const CLI::App& app, const ManualInfo& info);
// A bash script that completes the program's commands and options; the names of files where an
// option or a command takes a value.
std::string BashCompletion(const CLI::App& app);

// The commands within commands ("home show", "floor list", ...), one a line with the first line of
// its description, for the top-level help, which names only the first level.
std::string NestedCommandList(const CLI::App& app);

// When argv is exactly `<program> --help-man` or `<program> --help-bash-completion`, prints that
// and returns true with the exit code in `exitCode`; otherwise false. Call it once every command
// is defined, before parsing.
bool PrintDocumentation(const CLI::App& app, const ManualInfo& info, int argc,
                        const char* const* argv, int& exitCode);

}  // namespace havrelo

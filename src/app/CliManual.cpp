/*
 * Turns the CLI11 command tree into a manual page, a bash completion script and a plain list of
 * nested commands. Everything is read through two walkers, one for commands and one for options,
 * which hide the same things everywhere, so the three outputs agree. The writers recurse from the
 * program down and carry the command's path as words joined by spaces. Nothing is kept between
 * calls; text goes into a stream or string, and only PrintDocumentation writes to standard output.
 */
#include "app/CliManual.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string_view>

namespace havrelo {
namespace {

// The commands under a command, option groups folded into their command, hidden ones left out.
std::vector<const CLI::App*> Commands(const CLI::App& app) {
  std::vector<const CLI::App*> out;
  // The filter that accepts everything matters: without a filter CLI11 returns only the
  // subcommands parsed from this run's command line, not all that are declared.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    // A subcommand without a name is an option group. Its commands are listed as if they stood
    // directly under `app`, at any depth of groups.
    if (sub->get_name().empty()) {
      for (const CLI::App* inner : Commands(*sub)) out.push_back(inner);
    } else if (!sub->get_group().empty()) {
      out.push_back(sub);
    }
  }
  return out;
}

// Options of a command followed by those of its nameless option groups. An empty group name is
// CLI11's mark for a hidden option, so these are dropped.
std::vector<const CLI::Option*> Options(const CLI::App& app) {
  std::vector<const CLI::Option*> out =
      app.get_options([](const CLI::Option* o) { return !o->get_group().empty(); });
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    // Named subcommands keep their options to themselves; they are listed under their own heading.
    if (!sub->get_name().empty()) continue;
    for (const CLI::Option* o : Options(*sub)) out.push_back(o);
  }
  return out;
}

// A flag expects no items at all, so its maximum is 0.
bool TakesValue(const CLI::Option& o) { return o.get_items_expected_max() > 0; }

// Text in a roff line: backslashes and non-ASCII characters escaped, a leading control character
// defused. Option names get real minus signs.
std::string Roff(std::string_view text, bool dashes = false) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Made unsigned so that bytes above 127 compare as 128 to 255; as a signed char they would be
    // negative and pass the ASCII test below.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && dashes) {
      out += "\\-";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // One UTF-8 sequence to \[uXXXX]; a broken one becomes U+FFFD.
      const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
      // Keeps the payload bits of the first byte. For é, bytes C3 A9, one more byte follows: C3
      // gives 3, A9 gives 29 hex, and together they make E9, written as \[u00E9].
      uint32_t cp = extra == 3 ? c & 0x07u : extra == 2 ? c & 0x0Fu : c & 0x1Fu;
      // A continuation byte with no lead byte before it has -1 here and counts as broken.
      bool ok = extra > 0;
      for (int k = 1; ok && k <= extra; ++k) {
        // The text ends inside the sequence; reading on would leave the view.
        if (i + static_cast<size_t>(k) >= text.size()) {
          ok = false;
          break;
        }
        const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
        if ((next & 0xC0u) != 0x80u) ok = false;
        cp = (cp << 6) | (next & 0x3Fu);
      }
      // Only a whole sequence is skipped. After a broken one the loop goes on with the very next
      // byte, so nothing readable behind it is swallowed.
      if (ok) i += static_cast<size_t>(extra);
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\[u%04X]", ok ? cp : 0xFFFDu);
      out += buf;
    }
  }
  // A line that starts with a dot or an apostrophe would be taken as a roff request. The \& prints
  // nothing but keeps that character from coming first.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// Text as roff paragraphs, parted by blank lines; lines indented by two spaces stay as typed.
void Paragraphs(std::ostringstream& os, std::string_view text) {
  bool literal = false;
  size_t start = 0;
  // The end itself is included so that a last line without a line break is still seen. Text ending
  // in a line break yields one more empty line, with `start` then past the end.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const bool typed = line.substr(0, 2) == "  ";
    if (typed != literal) {
      // Opens an indented block without filling, or closes it in reverse order. It is written only
      // where typed and plain lines meet, so consecutive typed lines share one block.
      os << (typed ? ".RS 4\n.nf\n" : ".fi\n.RE\n");
      literal = typed;
    }
    // The block is already indented by roff, so the two marking spaces go; deeper indentation
    // stays.
    if (typed) line.remove_prefix(2);
    if (line.empty() && !typed) {
      // The check leaves out the empty line after a final line break, which would otherwise start
      // a paragraph with nothing in it.
      if (start <= text.size()) os << ".PP\n";  // a blank line parts paragraphs
      continue;
    }
    os << Roff(line) << "\n";
  }
  // Text that ends inside a typed block must still close it, or everything after it in the manual
  // would stay indented.
  if (literal) os << ".fi\n.RE\n";
}

// Short names first, then long ones, as in "-h, --help". Empty for an option that has only a
// positional name.
std::string OptionNames(const CLI::Option& o) {
  std::string names;
  for (const std::string& s : o.get_snames()) names += (names.empty() ? "-" : ", -") + s;
  for (const std::string& l : o.get_lnames()) names += (names.empty() ? "--" : ", --") + l;
  return names;
}

// Builds the path, then [OPTIONS], the positionals in order, and COMMAND if there are subcommands.
// A required FILE that takes several values becomes "FILE..."; an optional one becomes
// "[FILE...]".
std::string Usage(const std::string& path, const CLI::App& app) {
  std::string usage = path;
  bool options = false;  // beyond --help, which every command has
  for (const CLI::Option* o : Options(app))
    options = options || (o->nonpositional() && o != app.get_help_ptr());
  if (options) usage += " [OPTIONS]";
  for (const CLI::Option* o : Options(app)) {
    if (o->nonpositional()) continue;
    std::string name = o->get_name(true);
    if (o->get_items_expected_max() > 1) name += "...";
    usage += o->get_required() ? " " + name : " [" + name + "]";
  }
  if (!Commands(app).empty()) usage += " COMMAND";
  return usage;
}

// `skip`: the commands' own --help, said once for all.
void OptionList(std::ostringstream& os, const CLI::App& app, const CLI::Option* skip = nullptr) {
  // Each entry is a .TP request, one line with the names and one with the text, so the description
  // must not bring line breaks of its own. With a null `skip` every listed option is written.
  for (const CLI::Option* o : Options(app)) {
    if (o == skip) continue;
    os << ".TP\n";
    if (o->nonpositional()) {
      os << "\\fB" << Roff(OptionNames(*o), true) << "\\fR";
      if (TakesValue(*o) && !o->get_type_name().empty())
        os << " \\fI" << Roff(o->get_type_name()) << "\\fR";
    } else {
      os << "\\fI" << Roff(o->get_name(true)) << "\\fR";
    }
    os << "\n";
    std::string text = o->get_description();
    // Positionals get no such note: the usage line already shows it by leaving out the brackets.
    if (o->get_required() && o->nonpositional()) text += " (required)";
    if (!o->get_default_str().empty()) text += " (default: " + o->get_default_str() + ")";
    if (!o->get_envname().empty()) text += " (environment: " + o->get_envname() + ")";
    os << Roff(text) << "\n";
  }
}

void CommandSections(std::ostringstream& os, const std::string& path, const CLI::App& app) {
  // Goes depth first, so a command's own subcommands follow it before its next sibling. All of
  // them use the same heading level and are told apart by the full path.
  for (const CLI::App* sub : Commands(app)) {
    const std::string subPath = path + " " + sub->get_name();
    // The quotes keep a usage line with spaces together as one argument of the heading.
    os << ".SS \"" << Roff(Usage(subPath, *sub), true) << "\"\n";
    Paragraphs(os, sub->get_description());
    OptionList(os, *sub, sub->get_help_ptr());
    CommandSections(os, subPath, *sub);
  }
}

// Makes a name fit for a shell function: "my-tool" becomes "my_tool".
std::string ShellName(std::string name) {
  for (char& c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) c = '_';
  return name;
}

// Every command's path ("" for the program itself) with the command.
void CommandPaths(const std::string& path, const CLI::App& app,
                  std::vector<std::pair<std::string, const CLI::App*>>& out) {
  // A parent is added before its children, and the program itself comes first with an empty path.
  out.emplace_back(path, &app);
  for (const CLI::App* sub : Commands(app))
    CommandPaths(path.empty() ? sub->get_name() : path + " " + sub->get_name(), *sub, out);
}

void NestedCommands(const std::string& path, const CLI::App& app, int depth, std::string& out) {
  for (const CLI::App* sub : Commands(app)) {
    const std::string subPath = path.empty() ? sub->get_name() : path + " " + sub->get_name();
    // First-level commands are walked through but not written, so the list holds only what lies
    // below them.
    if (depth > 0) {
      std::string line = "  " + subPath;
      // Pads the path to column 30 but leaves at least two spaces: a line of 12 characters grows
      // to 30, one of 29 to 31.
      line.resize(std::max<size_t>(line.size() + 2, 30), ' ');
      const std::string& d = sub->get_description();
      // Only the description's first line. If it has no line break, find returns npos and substr
      // takes it whole.
      out += line + d.substr(0, d.find('\n')) + "\n";
    }
    NestedCommands(subPath, *sub, depth + 1, out);
  }
}

}  // namespace

std::string NestedCommandList(const CLI::App& app) {
  std::string out;
  NestedCommands("", app, 0, out);
  return out;
}

std::string ManPage(const CLI::App& app, const ManualInfo& info) {
  std::ostringstream os;
  std::string upper = app.get_name();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  os << ".TH " << Roff(upper, true) << " 1 \"\" \"" << Roff(info.version)
     << "\" \"User Commands\"\n";
  os << ".SH NAME\n" << Roff(app.get_name(), true) << " \\- " << Roff(info.summary) << "\n";
  os << ".SH SYNOPSIS\n";
  os << ".B " << Roff(app.get_name(), true) << "\n";
  // With an empty path the usage starts with a space, which is cut off below. The program's name
  // stands on the bold line above, so it is not repeated here.
  std::string rest = Usage("", app);
  os << Roff(rest.empty() ? rest : rest.substr(1), true) << "\n";
  os << ".SH DESCRIPTION\n";
  Paragraphs(os, info.description.empty() ? app.get_description() : info.description);
  if (!Options(app).empty()) {
    os << ".SH OPTIONS\n";
    OptionList(os, app);
  }
  if (!Commands(app).empty()) {
    os << ".SH COMMANDS\n";
    // Stands in for the --help entry that CommandSections leaves out of each command's list.
    os << "Each command also takes \\fB\\-h\\fR, \\fB\\-\\-help\\fR to print its options.\n";
    CommandSections(os, app.get_name(), app);
  }
  for (const auto& [title, text] : info.sections) {
    os << ".SH " << Roff(title) << "\n";
    Paragraphs(os, text);
  }
  return os.str();
}

// Writes three lookup functions, each a case over command paths, and a main function that uses
// them. The tables are fixed when the script is made, so completing a word does not run the
// program.
std::string BashCompletion(const CLI::App& app) {
  const std::string fn = "_" + ShellName(app.get_name());
  std::vector<std::pair<std::string, const CLI::App*>> paths;
  CommandPaths("", app, paths);
  std::ostringstream os;
  os << "# bash completion for " << app.get_name() << ": its commands and options.\n";
  os << fn << "_commands() {\n  case \"$1\" in\n";
  for (const auto& [path, cmd] : paths) {
    std::string words;
    for (const CLI::App* sub : Commands(*cmd))
      words += (words.empty() ? "" : " ") + sub->get_name();
    // A command without subcommands gets no case. The function then prints nothing, and completion
    // offers no command there.
    if (!words.empty()) os << "    \"" << path << "\") echo \"" << words << "\" ;;\n";
  }
  os << "  esac\n}\n";
  os << fn << "_options() {\n  case \"$1\" in\n";
  for (const auto& [path, cmd] : paths) {
    std::string words;
    for (const CLI::Option* o : Options(*cmd)) {
      for (const std::string& s : o->get_snames()) words += (words.empty() ? "-" : " -") + s;
      for (const std::string& l : o->get_lnames()) words += (words.empty() ? "--" : " --") + l;
    }
    if (!words.empty()) os << "    \"" << path << "\") echo \"" << words << "\" ;;\n";
  }
  os << "  esac\n}\n";
  // An option followed by its value: the value is left to file-name completion.
  os << fn << "_takes_value() {\n  case \"$1|$2\" in\n";
  // The key joins path and option, so the same option name may take a value under one command and
  // be a flag under another.
  for (const auto& [path, cmd] : paths) {
    for (const CLI::Option* o : Options(*cmd)) {
      if (!o->nonpositional() || !TakesValue(*o)) continue;
      for (const std::string& s : o->get_snames())
        os << "    \"" << path << "|-" << s << "\") return 0 ;;\n";
      for (const std::string& l : o->get_lnames())
        os << "    \"" << path << "|--" << l << "\") return 0 ;;\n";
    }
  }
  os << "  esac\n  return 1\n}\n";
  // The script first rebuilds the command path from the words before the cursor: a word is added
  // only if it is a subcommand of the path so far, and other words are passed over. For "havrelo
  // floor list -" it goes from empty to "floor" to "floor list", then offers that command's
  // options. After an option that takes a value it returns with no suggestions, and "-o default"
  // then completes file names. The COMP_CWORD test keeps the program's name from being looked up
  // as the previous option.
  os << fn << "() {\n"
     << "  local cur=${COMP_WORDS[COMP_CWORD]} cmd=\"\" word i\n"
     << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
     << "    word=${COMP_WORDS[i]}\n"
     << "    [[ \" $(" << fn
     << "_commands \"$cmd\") \" == *\" $word \"* ]] && cmd=${cmd:+$cmd }$word\n"
     << "  done\n"
     << "  COMPREPLY=()\n"
     << "  ((COMP_CWORD > 1)) && " << fn
     << "_takes_value \"$cmd\" \"${COMP_WORDS[COMP_CWORD - 1]}\" && return 0\n"
     << "  if [[ $cur == -* ]]; then\n"
     << "    mapfile -t COMPREPLY < <(compgen -W \"$(" << fn
     << "_options \"$cmd\")\" -- \"$cur\")\n"
     << "  else\n"
     << "    mapfile -t COMPREPLY < <(compgen -W \"$(" << fn
     << "_commands \"$cmd\")\" -- \"$cur\")\n"
     << "  fi\n"
     << "}\n"
     << "complete -o default -F " << fn << " " << app.get_name() << "\n";
  return os.str();
}

bool PrintDocumentation(const CLI::App& app, const ManualInfo& info, int argc,
                        const char* const* argv, int& exitCode) {
  // Accepts the switch only as the sole argument. With anything else it returns false, leaves
  // `exitCode` untouched and the normal parsing goes on.
  if (argc != 2) return false;
  const std::string_view arg = argv[1];
  std::string text;
  if (arg == "--help-man") {
    text = ManPage(app, info);
  } else if (arg == "--help-bash-completion") {
    text = BashCompletion(app);
  } else {
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // Output is buffered, so a full disk or a closed pipe may show only on the flush. Both steps
  // must succeed for exit code 0.
  exitCode = written && std::fflush(stdout) == 0 ? 0 : 1;
  return true;
}

}  // namespace havrelo

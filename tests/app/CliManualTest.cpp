// The manual page and bash completion written from a command line: every command and option in
// them, text that groff reads without a warning, and completions as bash gives them.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CliManual.h"
#include "common/RunCommand.h"
#include "common/TempFolder.h"

namespace havrelo {
namespace {

// Nested commands, a hidden one, a positional list, a value option, a flag, and descriptions a
// careless writer would break roff with.
struct Fixture {
  CLI::App app{"Tool for testing\n  typed as-is \\n\n\n.starts with a dot", "tool"};
  std::string out, name;
  std::vector<std::string> files;
  bool ascii = false;
  Fixture() {
    app.set_version_flag("--version", "1");
    CLI::App* floor = app.add_subcommand("floor", "Floors of the home");
    CLI::App* exp =
        floor->add_subcommand("export-ply", "Write a floor as PLY, 2 cm \xC3\xA9\xE2\x80\xA6");
    exp->add_option("-o,--out", out, "File to write")->required();
    exp->add_flag("--ascii", ascii, "Text PLY instead of binary");
    exp->add_option("FILES", files, "Floors");
    app.add_subcommand("secret", "Not for people")->group("");
    app.add_subcommand("scan", "Scan")
        ->add_option("--name", name, "Floor name")
        ->capture_default_str();
  }
};

TEST(CliManualTest, ManPageNamesEveryCommandAndOptionAndGroffReadsItCleanly) {
  Fixture f;
  ManualInfo info{"tool 1", "test the manual", "", {{"FILES", "~/.local/share/tool"}}};
  const std::string man = ManPage(f.app, info);
  for (const char* expected :
       {".TH TOOL 1", "tool \\- test the manual", ".SS \"tool floor COMMAND\"",
        ".SS \"tool floor export\\-ply [OPTIONS] [FILES...]\"",
        "\\fB\\-o, \\-\\-out\\fR \\fITEXT\\fR", "File to write (required)", "\\fB\\-\\-ascii\\fR\n",
        "\\fB\\-\\-version\\fR", "\\fB\\-\\-name\\fR \\fITEXT\\fR", "2 cm \\[u00E9]\\[u2026]",
        "typed as-is \\en", ".PP\n\\&.starts with a dot", ".SH FILES"}) {
    EXPECT_NE(man.find(expected), std::string::npos) << expected << "\n" << man;
  }
  EXPECT_EQ(man.find("secret"), std::string::npos);

  test::TempFolder dir;
  std::ofstream(dir.Path() / "tool.1") << man;
  int status = 0;
  const std::string warnings =
      test::RunCommand("groff -man -ww -z -Tutf8 " + test::Quote(dir.Path() / "tool.1"), status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(warnings, "");
}

TEST(CliManualTest, BashCompletesCommandsThenOptionsAndLeavesValuesToFileNames) {
  Fixture f;
  test::TempFolder dir;
  std::ofstream(dir.Path() / "tool.bash") << BashCompletion(f.app);
  struct Case {
    std::vector<std::string> words;  // the last one is being completed
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"tool", ""}, "floor scan"},  // the hidden command is not offered
      {{"tool", "--v"}, "--version"},
      {{"tool", "floor", "e"}, "export-ply"},
      {{"tool", "floor", "export-ply", "--"}, "--help --out --ascii"},
      {{"tool", "floor", "export-ply", "--ascii", "--o"}, "--out"},
      {{"tool", "floor", "export-ply", "--out", ""}, ""},  // a file name
      {{"tool", "scan", "--"}, "--help --name"},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& w : c.words) words += " " + test::Quote(w);
    const std::string script =
        "source " + test::Quote(dir.Path() / "tool.bash") + "; COMP_WORDS=(" + words +
        "); COMP_CWORD=" + std::to_string(c.words.size() - 1) + "; _tool; echo \"${COMPREPLY[*]}\"";
    std::ofstream(dir.Path() / "run.bash") << script;
    int status = 0;
    std::string got = test::RunCommand("bash " + test::Quote(dir.Path() / "run.bash"), status);
    EXPECT_EQ(status, 0);
    if (!got.empty() && got.back() == '\n') got.pop_back();
    EXPECT_EQ(got, c.expected) << words;
  }
}

}  // namespace
}  // namespace havrelo

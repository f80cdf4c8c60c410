#pragma once
// `havrelo reports list [--data-dir D]` and `havrelo reports show ID [--data-dir D]
// [--attachment NAME]`: the crash and error reports stored in the data folder, for a person.

namespace CLI {
class App;
}

namespace havrelo {

void AddReportsCommands(CLI::App& cli, int& exitCode);

}  // namespace havrelo

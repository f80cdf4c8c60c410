#pragma once
// `havrelo home export [--data-dir D] --out FILE.zip [--password P] [--aes]` and
// `havrelo home import FILE.zip [--data-dir D] [--password P]`: the home's export and import for
// scripts and people. Each sets `exitCode` when it ran: 0 on success, 1 with the reason on stderr.

namespace CLI {
class App;
}

namespace havrelo {

void AddHomeArchiveCommands(CLI::App& home, int& exitCode);

}  // namespace havrelo

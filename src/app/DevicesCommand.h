#pragma once
// `havrelo devices list` prints the devices of the connected services with their state (or as
// JSON); `havrelo devices set ID on|off|level N|open|close` sends one command and waits for the
// service's answer. Both use the app's clients, credential store and endpoint settings; no token
// or bridge user name is ever printed.

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace havrelo {

class DevicesCommand {
 public:
  // Adds the "devices" subcommand and its two commands to `cli`.
  explicit DevicesCommand(CLI::App& cli);

  bool parsed() const;
  // Exit status: 0 on success; 1 when a service fails (its reason on stderr), 2 on bad usage.
  int Run() const;

 private:
  int List() const;
  int Set() const;

  CLI::App* list_ = nullptr;
  CLI::App* set_ = nullptr;
  std::string dataDir_;
  std::string service_;
  bool json_ = false;
  bool verbose_ = false;
  std::string id_;
  std::vector<std::string> action_;
};

}  // namespace havrelo

#pragma once
// `havrelo smartthings login` tests a personal access token (from standard input, read without
// echo on a terminal, or from --token-file) and stores it; `logout` removes it. `havrelo hue pair`
// finds the bridge, counts down while the user presses its link button and stores the user name
// the bridge issues; `forget` removes it. Secrets go to the credential store only: they are never
// echoed, logged or printed.

#include <string>

namespace CLI {
class App;
}

namespace havrelo {

class ServiceLoginCommand {
 public:
  // Adds the "smartthings" and "hue" subcommands to `cli`.
  explicit ServiceLoginCommand(CLI::App& cli);

  bool parsed() const;
  // Exit status: 0 on success; 1 with the service's reason on stderr.
  int Run() const;

 private:
  int Login() const;
  int Logout() const;
  int Pair() const;
  int Forget() const;

  CLI::App* login_ = nullptr;
  CLI::App* logout_ = nullptr;
  CLI::App* pair_ = nullptr;
  CLI::App* forget_ = nullptr;
  std::string dataDir_;
  std::string tokenFile_;
  double timeoutSeconds_ = 30;
  bool verbose_ = false;
};

}  // namespace havrelo

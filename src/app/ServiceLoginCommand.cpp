/*
 * Connects and disconnects two services from the command line. The constructor registers four
 * subcommands, and once one is parsed Run passes control to its handler. A handler configures the
 * data folder and logging before it touches a store. Login and pairing then drive a coroutine on a
 * CommandLoop, and the coroutine copies its result into a ServiceOutcome owned by the handler;
 * that outcome starts as a timeout, so a loop that ends early still reads as a failure. Success of
 * either also leaves demo mode. Failures go to stderr with status 1, results to stdout.
 */
#include "app/ServiceLoginCommand.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <termios.h>
#include <unistd.h>

#include "app/CommandLoop.h"
#include "app/TerminalText.h"
#include "devices/DemoManager.h"
#include "devices/HueHubDiscovery.h"
#include "devices/SmartThingsConnect.h"
#include "engine/platform/CredentialStore.h"
#include "engine/platform/PreferencesStore.h"

namespace havrelo {
namespace {

// Limit for the token test and for the bridge search; the wait for the link button has its own
// limit in timeoutSeconds_.
constexpr double kCommandSeconds = 120.0;
// A token is a short line; anything longer is not one.
constexpr size_t kMaxTokenBytes = 4096;

// Cuts blanks and line ends from both ends: in " ab\r" the first kept index is 1 and the last is
// 2, so substr takes 2 characters. A string of blanks only returns at the npos check, before that
// sum.
std::string Trim(const std::string& s) {
  const char* space = " \t\r\n";
  const size_t first = s.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

struct TokenLine {
  std::string token;
  std::string problem;  // why there is no usable token; empty when there is one
};

// The first line of `in`, read no further than a token can be long (a file such as /dev/zero
// has no end), trimmed. A token is printable ASCII: anything else would go into the request's
// header as it is.
TokenLine ReadTokenLine(std::istream& in) {
  std::string line;
  char c = 0;
  bool any = false;
  while (in.get(c)) {
    any = true;
    if (c == '\n') break;
    // Checked before the append, so a line of exactly 4096 bytes still passes and one more byte
    // ends the read. Blanks count too, because trimming comes later.
    if (line.size() == kMaxTokenBytes) return {{}, "the token's line is longer than any token"};
    line.push_back(c);
  }
  if (!any) return {{}, "no token given"};
  TokenLine read{Trim(line), {}};
  if (read.token.empty()) read.problem = "no token given";
  for (const char ch : read.token)
    if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7e) {
      read.problem = "this is not a token: it holds control characters or non-ASCII bytes";
      break;
    }
  // A rejected token is dropped here, so a result holds either a token or a problem, not both.
  if (!read.problem.empty()) read.token.clear();
  return read;
}

// One line from standard input; on a terminal it is asked for and not echoed.
TokenLine ReadTokenFromStdin() {
  // Piped input skips the prompt and the terminal settings. The prompt goes to stderr, which
  // leaves stdout to the command's result.
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal) {
    std::fprintf(stderr, "SmartThings personal access token: ");
    std::fflush(stderr);
    if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios quiet = saved;
      // Only ECHO is cleared; line editing stays as the terminal had it.
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
  }
  TokenLine read = ReadTokenLine(std::cin);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed either, so the cursor still stands behind the prompt.
    std::fprintf(stderr, "\n");
  }
  return read;
}

TokenLine ReadTokenFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {{}, "cannot read " + path};
  return ReadTokenLine(in);
}

// The onboarding page does the same when a real service connects.
void LeaveDemoMode() {
  auto& prefs = engine::Preferences::Get();
  if (prefs.GetInt(DemoManager::DemoModeKey) == 1) prefs.SetInt(DemoManager::DemoModeKey, 0);
}

// The token is taken by value so that the coroutine's frame owns it while suspended. The outcome
// is written through the pointer, so the caller's variable has to outlive the task.
engine::Task TestToken(std::string token, ServiceOutcome* outcome) {
  co_await SmartThingsConnect::TestSTConnection(
      std::move(token), nullptr, [outcome](const ServiceOutcome& o) { *outcome = o; });
}

engine::Task Discover(ServiceOutcome* outcome) {
  co_await HueHubDiscovery::DiscoverHueHub(nullptr,
                                           [outcome](const ServiceOutcome& o) { *outcome = o; });
}

engine::Task Connect(ServiceOutcome* outcome) {
  co_await HueHubDiscovery::ConnectToHub(nullptr,
                                         [outcome](const ServiceOutcome& o) { *outcome = o; });
}

}  // namespace

// CLI11 keeps references to the members bound here, so this object must stay in place until
// parsing is done.
ServiceLoginCommand::ServiceLoginCommand(CLI::App& cli) {
  CLI::App* st = cli.add_subcommand("smartthings", "Connect or disconnect a SmartThings account");
  st->require_subcommand(1);
  login_ = st->add_subcommand(
      "login", "Test a personal access token (standard input, or --token-file) and store it");
  login_->add_option("--token-file", tokenFile_, "Read the token from the first line of this file")
      ->check(CLI::ExistingFile);
  logout_ = st->add_subcommand("logout", "Remove the stored token");
  CLI::App* hue = cli.add_subcommand("hue", "Pair with or forget the Hue bridge");
  hue->require_subcommand(1);
  pair_ = hue->add_subcommand("pair", "Find the bridge and pair while its link button is pressed");
  pair_->add_option("--timeout", timeoutSeconds_, "Seconds to wait for the link button")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 600.0));
  forget_ = hue->add_subcommand("forget", "Remove the stored bridge user name");
  for (CLI::App* c : {login_, logout_, pair_, forget_}) {
    c->add_option("--data-dir", dataDir_, "Private data folder");
    c->add_flag("--verbose", verbose_, "Show the log on stderr");
  }
}

bool ServiceLoginCommand::parsed() const {
  return login_->parsed() || logout_->parsed() || pair_->parsed() || forget_->parsed();
}

// Forget is the fall-through, so parsed() has to be checked before this is called.
int ServiceLoginCommand::Run() const {
  if (login_->parsed()) return Login();
  if (logout_->parsed()) return Logout();
  if (pair_->parsed()) return Pair();
  return Forget();
}

int ServiceLoginCommand::Login() const {
  CommandLoop::Configure(dataDir_, verbose_);
  const TokenLine read = tokenFile_.empty() ? ReadTokenFromStdin() : ReadTokenFile(tokenFile_);
  if (!read.problem.empty()) {
    std::fprintf(stderr, "havrelo smartthings login: %s; nothing stored\n", read.problem.c_str());
    return 1;
  }
  const std::string& token = read.token;
  ServiceOutcome outcome = ServiceOutcome::Failure(ServiceFailure::Timeout, "no answer in time");
  CommandLoop loop;
  loop.Run(TestToken(token, &outcome), kCommandSeconds);
  if (!outcome.ok()) {
    // A stored token that worked before is left as it was.
    std::fprintf(stderr, "havrelo smartthings login: %s; nothing stored\n",
                 TerminalText(outcome.reason).c_str());
    return 1;
  }
  auto& store = engine::CredentialStore::Get();
  store.SetString(SmartThingsConnect::STAccessToken, token);
  LeaveDemoMode();
  std::printf("SmartThings: the token works and is stored (%s)\n", store.BackendName().c_str());
  return 0;
}

int ServiceLoginCommand::Logout() const {
  CommandLoop::Configure(dataDir_, verbose_);
  auto& store = engine::CredentialStore::Get();
  // Asked before the deletion because it picks the message; logging out without a stored token
  // still succeeds.
  const bool had = store.HasKey(SmartThingsConnect::STAccessToken);
  store.DeleteKey(SmartThingsConnect::STAccessToken);
  std::printf(had ? "SmartThings: token removed\n" : "SmartThings: no token was stored\n");
  return 0;
}

int ServiceLoginCommand::Pair() const {
  CommandLoop::Configure(dataDir_, verbose_);
  CommandLoop loop;
  ServiceOutcome outcome = ServiceOutcome::Failure(ServiceFailure::Timeout, "no answer in time");
  std::printf("Looking for the Hue bridge...\n");
  // The search can take a while, and a piped stdout would hold the line back in its buffer.
  std::fflush(stdout);
  loop.Run(Discover(&outcome), kCommandSeconds);
  if (!outcome.ok()) {
    std::fprintf(stderr, "havrelo hue pair: %s\n", TerminalText(outcome.reason).c_str());
    return 1;
  }
  const size_t found = HueHubDiscovery::HueHubIpAddresses().size();
  std::printf("Found %zu bridge%s. Press the link button on the bridge now.\n", found,
              found == 1 ? "" : "s");
  std::fflush(stdout);
  using Clock = std::chrono::steady_clock;
  // The steady clock keeps a change of the system time from stretching or shortening the wait.
  const Clock::time_point deadline =
      Clock::now() +
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds_));
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  long lastShown = -1;
  for (;;) {
    const Clock::time_point attempt = Clock::now();
    // An attempt gets only the time that is left: a bridge that never answers would otherwise
    // hold it for its whole request time limit past the deadline.
    const double budget = std::chrono::duration<double>(deadline - attempt).count();
    if (!loop.Run(Connect(&outcome), std::max(budget, 0.0))) {
      const std::string limit = std::to_string(std::lround(timeoutSeconds_)) + " s";
      // Run returned false, so the time ran out during this attempt and outcome is still the one
      // before it. If that was an unpressed button, a bridge did answer and the user was late; on
      // a first attempt it is the search's success, which leads to the second message.
      outcome = outcome.failure == ServiceFailure::LinkButtonNotPressed
                    ? ServiceOutcome::Failure(ServiceFailure::Timeout,
                                              "the link button was not pressed within " + limit)
                    : ServiceOutcome::Failure(ServiceFailure::Timeout,
                                              "no Hue bridge answered within " + limit);
      break;
    }
    if (outcome.ok()) break;
    const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    // This attempt did finish, so its own reason is kept and printed below.
    if (left <= 0) break;
    // Rounded up: 12.2 seconds left shows as 13, and 0 is not shown while time remains.
    const long seconds = std::lround(std::ceil(left));
    // A countdown in place on a terminal; a line every five seconds elsewhere.
    if (terminal) {
      // Three places for the number keep the line's length the same when it drops from 100 to 99,
      // so no old characters stay behind.
      std::printf("\rWaiting for the link button: %3ld s left ", seconds);
    } else if (lastShown < 0 || lastShown - seconds >= 5) {
      std::printf("Waiting for the link button: %ld s left\n", seconds);
      // After a line at 30 the next one comes at 25 or below.
      lastShown = seconds;
    }
    std::fflush(stdout);
    // One attempt a second keeps well within what a bridge takes.
    while (Clock::now() < attempt + std::chrono::seconds(1) && Clock::now() < deadline) loop.Step();
  }
  if (terminal) std::printf("\n");
  if (!outcome.ok()) {
    std::fprintf(stderr, "havrelo hue pair: %s\n", TerminalText(outcome.reason).c_str());
    return 1;
  }
  LeaveDemoMode();
  std::printf("Paired with the Hue bridge at %s; its user name is stored (%s)\n",
              HueHubDiscovery::IpAddress().value_or("?").c_str(),
              engine::CredentialStore::Get().BackendName().c_str());
  return 0;
}

int ServiceLoginCommand::Forget() const {
  CommandLoop::Configure(dataDir_, verbose_);
  const bool had = HueHubDiscovery::IsPaired();
  HueHubDiscovery::ForgetBridge();
  std::printf(had ? "Hue: bridge forgotten\n" : "Hue: no bridge was paired\n");
  return 0;
}

}  // namespace havrelo

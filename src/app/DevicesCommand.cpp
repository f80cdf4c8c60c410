/*
 * Lists the devices of the connected services with their state, or sends one action to one device.
 * Both commands choose the services, then collect devices and failures into a Listing by running
 * coroutines in a CommandLoop. The list command goes on to read all states concurrently and prints
 * a table or JSON; the set command finds its target by id, checks the action against the device's
 * capabilities and waits for the answer. Results reach the plain functions through pointers the
 * coroutines write to, so that storage must stay in place while the loop runs.
 */
#include "app/DevicesCommand.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "app/CommandLoop.h"
#include "app/TerminalText.h"
#include "devices/DemoManager.h"
#include "devices/HueHubDiscovery.h"
#include "devices/HueLightDevice.h"
#include "devices/SmartThingDevice.h"
#include "devices/SmartThingsConnect.h"
#include "engine/platform/CredentialStore.h"

namespace havrelo {
namespace {

// Long enough for the services' own limits (timeouts, Retry-After budgets) to end every wait.
constexpr double kCommandSeconds = 120.0;

// The names --service accepts. ListDevices compares against the same spellings and ignores any
// other name, so a new service needs an entry here, a branch there and a line in ServicesFor.
const std::vector<std::string> kServices = {"demo", "smartthings", "hue"};

// One device with the service it came from and the result of its state read. While `read` is
// false, `isOn` and `level` hold defaults and mean nothing.
struct Listed {
  Listed(std::shared_ptr<IdentifiedSmartDevice> d, std::string s)
      : device(std::move(d)), service(std::move(s)) {}
  std::shared_ptr<IdentifiedSmartDevice> device;
  std::string service;
  // Filled by ReadStates.
  bool read = false;
  bool isOn = false;
  int level = -1;
  std::string error;
};

// ReadStates and Set keep pointers to elements of `devices`, so nothing may be added or removed
// once listing is done.
struct Listing {
  std::vector<Listed> devices;
  std::vector<std::string> failures;  // "service: reason"
};

// These names appear in the table, the JSON and the refusal message of the set command, so
// changing one also changes what scripts read from the JSON.
std::vector<std::string> CapabilityNames(Capability c) {
  std::vector<std::string> names;
  if (HasFlag(c, Capability::Switch)) names.emplace_back("switch");
  if (HasFlag(c, Capability::SwitchLevel)) names.emplace_back("level");
  if (HasFlag(c, Capability::WindowShade)) names.emplace_back("shade");
  if (HasFlag(c, Capability::WindowShadeLevel)) names.emplace_back("shade-level");
  if (HasFlag(c, Capability::SwitchLevelColorTemperature)) names.emplace_back("colour");
  return names;
}

// Adds the separator when something is already in the output, so an empty list gives an empty
// string and "on", "off" with ", " give "on, off".
std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

bool IsShade(const IdentifiedSmartDevice& d) {
  return HasFlag(d.DeviceCapability(), Capability::WindowShade);
}

// The level a device has, when it has one (a plain switch reports none worth showing).
std::optional<int> ShownLevel(const Listed& l) {
  // A negative level means that none was read. SwitchLevelColorTemperature counts as having a
  // level even without SwitchLevel.
  const Capability c = l.device->DeviceCapability();
  if (l.level < 0 || !(HasFlag(c, Capability::SwitchLevel) ||
                       HasFlag(c, Capability::SwitchLevelColorTemperature) ||
                       HasFlag(c, Capability::WindowShadeLevel)))
    return std::nullopt;
  return l.level;
}

std::string StateText(const Listed& l) {
  // A shade uses the same `isOn` flag as a light, read as open: `isOn` with level 40 gives "open
  // 40%" for a shade with a shade level and "on 40%" for a dimmable light. Without a read the text
  // is "unknown", followed by the reason when there is one.
  if (!l.read) return "unknown" + (l.error.empty() ? std::string() : " (" + l.error + ")");
  std::string s = IsShade(*l.device) ? (l.isOn ? "open" : "closed") : (l.isOn ? "on" : "off");
  if (const auto level = ShownLevel(l)) s += " " + std::to_string(*level) + "%";
  return s;
}

// The services to use: the one asked for, else every connected one (demo in demo mode).
std::vector<std::string> ServicesFor(const std::string& asked) {
  // A service asked for by name is returned without checking that it is connected; if it is not,
  // that shows up when its devices are listed. An empty result means that nothing was asked for
  // and nothing is connected.
  if (!asked.empty()) return {asked};
  std::vector<std::string> services;
  if (DemoManager::IsInDemoMode()) services.emplace_back("demo");
  if (!engine::CredentialStore::Get().GetString(SmartThingsConnect::STAccessToken).empty())
    services.emplace_back("smartthings");
  if (HueHubDiscovery::IsPaired()) services.emplace_back("hue");
  return services;
}

engine::Task ListSmartThings(Listing* out) {
  // `outcome` lives in the coroutine's frame, so the callback can fill it while the task is
  // suspended. Devices and outcome arrive through separate callbacks; a failure is noted when an
  // outcome was reported and it is not ok.
  std::optional<ServiceOutcome> outcome;
  co_await SmartThingsConnect::ReadAllSTDevices(
      engine::CredentialStore::Get().GetString(SmartThingsConnect::STAccessToken),
      [out](bool ok, const std::shared_ptr<SmartThingsConnect::DeviceList>& list) {
        if (!ok || !list) return;
        for (const auto& d : *list) out->devices.emplace_back(d, "smartthings");
      },
      [&outcome](const ServiceOutcome& o) { outcome = o; });
  if (outcome && !outcome->ok()) out->failures.push_back("smartthings: " + outcome->reason);
}

// Works like ListSmartThings, but passes no token. Devices are appended to the shared listing,
// after those of any service listed earlier.
engine::Task ListHue(Listing* out) {
  std::optional<ServiceOutcome> outcome;
  co_await HueHubDiscovery::ReadAllHueDevices(
      [out](bool ok, const std::shared_ptr<HueHubDiscovery::LightList>& list) {
        if (!ok || !list) return;
        for (const auto& d : *list) out->devices.emplace_back(d, "hue");
      },
      [&outcome](const ServiceOutcome& o) { outcome = o; });
  if (outcome && !outcome->ok()) out->failures.push_back("hue: " + outcome->reason);
}

// Lists the devices of the services, one service after the other (the order of the services).
Listing ListDevices(CommandLoop& loop, const std::vector<std::string>& services) {
  // A failing service adds a line to `failures` and the loop moves on, so the devices of the
  // others are still listed. The time limit applies to each service separately: two silent ones
  // can take up to 240 seconds.
  Listing listing;
  for (const std::string& service : services) {
    if (service == "demo") {
      for (const auto& d : DemoManager::GetDemoDevices()) listing.devices.emplace_back(d, "demo");
    } else if (service == "smartthings") {
      if (!loop.Run(ListSmartThings(&listing), kCommandSeconds))
        listing.failures.push_back("smartthings: no answer in time");
    } else if (service == "hue") {
      if (!loop.Run(ListHue(&listing), kCommandSeconds))
        listing.failures.push_back("hue: no answer in time");
    }
  }
  return listing;
}

engine::Task ReadState(Listed* l) {
  // The callback marks the entry as read. If it did not run by the time the call ends, the
  // device's last outcome supplies the reason that StateText and PrintJson show.
  co_await l->device->GetSwitchLevel([l](bool isOn, int level) {
    l->read = true;
    l->isOn = isOn;
    l->level = level;
  });
  if (!l->read) l->error = l->device->LastOutcome().reason;
}

// All reads at once: the clients pace them for each service.
void ReadStates(CommandLoop& loop, Listing& listing) {
  // Each task gets the address of its vector element, so the listing must be complete before the
  // first one starts. The result of RunAll is not needed: a device that has not answered by the
  // limit keeps `read` false and is shown as "unknown".
  for (Listed& l : listing.devices) loop.Start(ReadState(&l));
  loop.RunAll(kCommandSeconds);
}

void PrintTable(const Listing& listing) {
  std::vector<std::vector<std::string>> rows = {
      {"ID", "LABEL", "SERVICE", "CAPABILITIES", "STATE"}};
  for (const Listed& l : listing.devices) {
    rows.push_back({TerminalText(l.device->DeviceId()), TerminalText(l.device->Label()), l.service,
                    Join(CapabilityNames(l.device->DeviceCapability()), ","),
                    TerminalText(StateText(l))});
  }
  // Each column becomes as wide as its longest cell, header included, plus two spaces; the last
  // column gets no padding, so lines carry no trailing blanks. Cells are already passed through
  // TerminalText here, so the widths match the text printed.
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto& r : rows)
    for (size_t i = 0; i < r.size(); ++i) widths[i] = std::max(widths[i], r[i].size());
  for (const auto& r : rows) {
    std::string line;
    for (size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      if (i + 1 < r.size()) line += std::string(widths[i] - r[i].size() + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
}

void PrintJson(const Listing& listing) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const Listed& l : listing.devices) {
    nlohmann::ordered_json d;
    d["id"] = l.device->DeviceId();
    d["label"] = l.device->Label();
    d["service"] = l.service;
    d["capabilities"] = CapabilityNames(l.device->DeviceCapability());
    // A device that was read has a state object, whose level is null when ShownLevel gives none.
    // One that was not read has a null state and an "error" field, which can be empty.
    if (l.read) {
      const auto level = ShownLevel(l);
      d["state"] = {{"on", l.isOn}, {"level", level ? nlohmann::ordered_json(*level) : nullptr}};
    } else {
      d["state"] = nullptr;
      d["error"] = l.error;
    }
    out.push_back(std::move(d));
  }
  // Invalid UTF-8 from a service is replaced rather than stopping the output.
  const std::string text = out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::printf("%s\n", text.c_str());
}

// Makes the exit status 1 when any service failed, even if the devices of others were printed. The
// messages go to stderr and leave the table or JSON on stdout intact.
int ReportFailures(const Listing& listing, const char* command) {
  for (const std::string& f : listing.failures)
    std::fprintf(stderr, "havrelo devices %s: %s\n", command, TerminalText(f).c_str());
  return listing.failures.empty() ? 0 : 1;
}

// `action` is taken by value so that the coroutine owns its copy across suspension. `result` stays
// empty until the service's answer is recorded. Any action other than on, off, open and close is
// treated as a level, so Set must have validated it; level 0 passes false as the second argument
// and 1 to 100 pass true.
engine::Task SendCommand(IdentifiedSmartDevice* device, std::string action, int level,
                         std::optional<bool>* result) {
  auto record = [result](bool ok) { *result = ok; };
  if (action == "on" || action == "off") {
    co_await device->SetSwitch(action == "on", record);
  } else if (action == "open" || action == "close") {
    co_await device->SetShade(action == "open" ? ShadeCommand::open : ShadeCommand::close, record);
  } else {
    co_await device->SetSwitchLevel(level, level > 0, record);
  }
}

}  // namespace

// CLI11 keeps references to the option members, so this object must stay alive at the same address
// until parsing is done. Both commands bind the same members for the shared options, which works
// because exactly one of them is required.
DevicesCommand::DevicesCommand(CLI::App& cli) {
  CLI::App* devices = cli.add_subcommand("devices", "List and operate the connected devices");
  devices->require_subcommand(1);
  list_ = devices->add_subcommand("list", "List the devices with their capabilities and state");
  set_ = devices->add_subcommand("set", "Send a command to one device and wait for its answer");
  for (CLI::App* c : {list_, set_}) {
    c->add_option("--data-dir", dataDir_, "Private data folder");
    c->add_option("--service", service_, "Only this service: demo, smartthings or hue")
        ->check(CLI::IsMember(kServices));
    c->add_flag("--verbose", verbose_, "Show the log on stderr");
  }
  list_->add_flag("--json", json_, "Print JSON instead of a table");
  set_->add_option("ID", id_, "Device id, as `devices list` shows it")->required();
  // Takes one or two words, so that "level 40" arrives as {"level", "40"}. The parser does not
  // check the words themselves; Set does.
  set_->add_option("ACTION", action_, "on | off | level N | open | close")
      ->required()
      ->expected(1, 2);
}

bool DevicesCommand::parsed() const { return list_->parsed() || set_->parsed(); }

// Call it when parsed() is true: whatever is not the list command is taken to be set.
int DevicesCommand::Run() const { return list_->parsed() ? List() : Set(); }

int DevicesCommand::List() const {
  CommandLoop::Configure(dataDir_, verbose_);
  const std::vector<std::string> services = ServicesFor(service_);
  if (services.empty()) {
    std::fprintf(stderr,
                 "havrelo devices list: no device service is connected; use `havrelo smartthings "
                 "login`, `havrelo hue pair` or --service demo\n");
    return 1;
  }
  CommandLoop loop;
  Listing listing = ListDevices(loop, services);
  // States are read after all services are listed, because the tasks point into the finished
  // vector.
  ReadStates(loop, listing);
  if (json_) {
    PrintJson(listing);
  } else {
    PrintTable(listing);
  }
  return ReportFailures(listing, "list");
}

int DevicesCommand::Set() const {
  // The action is checked completely before any service is contacted, so a typing mistake costs no
  // network wait and exits with 2.
  const std::string action = action_.empty() ? "" : action_[0];
  int level = 0;
  const bool isLevel = action == "level";
  if (isLevel) {
    const std::string n = action_.size() > 1 ? action_[1] : "";
    // The whole word must be a number: "40" passes, while "40%" stops before the percent sign, an
    // empty word gives an error code and 101 is out of range.
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), level);
    if (ec != std::errc() || end != n.data() + n.size() || level < 0 || level > 100) {
      std::fprintf(stderr, "havrelo devices set: level takes a number from 0 to 100\n");
      return 2;
    }
  } else if ((action != "on" && action != "off" && action != "open" && action != "close") ||
             action_.size() != 1) {
    std::fprintf(stderr, "havrelo devices set: the action is on, off, level N, open or close\n");
    return 2;
  }
  CommandLoop::Configure(dataDir_, verbose_);
  const std::vector<std::string> services = ServicesFor(service_);
  CommandLoop loop;
  Listing listing = ListDevices(loop, services);
  // Every match is collected instead of the first, because two services could use the same id and
  // the command must not reach a device the user did not mean.
  std::vector<const Listed*> matches;
  for (const Listed& l : listing.devices)
    if (l.device->DeviceId() == id_) matches.push_back(&l);
  if (matches.empty()) {
    // The service failures come first, since the device may belong to a service that did not
    // answer. That is why this exits with 1 and not as bad usage.
    ReportFailures(listing, "set");
    std::fprintf(stderr, "havrelo devices set: no device with id %s%s\n", TerminalText(id_).c_str(),
                 services.empty() ? " (no device service is connected)" : "");
    return 1;
  }
  if (matches.size() > 1) {
    std::fprintf(stderr, "havrelo devices set: %zu devices have id %s; choose one with --service\n",
                 matches.size(), TerminalText(id_).c_str());
    return 2;
  }
  const Listed& target = *matches.front();
  IdentifiedSmartDevice& device = *target.device;
  const Capability c = device.DeviceCapability();
  const bool dimmable = HasFlag(c, Capability::SwitchLevel) ||
                        HasFlag(c, Capability::SwitchLevelColorTemperature) ||
                        HasFlag(c, Capability::WindowShadeLevel);
  // A device is sent only commands it has: a shade without a switch opens and closes.
  const bool switching = action == "on" || action == "off";
  // A shade with just the WindowShade capability refuses "level 40" and is told that it can "open,
  // close". Nothing has been sent at this point.
  if ((isLevel && !dimmable) || ((action == "open" || action == "close") && !IsShade(device)) ||
      (switching && !HasFlag(c, Capability::Switch))) {
    std::vector<std::string> can;
    if (HasFlag(c, Capability::Switch)) can.insert(can.end(), {"on", "off"});
    if (dimmable) can.emplace_back("level N");
    if (IsShade(device)) can.insert(can.end(), {"open", "close"});
    std::fprintf(stderr, "havrelo devices set: %s (%s) cannot %s; it can: %s\n",
                 TerminalText(device.Label()).c_str(), Join(CapabilityNames(c), ",").c_str(),
                 action.c_str(), can.empty() ? "nothing" : Join(can, ", ").c_str());
    return 2;
  }
  // Three cases: empty when no answer came, false when the service refused, true when it
  // confirmed. This value decides success; `finished` merely helps to word the failure.
  std::optional<bool> result;
  const bool finished = loop.Run(SendCommand(&device, action, level, &result), kCommandSeconds);
  if (result && *result) {
    std::printf("%s (%s %s): %s%s\n", TerminalText(device.Label()).c_str(), target.service.c_str(),
                TerminalText(device.DeviceId()).c_str(), action.c_str(),
                isLevel ? (" " + std::to_string(level) + "%").c_str() : "");
    return 0;
  }
  // The device's own reason is preferred. Without one, a task that ended is reported as
  // unconfirmed and one stopped by the time limit as unanswered.
  std::string reason = device.LastOutcome().reason;
  if (reason.empty())
    reason = finished ? "the service did not confirm the command" : "no answer in time";
  std::fprintf(stderr, "havrelo devices set: %s: %s\n", TerminalText(device.Label()).c_str(),
               TerminalText(reason).c_str());
  return 1;
}

}  // namespace havrelo

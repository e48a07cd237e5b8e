// ports: the machine's serial ports and the four "COM n" entries, with whether this user may
// open each; with --details also what discovery knows of each port and its latency state.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

#include "cli/exit_codes.h"
#include "cli/help_texts.h"
#include "cli/machine.h"
#include "cli/subcommands.h"

namespace zorv::ctl {

namespace {

// Lists the detected serial ports and the COM entries, as text or as one JSON document.
// AddPortsCommand registers the flags and returns a callback that runs RunPorts after parsing.
// RunPorts takes both lists once, asks MayOpen about each device and prints either form. For
// --details it passes that answer on to DetailsOf, and the result goes to AddDetails for JSON or
// to PrintDetails for text.
const char kPortsFooter[] =
    R"(With --details, the latency state: for FTDI adapters the latency timer in ms, read from
sysfs, and whether the driver offers low-latency mode (on, off, not offered). To ask the driver
the port is opened for a moment: no byte is sent and nothing is changed, though, as with any
open, the modem lines DTR and RTS may rise for that moment. A port in use by another program (a
live UUCP lock file, or open in a process this user can see) or one this user may not open is
not opened: its mode is "not asked". Every open by zorvctl or the window asks for low-latency
mode, which on FTDI adapters also sets the latency timer to 1 ms.)";

// Holds only what belongs to this command; --json is stored in the GlobalOptions shared by the
// subcommands.
struct PortsOptions {
  bool details = false;
};

using ojson = nlohmann::ordered_json;

// The layout of `ports --json`; raised when a key changes meaning or goes away.
constexpr int kPortsJsonFormat = 1;

// What --details adds to a port, gathered once for the text and the JSON alike.
struct Details {
  // Empty when no user of the port was found: the JSON then holds null and the text leaves the
  // line out.
  std::string inUse;
  LatencyState latency;
};

// The order matters: PortLatencyState needs both the user found by InUseBy and the caller's
// mayOpen, since a port in use or barred to this user is not to be opened for the question.
Details DetailsOf(const DetectedPort& p, bool mayOpen) {
  Details d;
  d.inUse = InUseBy(p.device);
  d.latency = PortLatencyState(p.info, d.inUse, mayOpen);
  return d;
}

// Null lets a script tell an unknown value from a text. Both branches are spelled as ojson because
// the conditional needs one common type.
ojson TextOrNull(const std::string& text) { return text.empty() ? ojson(nullptr) : ojson(text); }

// Adds to an object the caller has begun. The ordered JSON type keeps insertion order, so these
// keys follow device, summary, mayOpen and why.
void AddDetails(const PortInfo& info, const Details& d, ojson* port) {
  (*port)["node"] = info.device;
  (*port)["byId"] = TextOrNull(info.byId);
  (*port)["byPath"] = TextOrNull(info.byPath);
  (*port)["driver"] = TextOrNull(info.driver);
  // The usb key is written in both branches, so a script can test it for null instead of testing
  // whether it exists.
  if (info.usb) {
    // The id text is cut at fixed places: 0403:6001 gives "0403" from characters 0 to 3 and "6001"
    // from character 5 on, the separator being skipped. A text under five characters would make
    // substr(5) throw.
    const std::string id = UsbIdText(info.vendorId, info.productId);
    (*port)["usb"] = ojson{{"vendorId", id.substr(0, 4)},
                           {"productId", id.substr(5)},
                           {"manufacturer", TextOrNull(info.manufacturer)},
                           {"product", TextOrNull(info.product)},
                           {"serial", TextOrNull(info.serial)}};
  } else {
    (*port)["usb"] = nullptr;
  }
  (*port)["inUse"] = TextOrNull(d.inUse);
  // In "why", a reason for not asking goes before an error. A negative timer means no value and
  // becomes null, while 0 is still shown as a number.
  const LatencyState& l = d.latency;
  (*port)["latency"] =
      ojson{{"lowLatency", LowLatencyWord(l)},
            {"why", TextOrNull(!l.notAsked.empty() ? l.notAsked : l.error)},
            {"latencyTimerMs", l.latencyTimerMs >= 0 ? ojson(l.latencyTimerMs) : ojson(nullptr)},
            {"text", LatencyText(l)}};
}

// Unlike the JSON, which keeps every key and puts null, the text drops empty lines. Driver and
// latency are printed in any case.
void PrintDetails(const PortInfo& info, const Details& d) {
  if (!info.byId.empty()) std::cout << "    by-id: " << info.byId << "\n";
  if (!info.byPath.empty()) std::cout << "    by-path: " << info.byPath << "\n";
  std::cout << "    driver: " << (info.driver.empty() ? "none named" : info.driver) << "\n";
  if (info.usb) {
    std::cout << "    USB: " << UsbIdText(info.vendorId, info.productId);
    if (!info.manufacturer.empty()) std::cout << ", maker " << info.manufacturer;
    if (!info.product.empty()) std::cout << ", product " << info.product;
    if (!info.serial.empty()) std::cout << ", serial " << info.serial;
    std::cout << "\n";
  }
  if (!d.inUse.empty()) std::cout << "    in use: " << d.inUse << "\n";
  std::cout << "    latency: " << LatencyText(d.latency) << "\n";
}

int RunPorts(const GlobalOptions& options, const PortsOptions& command) {
  const bool details = command.details;
  const std::vector<DetectedPort> ports = DetectedPorts();
  const std::vector<ComEntryInfo> entries = ComEntries();
  if (options.json) {
    // Both lists start as empty arrays, so with no port detected "ports" is [] and not null.
    ojson doc = {{"format", kPortsJsonFormat}, {"ports", ojson::array()}, {"entries", ojson::array()}};
    for (const DetectedPort& p : ports) {
      std::string why;
      const bool may = MayOpen(p.device, &why);
      ojson port{{"device", p.device}, {"summary", p.summary}, {"mayOpen", may}, {"why", why}};
      // This key is there only when it has a value, so readers must test for its presence.
      if (!p.info.terminal.empty()) port["terminal"] = p.info.terminal;
      if (details) AddDetails(p.info, DetailsOf(p, may), &port);
      doc["ports"].push_back(port);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::string why;
      const bool may = MayOpen(entries[i].device, &why);
      doc["entries"].push_back(ojson{{"entry", "COM" + std::to_string(i + 1)},
                                     {"device", entries[i].device},
                                     {"source", entries[i].source},
                                     {"mayOpen", may},
                                     {"why", why}});
      // back() is the entry pushed just above; the key has to be added there because the array
      // holds its own copy.
      if (!entries[i].terminal.empty()) doc["entries"].back()["terminal"] = entries[i].terminal;
    }
    std::cout << doc.dump(2) << std::endl;
    return kExitDone;
  }
  // Gives the words for the brackets and, through may, the bare answer that DetailsOf needs, so
  // MayOpen is asked once for a port.
  auto access = [](const std::string& device, bool* may) {
    std::string why;
    *may = MayOpen(device, &why);
    return *may ? std::string("may open") : "may not open: " + why;
  };
  bool may = false;
  std::cout << "Serial ports of this machine:\n";
  for (const DetectedPort& p : ports) {
    std::cout << "  " << p.summary << "  [" << access(p.device, &may) << "]"
              << (p.info.terminal.empty() ? "" : "  (" + p.info.terminal + ": never chosen by itself)")
              << "\n";
    // may was set while the line above was printed, so this has to stay a later statement.
    if (details) PrintDetails(p.info, DetailsOf(p, may));
  }
  if (ports.empty()) std::cout << "  none detected\n";
  std::cout << "COM entries (settings file " << SettingsFilePath() << "):\n";
  for (std::size_t i = 0; i < entries.size(); ++i)
    std::cout << "  COM" << i + 1 << "  " << entries[i].device << "  (" << entries[i].source << ")  ["
              << access(entries[i].device, &may) << "]"
              << (entries[i].terminal.empty() ? "" : "  (" + entries[i].terminal + ": not opened)") << "\n";
  std::cout << std::flush;
  // A port that may not be opened is part of the report and does not change the exit code.
  return kExitDone;
}

}  // namespace

// Parsing happens after this function has returned, and the flag is bound to a field of options.
// The callback's shared pointer keeps that field alive; global is held by reference and must
// outlive the app's run.
Subcommand AddPortsCommand(CLI::App& app, GlobalOptions& global) {
  auto options = std::make_shared<PortsOptions>();
  CLI::App* ports = app.add_subcommand("ports", "The serial ports of this machine and the four COM entries");
  ports->add_flag("--json", global.json, "As JSON, for scripts");
  ports->add_flag("--details", options->details,
                  "Also each port's driver, USB ids and strings, udev names, who uses it, latency");
  ports->footer(std::string(kPortsFooter) + "\n\n" + kSeeToolHelp);
  return {ports, [&global, options] { return RunPorts(global, *options); }};
}

}  // namespace zorv::ctl

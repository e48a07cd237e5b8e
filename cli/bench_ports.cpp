/*
 * Turns the --port values into the devices a bench command works on, and supplies the threads that
 * work on them. ChooseBenchPorts takes the values in order: "all" goes to AllAnswering, which
 * filters the detected ports and probes the rest in parallel, "auto" and an empty value are
 * refused, and anything else goes through ChoosePort. The caller's list is set only once every
 * value has been resolved.
 */
#include "cli/bench_ports.h"

#include <algorithm>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/machine.h"
#include "cli/port_choice.h"

namespace zorv::ctl {

const char kAllPorts[] = "all";

namespace {

std::string List(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text.empty() ? std::string("none") : text;
}

// --port all: the detected ports that may be chosen and are free, probed side by side; those
// that answer are the bench.
bool AllAnswering(const Messages& say, std::vector<std::string>* chosen, int* exitCode) {
  const std::vector<DetectedPort> detected = DetectedPorts();
  std::vector<std::string> candidates, skipped;
  for (const DetectedPort& port : detected) {
    if (!IsChoosable(port.info)) {
      skipped.push_back(port.device + " (" + NotChoosable(port.info) + ")");
      continue;
    }
    // Another program's port gets no probe byte: it would land in that program's line.
    const std::string inUse = InUseBy(port.device);
    if (!inUse.empty()) {
      skipped.push_back(port.device + " (" + inUse + ")");
      continue;
    }
    candidates.push_back(port.device);
  }
  // One slot per candidate, sized before the threads start, lets each thread write its own element
  // without a lock. These are ints because the packed bits of a vector<bool> could not be written
  // that way.
  std::vector<int> answers(candidates.size(), 0);  // 1 answers, 0 silent, -1 cannot be opened
  std::vector<std::string> why(candidates.size());
  OnEveryPort(candidates.size(), [&](std::size_t i) {
    Session session;
    PortOpenError error;
    if (!session.Open(candidates[i], &error, MachineRoots())) {
      answers[i] = -1;
      why[i] = error.reason;
      return;
    }
    answers[i] = session.Probe().ok() ? 1 : 0;
  });
  std::vector<std::string> silent;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // The threads have been joined by now, so the answers can be read plainly; going by index
    // keeps the order of detection.
    if (answers[i] == 1) chosen->push_back(candidates[i]);
    if (answers[i] == 0) silent.push_back(candidates[i]);
    if (answers[i] < 0) skipped.push_back(candidates[i] + " (" + why[i] + ")");
  }
  // If every detected port was passed over, the silent list reads "none" and the reasons follow
  // it.
  if (chosen->empty()) {
    say.Error(detected.empty() ? "--port all: no serial ports detected"
                               : "--port all: no instrument answers on the detected ports: " + List(silent) +
                                     (skipped.empty() ? "" : "; passed over: " + List(skipped)));
    *exitCode = kExitNoInstrument;
    return false;
  }
  say.Note("--port all: " + List(*chosen) + (silent.empty() ? "" : "; no answer: " + List(silent)) +
           (skipped.empty() ? "" : "; passed over: " + List(skipped)));
  return true;
}

}  // namespace

bool IsBench(const std::vector<std::string>& ports, bool summary) {
  // With a summary wanted, a single named port is enough; without it, "all" still counts as
  // several even if one instrument answers.
  if (summary && !ports.empty()) return true;
  return ports.size() > 1 || std::find(ports.begin(), ports.end(), kAllPorts) != ports.end();
}

std::string NotChoosable(const PortInfo& port) {
  // The system console or a getty's line: a probe byte would reach that terminal.
  return port.terminal.empty() ? std::string() : port.terminal + ", never chosen by itself";
}

// One thread per port, all at once; returns when every port has ended.
void OnEveryPort(std::size_t ports, const std::function<void(std::size_t)>& work) {
  std::vector<std::thread> threads;
  // Each thread copies `work`, but what it captured by reference stays shared, so callers must
  // write only to their own index or lock. An exception leaving `work` would end the program.
  for (std::size_t i = 0; i < ports; ++i) threads.emplace_back(work, i);
  for (std::thread& t : threads) t.join();
}

bool ChooseBenchPorts(const std::vector<std::string>& options, const Messages& say,
                      std::vector<std::string>* devices, int* exitCode) {
  std::vector<std::string> all;
  for (const std::string& option : options) {
    std::vector<std::string> these;
    if (option == kAllPorts) {
      if (!AllAnswering(say, &these, exitCode)) return false;
    } else if (option == "auto" || option.empty()) {
      say.Error("--port " + (option.empty() ? std::string("\"\"") : option) +
                " names no port of several: name each port, or give --port all");
      *exitCode = kExitUsage;
      return false;
    } else {
      PortChoice choice;
      if (!ChoosePort(option, say, &choice, exitCode)) return false;
      these.push_back(choice.device);
    }
    // A device both named and found by "all" is kept once, at its first place; two threads on one
    // port would otherwise compete for it.
    for (const std::string& d : these)
      if (std::find(all.begin(), all.end(), d) == all.end()) all.push_back(d);
  }
  *devices = all;
  return true;
}

}  // namespace zorv::ctl

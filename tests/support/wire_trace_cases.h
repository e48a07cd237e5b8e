#pragma once
// The transactions and faults whose traffic tests/data/wire_traces.txt holds, the instrument
// memory and window texts they run with, and the file's readable hex form. No Qt: both the
// window's recorder and the session's trace test read it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/instrument.h"
#include "sim/pty_host.h"

namespace wire {

using zorv::sim::Fault;
using zorv::sim::FaultKind;
using zorv::sim::Memory;

enum class Action { Read, Write, WriteWithCurves, Probe, Disconnect, Close };

struct TraceCase {
  std::string name;
  Action action;
  Fault fault;
};

// One run of bytes in one direction: "> 57 30 04" from the tool, "< 03" from the instrument.
struct Run {
  bool toInstrument;
  std::vector<std::uint8_t> bytes;
};

inline std::string Format(const std::vector<Run>& runs) {
  std::string out;
  for (const Run& r : runs) {
    out += r.toInstrument ? ">" : "<";
    for (std::uint8_t b : r.bytes) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", b);
      out += hex;
    }
    out += "\n";
  }
  return out;
}

// The bytes of an instrument's trace in the file's form, opens and closes left out.
inline std::string Format(const std::vector<zorv::sim::TraceEntry>& trace) {
  std::vector<Run> runs;
  for (const auto& e : trace) {
    using D = zorv::sim::TraceEntry::Direction;
    if (e.direction != D::FromTool && e.direction != D::ToTool) continue;
    const bool toInstrument = e.direction == D::FromTool;
    if (runs.empty() || runs.back().toInstrument != toInstrument) runs.push_back({toInstrument, {}});
    runs.back().bytes.push_back(e.byte);
  }
  return Format(runs);
}

// The trace in the file's form once the line has been quiet for 60 ms: a last byte sent just
// before the close may still be on its way. `pause` waits about 5 ms (and may run an event loop).
template <typename Pause>
std::string QuietTraffic(const zorv::sim::PtyHost& host, Pause pause) {
  using Clock = std::chrono::steady_clock;
  std::size_t seen = host.trace().size();
  auto quietSince = Clock::now();
  while (Clock::now() - quietSince < std::chrono::milliseconds(60)) {
    pause();
    const std::size_t now = host.trace().size();
    if (now != seen) {
      seen = now;
      quietSince = Clock::now();
    }
  }
  return Format(host.trace());
}

constexpr char kTraceFileHeader[] =
    "# Bytes on the line, per transaction and fault, as tests/record_wire_traces.cpp recorded them\n"
    "# from the window against the virtual instrument. \"> \" from the tool, \"< \" from the\n"
    "# instrument, one line per run in one direction. Memory and window texts:\n"
    "# tests/support/wire_trace_cases.h.\n\n";

// name -> its lines, as Format gives them.
inline std::map<std::string, std::string> LoadTraces(const std::string& path, std::string* error) {
  std::map<std::string, std::string> traces;
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return traces;
  }
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.rfind("case ", 0) == 0) {
      name = line.substr(5);
      traces[name];
    } else if (!line.empty() && line[0] != '#' && !name.empty()) {
      traces[name] += line + "\n";
    }
  }
  return traces;
}

// The instrument the traces were recorded with: two-byte values whose halves differ, a range
// table unlike its index, Polish letters in the info text, a stored checksum that agrees.
inline Memory ReadMemory() {
  Memory m = zorv::sim::FactoryMemory();
  m.dateCodes = {1072, 30513, 11035};  // 2002.07.01, 2023.11.30, 2005.03.11
  m.rangeCountByte = 41;
  for (int i = 0; i < 128; ++i) m.ranges[i] = static_cast<std::uint8_t>(255 - i);
  m.coefficient = 0x1234;
  m.serialNo = 0x0102;
  const std::uint8_t text[] = {'K', 'a', 'l', 'i', 'b', 'r', 'a', 'c', 'j', 'a', ' ', 0xB3, 0xF3, 0xB9};
  m.infoText = {};
  for (std::size_t i = 0; i < sizeof text; ++i) m.infoText[i] = text[i];
  m.crc = 0xDD78;  // worked out apart from the tool's and the instrument's CRC code
  return m;
}

// What the window shows when a write is recorded (UTF-8).
struct WindowTexts {
  const char* dates[3];
  int rangeCount;
  const char* coefficient;
  const char* serialNo;
  const char* infoText;
  // Range entry n; entry 0 is set to 0 by every write.
  static int Range(int n) { return (n * 5 + 1) % 256; }
};
inline const WindowTexts kWriteTexts = {{"2015.12.31", "2049.12.31", "2002.07.01"},
                                        33,
                                        "4660",
                                        "258",
                                        "Serwis \xC5\x82\xC3\xB3"
                                        "d\xC5\xBA"};

inline std::vector<TraceCase> Cases() {
  std::vector<TraceCase> cases;
  auto add = [&](const std::string& name, Action a, FaultKind k = FaultKind::None, std::uint8_t cmd = 0,
                 std::size_t pos = 0) {
    cases.push_back({name, a, {k, cmd, pos}});
  };
  auto letter = [](char c) { return std::string(1, c); };
  add("read", Action::Read);
  for (char c : std::string("wsdzpkntc")) {
    const auto cmd = static_cast<std::uint8_t>(c);
    const std::size_t length = zorv::PayloadLength(cmd);
    add("read " + letter(c) + " no answer", Action::Read, FaultKind::Silent, cmd);
    add("read " + letter(c) + " wrong echo", Action::Read, FaultKind::WrongEcho, cmd);
    add("read " + letter(c) + " short payload", Action::Read, FaultKind::ShortPayload, cmd, length - 1);
    add("read " + letter(c) + " hang-up", Action::Read, FaultKind::HangUp, cmd);
  }
  add("write", Action::Write);
  for (char c : std::string("WSDZNKTPC")) {
    const auto cmd = static_cast<std::uint8_t>(c);
    const std::size_t length = zorv::PayloadLength(cmd);
    add("write " + letter(c) + " no ack", Action::Write, FaultKind::NoAck, cmd, length - 1);
    add("write " + letter(c) + " wrong ack", Action::Write, FaultKind::WrongAck, cmd, 0);
    add("write " + letter(c) + " hang-up", Action::Write, FaultKind::HangUp, cmd, length / 2);
  }
  add("write all silent", Action::Write, FaultKind::Silent);
  add("calib", Action::WriteWithCurves);
  add("calib W no ack", Action::WriteWithCurves, FaultKind::NoAck, 'W', 0);
  add("calib P wrong ack", Action::WriteWithCurves, FaultKind::WrongAck, 'P', 127);
  add("calib B no ack", Action::WriteWithCurves, FaultKind::NoAck, 'B', 100);
  add("calib B wrong ack", Action::WriteWithCurves, FaultKind::WrongAck, 'B', 0);
  add("calib B hang-up", Action::WriteWithCurves, FaultKind::HangUp, 'B', 3210);
  add("calib C no ack", Action::WriteWithCurves, FaultKind::NoAck, 'C', 1);
  add("calib C wrong ack", Action::WriteWithCurves, FaultKind::WrongAck, 'C', 0);
  add("calib C hang-up", Action::WriteWithCurves, FaultKind::HangUp, 'C', 1);
  add("probe", Action::Probe);
  add("probe no answer", Action::Probe, FaultKind::Silent, zorv::kProbe);
  add("probe wrong answer", Action::Probe, FaultKind::WrongAck, zorv::kProbe);
  add("probe hang-up", Action::Probe, FaultKind::HangUp, zorv::kProbe);
  add("disconnect", Action::Disconnect);
  add("disconnect no ack", Action::Disconnect, FaultKind::NoAck, zorv::kDisconnect);
  add("disconnect wrong ack", Action::Disconnect, FaultKind::WrongAck, zorv::kDisconnect);
  add("disconnect hang-up", Action::Disconnect, FaultKind::HangUp, zorv::kDisconnect);
  add("close", Action::Close);
  add("close no answer", Action::Close, FaultKind::Silent);
  return cases;
}

}  // namespace wire

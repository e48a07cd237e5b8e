// zorv-sim: the virtual ZORV 9000 on a pseudo-terminal, for training and for tests.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "link/termination_signals.h"
#include "sim/instrument.h"
#include "sim/pty_host.h"
#include "version.h"

using namespace zorv;
using namespace zorv::sim;

namespace {

// Shown by --help. It promises behaviour that main carries out: saved state, the link removed by
// host.Stop() and the exit status, so a change to one of them needs a change here too.
const char kDescription[] =
    "The virtual ZORV 9000: an instrument with its memory and serial protocol, on a pseudo-terminal.\n"
    "\n"
    "Training on the service tool without hardware:\n"
    "  1. mkdir -p ~/.local/share/zorv9000\n"
    "     zorv-sim --link ~/zorv-tty --state ~/zorv-sim.state \\\n"
    "       --write-ref ~/.local/share/zorv9000/zorv5000.bin\n"
    "     (the reference file then holds the curves the virtual instrument has, so the checksums agree)\n"
    "  2. put these lines, with the full path, into ~/.config/zorv9000.ini:\n"
    "       [DEVICES]\n"
    "       COM1=/home/<you>/zorv-tty\n"
    "  3. start zorv9000, choose COM 1 and press Connect.\n"
    "Writes are kept in the --state file, so the instrument remembers them across restarts.\n"
    "Stop zorv-sim with Ctrl+C (or SIGTERM, SIGHUP); the link is then removed and it exits with 128 + the\n"
    "signal's number, as a program killed by it would.";

// Returns the status rather than exiting, so that a `return Fail(...)` in main still runs
// PtyHost's destructor, which stops the thread and removes the link.
int Fail(const QString& text) {
  std::cerr << "zorv-sim: " << text.toStdString() << std::endl;
  return 2;
}

// Splits KIND[:LETTER[:POS]] at the colons: "short:p:10" gives ShortPayload, command 'p', position
// 10. The kind is matched in any case, but the letter is kept as typed, since 'p' and 'P' are
// different commands. Fields left out keep the defaults of Fault; malformed text gives nullopt.
std::optional<Fault> ParseFault(const QString& text) {
  const QStringList parts = text.split(':');
  const QString kind = parts.value(0).toLower();
  Fault fault;
  if (kind == "silent") {
    fault.kind = FaultKind::Silent;
  } else if (kind == "wrongecho") {
    fault.kind = FaultKind::WrongEcho;
  } else if (kind == "short") {
    fault.kind = FaultKind::ShortPayload;
  } else if (kind == "noack") {
    fault.kind = FaultKind::NoAck;
  } else if (kind == "wrongack") {
    fault.kind = FaultKind::WrongAck;
  } else if (kind == "hangup") {
    fault.kind = FaultKind::HangUp;
  } else if (kind == "alter") {
    fault.kind = FaultKind::StoreAltered;
  } else {
    return std::nullopt;
  }
  // Only "silent" may stand alone: its command then stays 0 and every byte is dropped. Any other
  // kind needs a command to act on.
  if (parts.size() > 3 || (fault.kind != FaultKind::Silent && parts.size() < 2)) return std::nullopt;
  if (parts.size() >= 2) {
    const QString letter = parts[1];
    bool ok = true;
    if (letter.compare("probe", Qt::CaseInsensitive) == 0) {
      fault.command = kProbe;
    } else if (letter.compare("disconnect", Qt::CaseInsensitive) == 0) {
      fault.command = kDisconnect;
    } else if (letter.startsWith("0x", Qt::CaseInsensitive)) {
      // The range is checked before the narrowing cast: 0x1FF is 511 and would otherwise be stored
      // as 0xFF. A bare "0x" has no digits, so toUInt clears ok.
      const uint value = letter.mid(2).toUInt(&ok, 16);
      ok = ok && value <= 0xFF;
      // Takes exactly one ASCII character. An empty field, as in "short::10", falls through to the
      // refusal below; bytes from 0x80 up have to be given as 0xNN.
      fault.command = static_cast<std::uint8_t>(value);
    } else if (letter.size() == 1 && letter[0].unicode() < 0x80) {
      fault.command = static_cast<std::uint8_t>(letter[0].unicode());
    } else {
      ok = false;
    }
    if (!ok) return std::nullopt;
  }
  if (parts.size() == 3) {
    bool ok = false;
    // Refuses an empty, negative or non-numeric position. There is no upper limit here, because
    // the length of the command's payload is not considered.
    fault.position = parts[2].toULong(&ok);
    if (!ok) return std::nullopt;
  }
  return fault;
}

void PrintTrace(const std::vector<TraceEntry>& entries, std::chrono::steady_clock::time_point origin) {
  for (const TraceEntry& e : entries) {
    const double ms = std::chrono::duration<double, std::milli>(e.time - origin).count();
    char line[96];
    // Control bytes are shown as a dot, so that a received 0x0A cannot break the
    // one-line-per-entry output.
    const char c = (e.byte >= 0x20 && e.byte < 0x7F) ? static_cast<char>(e.byte) : '.';
    switch (e.direction) {
      case TraceEntry::Direction::FromTool:
        std::snprintf(line, sizeof line, "+%.3f ms  tool>  %02X '%c'", ms, e.byte, c);
        break;
      case TraceEntry::Direction::ToTool:
        std::snprintf(line, sizeof line, "+%.3f ms  <inst  %02X '%c'", ms, e.byte, c);
        break;
      case TraceEntry::Direction::Opened:
        std::snprintf(line, sizeof line, "+%.3f ms  port opened by the tool", ms);
        break;
      case TraceEntry::Direction::Closed:
        std::snprintf(line, sizeof line, "+%.3f ms  port closed by the tool", ms);
        break;
    }
    std::cout << line << '\n';
  }
  // One flush per batch keeps piped output current without flushing each line; main calls this
  // every tick, mostly with nothing to print.
  if (!entries.empty()) std::cout.flush();
}

}  // namespace

// The order matters: options are checked and the memory chosen first, then the reference file is
// written from that memory, the host is configured, the signals are blocked and the thread
// started. After that the loop wakes every 50 ms until a stop signal arrives.
int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("zorv-sim");
  QCoreApplication::setApplicationVersion(ZORV_VERSION);
  QCommandLineParser parser;
  parser.setApplicationDescription(kDescription);
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption link(
      "link", "Make PATH a symbolic link to the device (renewed on replug, removed at exit).", "PATH");
  const QCommandLineOption state(
      "state", "Load the memory from FILE if it exists, save it after every write.", "FILE");
  const QCommandLineOption writeRef(
      "write-ref", "Write a reference file whose curves match the memory, then run.", "FILE");
  const QCommandLineOption writeRefOnly("write-ref-only", "With --write-ref: exit after writing the file.");
  const QCommandLineOption pace("pace", "Pace the line at 9600 baud, 8N1 (about 1.04 ms per byte).");
  const QCommandLineOption delay("delay", "Hold every answer MS milliseconds (0..16), as a USB adapter may.",
                                 "MS", "0");
  const QCommandLineOption fault(
      "fault",
      "Inject a fault KIND[:LETTER[:POS]]: silent, wrongecho:w, short:p:10 (POS payload "
      "bytes only), noack:T:4 / wrongack:B:0 (chunk POS), hangup:P:5 (payload byte POS; "
      "reads on the letter), alter:N:1 (write N acknowledged but stored with payload byte POS "
      "off by one bit). LETTER may also be probe, disconnect or 0xNN.",
      "KIND");
  const QCommandLineOption cooked(
      "cooked",
      "Leave the device as a terminal program would (line editing, echo, CR to NL, "
      "Xon/Xoff): the tool must set the line up itself.");
  const QCommandLineOption probeAnswer("probe-answer",
                                       "Answer the presence probe with the bytes HEX (e.g. 03ff).", "HEX");
  const QCommandLineOption trace("trace", "Print every byte with a time stamp, one per line.");
  parser.addOptions({link, state, writeRef, writeRefOnly, pace, delay, fault, probeAnswer, trace, cooked});
  // Ends the process itself for --help, --version and unknown options.
  parser.process(app);

  HostOptions options;
  options.pace = parser.isSet(pace);
  options.cooked = parser.isSet(cooked);
  bool ok = false;
  // Text that is not a number also converts to 0, so ok has to be tested along with the range.
  options.answerDelayMs = parser.value(delay).toInt(&ok);
  if (!ok || options.answerDelayMs < 0 || options.answerDelayMs > 16) return Fail("--delay takes 0 to 16");
  // Makes the path absolute without resolving links: a link left from an earlier run must be
  // replaced, not followed to its old device.
  if (parser.isSet(link)) options.linkPath = QFileInfo(parser.value(link)).absoluteFilePath().toStdString();
  if (parser.isSet(state)) options.statePath = parser.value(state).toStdString();
  if (parser.isSet(writeRefOnly) && !parser.isSet(writeRef))
    return Fail("--write-ref-only needs --write-ref");

  std::string error;
  Memory memory = FactoryMemory();
  // Loaded here although Start loads the same file again, because the reference file needs these
  // curves before the host runs. A file that does not exist yet is no error: the factory memory
  // stands.
  if (!options.statePath.empty() && QFileInfo::exists(parser.value(state)) &&
      !LoadMemory(&memory, options.statePath, &error)) {
    return Fail(QString::fromStdString(error));
  }
  if (parser.isSet(writeRef)) {
    if (!WriteReferenceFile(memory.curves, parser.value(writeRef).toStdString(), &error)) {
      return Fail(QString::fromStdString(error));
    }
    std::cout << "reference file: " << QFileInfo(parser.value(writeRef)).absoluteFilePath().toStdString()
              << std::endl;
    if (parser.isSet(writeRefOnly)) return 0;
  }

  PtyHost host(options, memory);
  if (parser.isSet(fault)) {
    const std::optional<Fault> f = ParseFault(parser.value(fault));
    if (!f) return Fail("bad --fault " + parser.value(fault));
    host.setFault(*f);
  }
  if (parser.isSet(probeAnswer)) {
    const QByteArray hex = parser.value(probeAnswer).toLatin1();
    const QByteArray bytes = QByteArray::fromHex(hex);
    // fromHex skips characters that are not hex digits, so the lengths are compared: "03zz" yields
    // one byte for four characters and is refused, as are "3ff" and "03 ff".
    if (hex.isEmpty() || bytes.size() * 2 != hex.size())
      return Fail("bad --probe-answer " + parser.value(probeAnswer));
    host.setProbeAnswer({bytes.begin(), bytes.end()});
  }

  // Block the stop signals before the host's thread exists, so that only sigtimedwait takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // The host's thread inherits this mask. Were a signal left unblocked there, its default action
  // would kill the process before the link is removed and the state saved.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Taken before Start, so that no trace entry lies before the origin.
  const auto origin = std::chrono::steady_clock::now();
  if (!host.Start(&error)) return Fail(QString::fromStdString(error));
  std::cout << "device: " << host.slavePath() << '\n';
  if (!options.linkPath.empty()) std::cout << "link: " << options.linkPath << '\n';
  std::cout.flush();

  const bool printTrace = parser.isSet(trace);
  auto unpluggedSince = std::chrono::steady_clock::time_point{};
  int stoppedBy = 0;
  for (;;) {
    const timespec tick{0, 50'000'000};
    // Returns the signal's number at once when one is pending, or -1 when the tick runs out.
    stoppedBy = sigtimedwait(&stopSignals, nullptr, &tick);
    if (stoppedBy > 0) break;
    // Taken even when nothing is printed, as the trace would otherwise grow for as long as the
    // simulator runs.
    std::vector<TraceEntry> entries = host.takeTrace();
    if (printTrace) PrintTrace(entries, origin);
    if (!host.plugged()) {
      // A hang-up fault closed the line: plug a fresh device in after a second, as a technician would.
      const auto now = std::chrono::steady_clock::now();
      // The zero time point means "plugged in". The first tick that finds the line closed notes
      // the time; a later one, more than a second on, replugs.
      if (unpluggedSince == std::chrono::steady_clock::time_point{}) {
        unpluggedSince = now;
        std::cout << "hang-up: the instrument closed its side" << std::endl;
      } else if (now - unpluggedSince > std::chrono::seconds(1)) {
        // Cleared so that the next hang-up gets its own message and its own second of waiting.
        unpluggedSince = {};
        if (!host.Replug(&error)) return Fail(QString::fromStdString(error));
        std::cout << "device: " << host.slavePath() << std::endl;
      }
    }
  }
  // Joins the thread first, so the memory saved and the trace printed below are final.
  host.Stop();
  // Saves even if no write command came, so a first run leaves a state file too; a failure here is
  // reported.
  if (!options.statePath.empty() && !SaveMemory(host.memory(), options.statePath, &error)) {
    return Fail(QString::fromStdString(error));
  }
  // Prints what was recorded after the last tick, including bytes handled while stopping.
  if (printTrace) PrintTrace(host.takeTrace(), origin);
  return zorv::TerminationExitCode(stoppedBy);
}

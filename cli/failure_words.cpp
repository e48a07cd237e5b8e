/*
 * Puts the Outcome of a transaction into words and, where a command ends on it, into an exit code.
 * CommandsSent and StopReport both walk the list from CommandsOfWrite and return text without
 * printing it. ReportFailure and StoppedBySignal print through Messages and return the exit code.
 * Nothing is stored between calls.
 */
#include "cli/failure_words.h"

#include <cstdio>

#include "cli/exit_codes.h"
#include "cli/machine.h"
#include "records/service_record.h"

namespace zorv::ctl {

namespace {

std::string Hex2(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

std::string Letter(std::uint8_t command) { return std::string(1, static_cast<char>(command)); }

// Null means the letter belongs to no write step, and the failure text then names no chunk.
const Step* WriteStepOf(std::uint8_t letter) {
  for (const Step& step : kWriteSteps)
    if (step.letter == letter) return &step;
  return nullptr;
}

}  // namespace

// Names complete commands only; StopReport is the one that also tells of a command cut off midway.
std::string CommandsSent(const Outcome& outcome, bool withCurves) {
  std::string sent;
  for (const CommandRecord& c : CommandsOfWrite(outcome, withCurves))
    if (c.sent == CommandSent::Whole) sent += (sent.empty() ? "" : " ") + Letter(c.letter);
  return sent.empty() ? "none" : sent;
}

// Which commands went out whole, which in part (whole chunks only, each acknowledged), which not.
std::string StopReport(const Outcome& o, bool withCurves) {
  std::string sent, partly, rest;
  // Puts a space before every item but the first, so the lists need no trimming.
  auto add = [](std::string* list, const std::string& item) { *list += (list->empty() ? "" : " ") + item; };
  for (const CommandRecord& c : CommandsOfWrite(o, withCurves)) {
    const std::string letter(1, static_cast<char>(c.letter));
    switch (c.sent) {
      case CommandSent::Whole:
        add(&sent, letter);
        break;
      case CommandSent::Partly:
        // With 3 of 8 chunks acknowledged for a command X other than the curves, this reads ";
        // partly sent: X (3 of 8 bytes, each acknowledged)". It is assigned, not appended, so it
        // holds one command.
        partly = "; partly sent: " + letter + " (" + std::to_string(c.acknowledged) + " of " +
                 std::to_string(c.chunks) + (c.letter == kWriteCurves ? " chunks" : " bytes") +
                 ", each acknowledged)";
        // The same command is also listed as unsent, because its remaining chunks are still
        // missing from the instrument.
        add(&rest, letter + " (the rest)");
        break;
      case CommandSent::None:
        add(&rest, letter);
        break;
    }
  }
  // `partly` brings its own "; " and so vanishes from the sentence when no command was cut off.
  return "the write ended between two chunks; sent completely: " + (sent.empty() ? "none" : sent) + partly +
         "; not sent: " + (rest.empty() ? "none" : rest) + ". Write again to finish.";
}

// The head depends on the transaction and the reason on the failure kind. Only a write looks up
// its step, so only a write can name the byte or chunk it stopped at.
int ReportFailure(const Outcome& o, Transaction transaction, const std::string& device, const Messages& say) {
  const bool write = transaction == Transaction::Write;
  std::string head;
  switch (transaction) {
    case Transaction::Probe:
      head = "no instrument answers the probe on " + device;
      break;
    case Transaction::Read:
      head = "Device is not responding (code " + Letter(o.command) + ")";
      break;
    case Transaction::Write:
      head = "Device is not responding  (code " + Letter(o.command) + ")";
      break;
    case Transaction::Disconnect:
      head = "Device is not responding  (code 2(hex))";
      break;
  }
  std::string why;
  const Step* step = write ? WriteStepOf(o.command) : nullptr;
  // Chunks are counted from 0 in the Outcome and from 1 in the text: chunk 0 of a step with 8
  // single bytes reads " byte 1 of 8". chunkBytes is a divisor here, so no write step may have it
  // zero.
  const std::string chunk = step ? (step->chunkBytes > 1 ? " chunk " : " byte ") +
                                       std::to_string(o.chunk + 1) + " of " +
                                       std::to_string(step->payloadBytes / step->chunkBytes)
                                 : std::string();
  switch (o.kind) {
    case FailureKind::NoAnswer:
      why = "no answer";
      break;
    case FailureKind::WrongEcho:
      why = "answered " + Hex2(o.answer) + " instead of the echo '" + Letter(o.command) + "'";
      break;
    case FailureKind::ShortPayload:
      why = "the answer came short";
      break;
    case FailureKind::MissingAck:
      // Without a write step there is no chunk to name, so the plain "no answer" is used.
      why = step ? "no acknowledgement for" + chunk : "no answer";
      break;
    case FailureKind::WrongAck:
      why = "answered " + Hex2(o.answer) + " instead of the acknowledgement 0x03" +
            (step ? " for" + chunk : "");
      break;
    case FailureKind::HangUp:
      why = "the line hung up (adapter pulled, or the other side closed)";
      break;
    default:
      why = FailureKindName(o.kind);
      break;
  }
  // Nothing at all came back from a link byte or from the first read command: nobody is there.
  const bool nobody = o.kind != FailureKind::HangUp &&
                      (transaction == Transaction::Probe || transaction == Transaction::Disconnect ||
                       (transaction == Transaction::Read && o.kind == FailureKind::NoAnswer &&
                        o.command == kReadSteps[0].letter));
  std::string text = head + ": " + why;
  // Only a read needs the device added: the probe's head already names it.
  if (transaction == Transaction::Read && nobody) text += "; no instrument answers on " + device;
  say.Error(text);
  return nobody ? kExitNoInstrument : kExitStoppedAnswering;
}

// The signal is read once, so the message and the exit code speak of the same one. `what` is the
// caller's account of where the work stood.
int StoppedBySignal(const Messages& say, const std::string& what) {
  const int signal = StopSignal();
  say.Error(std::string("stopped by ") + SignalName(signal) + ": " + what);
  return StopExitCode(signal);
}

}  // namespace zorv::ctl

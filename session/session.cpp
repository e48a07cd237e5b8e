/*
 * Runs the instrument's transactions over the one port the session owns. A read walks its step
 * table, exchanging a letter for an answer and decoding each into the caller's set; a write walks
 * its own table and waits for an answer after every chunk. A link must be opened or attached
 * first. The first failure ends a transaction with an outcome naming the command, and the link
 * stays open until the caller closes it.
 */
#include "session/session.h"

#include <array>
#include <vector>

namespace zorv {

const char* FailureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::None:
      return "ok";
    case FailureKind::CannotOpen:
      return "cannot open";
    case FailureKind::NoAnswer:
      return "no answer";
    case FailureKind::WrongEcho:
      return "wrong echo";
    case FailureKind::ShortPayload:
      return "short payload";
    case FailureKind::MissingAck:
      return "missing acknowledgement";
    case FailureKind::WrongAck:
      return "wrong acknowledgement";
    case FailureKind::HangUp:
      return "hang-up";
    case FailureKind::Stopped:
      return "stopped";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // warn when a new kind is not named.
  return "";
}

bool Session::Open(const std::string& device, PortOpenError* error, const DiscoveryRoots& roots) {
  // The old link goes first, so reopening the same device does not meet this session's own hold on
  // it. When opening fails, the session is left closed.
  Close();
  link_ = OpenSerialPort(device, error, roots);
  return link_ != nullptr;
}

void Session::Attach(std::unique_ptr<Port> link) { link_ = std::move(link); }

void Session::Close() { link_.reset(); }

Outcome Session::Failed(FailureKind kind, std::uint8_t command, std::size_t chunk,
                        std::uint8_t answer) const {
  Outcome o;
  o.kind = kind;
  o.command = command;
  o.chunk = chunk;
  o.answer = answer;
  return o;
}

Session::Ack Session::ReadAck(std::uint8_t* answer) {
  const ReadResult r = link_->Read(answer, 1);
  // The count is tested before the end, so a byte that arrived just before a hang-up is still
  // judged by its value.
  if (r.count != 1) return r.end == ReadEnd::HangUp ? Ack::HungUp : Ack::Missing;
  return *answer == kAck ? Ack::Ok : Ack::Other;
}

// Only for an answer that is not Ok, which would come out as HangUp; callers test for Ok first.
FailureKind Session::KindOf(Ack ack) {
  return ack == Ack::Other     ? FailureKind::WrongAck
         : ack == Ack::Missing ? FailureKind::MissingAck
                               : FailureKind::HangUp;
}

Outcome Session::SendLinkByte(std::uint8_t byte, bool awaitAck) {
  if (!isOpen()) return Failed(FailureKind::CannotOpen, byte);
  link_->Write(&byte, 1);
  if (!awaitAck) return {};
  // Only the first byte of the answer counts; anything after it is flushed by the next open.
  std::uint8_t answer = 0;
  const Ack ack = ReadAck(&answer);
  if (ack == Ack::Ok) return {};
  return Failed(KindOf(ack), byte, 0, answer);
}

Outcome Session::Probe() { return SendLinkByte(kProbe, true); }

Outcome Session::Disconnect(bool awaitAck) { return SendLinkByte(kDisconnect, awaitAck); }

Outcome Session::Exchange(const Step& step, std::uint8_t* payload, const ParameterSet& set,
                          SessionObserver* observer) {
  // Sized for the longest first read in the table, the letter plus the range count.
  std::array<std::uint8_t, 1 + kRangeCountBytes> echo{};
  link_->Write(&step.letter, 1);
  if (observer) observer->CommandSent(step, set);
  const ReadResult answer = link_->Read(echo.data(), step.echoBytes);
  const bool hungUp = answer.end == ReadEnd::HangUp;
  if (answer.count == 0) return Failed(hungUp ? FailureKind::HangUp : FailureKind::NoAnswer, step.letter);
  // Checked before the length, so a wrong letter is reported as WrongEcho even when the answer is
  // also short.
  if (echo[0] != step.letter) return Failed(FailureKind::WrongEcho, step.letter, 0, echo[0]);
  // "z" brings its payload in the echo's read.
  if (answer.count != step.echoBytes)
    return Failed(hungUp ? FailureKind::HangUp : FailureKind::ShortPayload, step.letter);
  // Copies nothing when the echo is the letter alone. The second read also writes from the start
  // of payload, so a step may bring bytes in one of the two reads, not both.
  std::copy(echo.begin() + 1, echo.begin() + static_cast<std::ptrdiff_t>(step.echoBytes), payload);
  if (step.payloadBytes == 0) return {};
  const ReadResult rest = link_->Read(payload, step.payloadBytes);
  if (rest.count != step.payloadBytes)
    return Failed(rest.end == ReadEnd::HangUp ? FailureKind::HangUp : FailureKind::ShortPayload, step.letter);
  return {};
}

Outcome Session::Read(ParameterSet* set, SessionObserver* observer) {
  if (!isOpen()) return Failed(FailureKind::CannotOpen, kReadSteps[0].letter);
  // Shared by all steps, so no read step may have a payload longer than kRangeEntries.
  std::array<std::uint8_t, kRangeEntries> payload{};
  for (const Step& step : kReadSteps) {
    const Outcome o = Exchange(step, payload.data(), *set, observer);
    if (!o.ok()) return o;
    // Decoded only after the whole answer is in, so a failed step leaves its field as it was.
    DecodeField(step.fills, payload.data(), set);
    if (observer) observer->StepDone(step, *set);
  }
  return {};
}

Outcome Session::Write(const ParameterSet& set, const CurvesBlock* curves, SessionObserver* observer,
                       const std::function<bool()>& stop) {
  if (!isOpen()) return Failed(FailureKind::CannotOpen, kWriteSteps[0].letter);
  int units = 0;
  // The last step is recognised by its address, which works only while the loop takes steps by
  // reference.
  const Step* last = &kWriteSteps.back();
  for (const Step& step : kWriteSteps) {
    if (step.curves && !curves) continue;
    std::vector<std::uint8_t> field;
    const std::uint8_t* data = nullptr;
    if (step.curves) {
      data = curves->data();
    } else {
      // field owns the encoded bytes that data points to, so it has to live until SendAcked
      // returns.
      field = EncodeField(set, step.fills);
      data = field.data();
    }
    // The letter goes alone with no echo; the first byte read after it acknowledges the first chunk.
    link_->Write(&step.letter, 1);
    const Outcome o = SendAcked(step, data, set, &units, observer, stop, &step == last);
    if (!o.ok()) return o;
  }
  return {};
}

Outcome Session::SendAcked(const Step& step, const std::uint8_t* data, const ParameterSet& set, int* units,
                           SessionObserver* observer, const std::function<bool()>& stop, bool lastStep) {
  // The curves make 7680 / 32 = 240 chunks. A remainder would be dropped, so the payload must be a
  // multiple of the chunk size; read steps, whose chunk size is 0, must not come here.
  const std::size_t chunks = step.payloadBytes / step.chunkBytes;
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    link_->Write(data + chunk * step.chunkBytes, step.chunkBytes);
    if (observer) observer->ChunkSent(step, chunk, *units);
    // Each chunk waits for its acknowledgement: the instrument stores as it goes and has no buffer.
    std::uint8_t answer = 0;
    const Ack ack = ReadAck(&answer);
    if (ack != Ack::Ok) return Failed(KindOf(ack), step.letter, chunk, answer);
    *units += UnitsPerChunk(step);
    if (observer) observer->ChunkAcknowledged(step, chunk, *units);
    // Told before the stop check, so a command that was fully acknowledged is reported as done
    // even when the write ends there.
    if (observer && chunk + 1 == chunks) observer->StepDone(step, set);
    // The last chunk of the last step ends the write anyway.
    const bool more = !lastStep || chunk + 1 < chunks;
    // Asked only once the chunk's answer is in, so no acknowledgement is left pending on the line.
    // Stopping after a command's third chunk reports chunk 2.
    if (more && stop && stop()) return Failed(FailureKind::Stopped, step.letter, chunk);
  }
  return {};
}

}  // namespace zorv

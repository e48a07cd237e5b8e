#pragma once
// The instrument's transactions over the port seam, for every front end. Synchronous, no
// threads, no Qt: each call runs to its end on the caller's thread.
//
//   zorv::Session s;
//   zorv::PortOpenError why;
//   if (!s.Open("/dev/ttyUSB0", &why)) ...;       // word `why` for the user
//   zorv::ParameterSet set;
//   zorv::Outcome o = s.Read(&set, &observer);    // o.ok(), or o.kind and o.command
//   s.Close();
//
// The port is opened by Open and stays open until Close (or the destructor), so that a front end
// can report a failure while the port is still held, as the window does. Every transaction
// stops at its first failure; nothing is retried.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/port.h"
#include "protocol/parameter_set.h"
#include "session/steps.h"

namespace zorv {

enum class FailureKind {
  None,
  CannotOpen,    // Open failed; Outcome::open says why
  NoAnswer,      // read step: no echo within the time-out
  WrongEcho,     // read step: the first byte answered was not the letter
  ShortPayload,  // read step: fewer payload bytes than the command's length
  MissingAck,    // write chunk, probe or disconnect request: no byte within the time-out
  WrongAck,      // write chunk, probe or disconnect request: a byte other than 0x03
  HangUp,        // the line went away (the port said so of a read)
  Stopped,       // Write's stop check asked to end, after the last chunk was acknowledged
};

const char* FailureKindName(FailureKind kind);

struct Outcome {
  FailureKind kind = FailureKind::None;
  std::uint8_t command = 0;  // the failing command letter, kProbe or kDisconnect
  std::size_t chunk = 0;     // write: index of the chunk that failed (or the last acknowledged, Stopped)
  std::uint8_t answer = 0;   // WrongEcho, WrongAck: the byte that came
  PortOpenError open;        // CannotOpen
  bool ok() const { return kind == FailureKind::None; }
};

// Told of the progress of a transaction. Every call has a default that does nothing, so a front
// end overrides what it uses and a new call can be added without touching the others.
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  // A step has completed: for a read, `set` now holds its field (and those before it); for a
  // write, the command's last chunk was acknowledged.
  virtual void StepDone(const Step& step, const ParameterSet& set) {
    (void)step;
    (void)set;
  }
  // A read command's letter was handed to the port; its answer has not been awaited yet, so
  // what a front end does here runs while the answer is on the line. `set` holds the fields of
  // the steps before it (each already told by StepDone). Not called for a write.
  virtual void CommandSent(const Step& step, const ParameterSet& set) {
    (void)step;
    (void)set;
  }
  // A write chunk was handed to the port; its acknowledgement has not been awaited yet, so what
  // a front end does here (painting the progress so far) runs while the chunk and its answer are
  // on the line. `units` are the progress units acknowledged before it.
  virtual void ChunkSent(const Step& step, std::size_t chunk, int units) {
    (void)step;
    (void)chunk;
    (void)units;
  }
  // A write chunk was acknowledged; `units` is the running total of the transaction
  // (WriteProgressTotal at its end).
  virtual void ChunkAcknowledged(const Step& step, std::size_t chunk, int units) {
    (void)step;
    (void)chunk;
    (void)units;
  }
};

class Session {
 public:
  Session() = default;
  ~Session() { Close(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the device (e.g. "/dev/ttyUSB0", "COM1") as the instrument's link with OpenSerialPort:
  // other programs' locks (under `roots`) honoured, then for exclusive use. False with *error
  // filled when it cannot; a session already open is closed first.
  bool Open(const std::string& device, PortOpenError* error = nullptr, const DiscoveryRoots& roots = {});
  // Takes a link that is already open (an instrument in the same process, in tests).
  void Attach(std::unique_ptr<Port> link);
  void Close();
  bool isOpen() const { return link_ != nullptr; }
  // The serial port's handle while one is open, else kNoPort.
  PortHandle port() const { return link_ ? link_->handle() : kNoPort; }

  // Each of these needs an open session (else CannotOpen).
  // The presence probe: ok when the first byte answered is the acknowledge byte.
  Outcome Probe();
  // The disconnect request; with awaitAck false it is only sent (as Close does) and always ok.
  Outcome Disconnect(bool awaitAck = true);
  // The nine read commands in order. Each field goes into *set the moment its answer is complete
  // (then StepDone), so a read that fails at step k has filled steps 1..k-1 and left the rest.
  Outcome Read(ParameterSet* set, SessionObserver* observer = nullptr);
  // The write commands in order, with B (the curves, in 32-byte chunks) only when `curves` is
  // given, and C last sending set.crc as it stands (see ChecksumOf). `stop` is asked after every
  // acknowledged chunk that is not the last: true ends the write with Stopped.
  Outcome Write(const ParameterSet& set, const CurvesBlock* curves, SessionObserver* observer = nullptr,
                const std::function<bool()>& stop = nullptr);

 private:
  enum class Ack { Ok, Other, Missing, HungUp };
  // Reads the one byte that answers a chunk or a link byte.
  Ack ReadAck(std::uint8_t* answer);
  static FailureKind KindOf(Ack ack);
  // The probe or the disconnect request: the one byte out, then (with awaitAck) its answer.
  Outcome SendLinkByte(std::uint8_t byte, bool awaitAck);
  // Sends a write step's payload chunk by chunk, each acknowledged before the next goes.
  Outcome SendAcked(const Step& step, const std::uint8_t* data, const ParameterSet& set, int* units,
                    SessionObserver* observer, const std::function<bool()>& stop, bool lastStep);
  // A read step: the letter out (then CommandSent), the echo and the payload in.
  Outcome Exchange(const Step& step, std::uint8_t* payload, const ParameterSet& set,
                   SessionObserver* observer);
  Outcome Failed(FailureKind kind, std::uint8_t command, std::size_t chunk = 0,
                 std::uint8_t answer = 0) const;

  std::unique_ptr<Port> link_;
};

}  // namespace zorv

#pragma once
// The virtual instrument behind the session's port seam in the same process, for the session's
// tests where a pseudo-terminal adds nothing: every byte written reaches the instrument at once,
// its answers wait to be read, a read short of its bytes ends at its deadline without waiting
// (the line is quiet: a half-received command is dropped, as after a real pause), and after the
// instrument hangs up every read ends with HangUp and nothing more is taken.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "link/port.h"
#include "sim/instrument.h"

class InstrumentPort final : public zorv::Port {
 public:
  explicit InstrumentPort(zorv::sim::Instrument* instrument) : instrument_(instrument) {}

  zorv::ReadResult Read(std::uint8_t* buffer, std::size_t n) override {
    zorv::ReadResult result;
    while (result.count < n && !answers_.empty()) {
      buffer[result.count++] = answers_.front();
      answers_.pop_front();
    }
    if (result.count == n) return result;
    result.end = hungUp_ ? zorv::ReadEnd::HangUp : zorv::ReadEnd::Deadline;
    if (!hungUp_) instrument_->ResetFraming();
    return result;
  }

  std::size_t Write(const std::uint8_t* data, std::size_t n) override {
    std::size_t taken = 0;
    while (taken < n && !hungUp_) {
      const zorv::sim::Reaction reaction = instrument_->Receive(data[taken]);
      sent_->push_back(data[taken++]);
      answers_.insert(answers_.end(), reaction.answer.begin(), reaction.answer.end());
      hungUp_ = reaction.hangUp;
    }
    return taken;
  }

  // Every byte the instrument took, in order; kept by the caller so it outlives the port.
  void RecordSentInto(std::vector<std::uint8_t>* sent) { sent_ = sent; }

 private:
  zorv::sim::Instrument* instrument_;
  std::deque<std::uint8_t> answers_;
  std::vector<std::uint8_t> ignored_;
  std::vector<std::uint8_t>* sent_ = &ignored_;
  bool hungUp_ = false;
};

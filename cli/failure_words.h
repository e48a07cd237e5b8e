#pragma once
// The words for a transaction that failed or was stopped, and the exit code that goes with them.
#include <string>

#include "cli/messages.h"
#include "session/session.h"

namespace zorv::ctl {

// The wording of a failed transaction, and its exit code.
enum class Transaction { Probe, Read, Write, Disconnect };
int ReportFailure(const Outcome& outcome, Transaction transaction, const std::string& device,
                  const Messages& say);

// "W S D Z N K T P": the commands of the write that went out completely before `outcome`.
std::string CommandsSent(const Outcome& outcome, bool withCurves);
// What a write stopped between two chunks sent: whole, in part, not at all.
std::string StopReport(const Outcome& outcome, bool withCurves);

// "stopped by SIGINT: `what`", and the exit code of the signal that came.
int StoppedBySignal(const Messages& say, const std::string& what);

}  // namespace zorv::ctl

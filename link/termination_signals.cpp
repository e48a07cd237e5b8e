#include "link/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>

namespace zorv {
namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");
int pipeEnds[2] = {-1, -1};

extern "C" void OnTermination(int signal) {
  const int savedErrno = errno;
  int none = 0;
  if (!received.compare_exchange_strong(none, signal)) {
    // Asked twice: whatever the first request is still waiting for, the user wants out now.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  const char byte = static_cast<char>(signal);
  if (pipeEnds[1] >= 0) (void)!write(pipeEnds[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

bool InstallTerminationHandlers() {
  if (pipeEnds[0] < 0 && pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnTermination;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, s);
  // Interrupted reads and polls go on by themselves; the loops ask for the flag between chunks.
  action.sa_flags = SA_RESTART;
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) != 0) return false;
    // A signal ignored from the start (nohup) stays ignored, as the one who started us asked.
    if (old.sa_handler == SIG_IGN) continue;
    if (sigaction(s, &action, nullptr) != 0) return false;
  }
  return true;
}

int TerminationSignal() { return received.load(); }

int TerminationPipe() { return pipeEnds[0]; }

void DrainTerminationPipe() {
  char bytes[16];
  while (pipeEnds[0] >= 0 && read(pipeEnds[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace zorv

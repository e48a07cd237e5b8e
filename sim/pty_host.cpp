#include "sim/pty_host.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace zorv::sim {

namespace {

// 9600 baud, 8N1: ten bit times per byte.
constexpr auto kByteTime = std::chrono::nanoseconds(10'000'000'000LL / 9600);
constexpr int kPollMs = 100;
// While nobody holds the slave open the master reports a hang-up on every poll: nap instead of spinning.
constexpr int kIdleNapMs = 2;
constexpr auto kSilence = std::chrono::seconds(1);

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w > 0) {
      data += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && errno == EAGAIN) {
      // The tool is not reading and the pty buffer is full: wait a little, then give the bytes up.
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 200) <= 0 || (p.revents & (POLLHUP | POLLERR))) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Points `link` at `target`, replacing an older link in one step.
bool PointLink(const std::string& link, const std::string& target, std::string* error) {
  const std::string temp = link + ".tmp" + std::to_string(getpid());
  unlink(temp.c_str());
  if (symlink(target.c_str(), temp.c_str()) != 0) {
    SetError(error, ErrnoText(("symlink " + temp).c_str()));
    return false;
  }
  if (rename(temp.c_str(), link.c_str()) != 0) {
    SetError(error, ErrnoText(("rename to " + link).c_str()));
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

PtyHost::PtyHost(const HostOptions& options, const Memory& memory) : options_(options), instrument_(memory) {}

PtyHost::~PtyHost() { Stop(); }

bool PtyHost::Start(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return true;
  if (!options_.statePath.empty() && access(options_.statePath.c_str(), F_OK) == 0) {
    Memory memory;
    if (!LoadMemory(&memory, options_.statePath, error)) return false;
    instrument_.setMemory(memory);
  }
  if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
    SetError(error, ErrnoText("pipe"));
    return false;
  }
  if (!OpenPtyLocked(error)) {
    close(wake_[0]);
    close(wake_[1]);
    wake_[0] = wake_[1] = -1;
    return false;
  }
  running_ = true;
  thread_ = std::thread(&PtyHost::Run, this);
  return true;
}

void PtyHost::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    running_ = false;
    WakeLocked();
  }
  thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  CloseMasterLocked();
  if (!options_.linkPath.empty()) {
    char target[PATH_MAX];
    const ssize_t n = readlink(options_.linkPath.c_str(), target, sizeof target - 1);
    // Only our own link: another instrument may have taken the path over meanwhile.
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == slavePath_)
      unlink(options_.linkPath.c_str());
  }
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

bool PtyHost::OpenPtyLocked(std::string* error) {
  const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    SetError(error, ErrnoText("posix_openpt"));
    return false;
  }
  char name[128];
  if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0 ||
      fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    SetError(error, ErrnoText("pty setup"));
    close(fd);
    return false;
  }
  // Raw from the start, and opened once so that the master reports the hang-up of a closed slave.
  // The slave is closed again at once: the tool's opens and closes must be the only ones.
  const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios tio{};
  if (slave < 0 || tcgetattr(slave, &tio) != 0) {
    SetError(error, ErrnoText(("open " + std::string(name)).c_str()));
    if (slave >= 0) close(slave);
    close(fd);
    return false;
  }
  if (options_.cooked) {
    // What `stty sane` sets: line editing, echo, CR read as NL, NL sent as CR NL, Xon/Xoff.
    tio.c_iflag = BRKINT | ICRNL | IMAXBEL | IXON;
    tio.c_oflag = OPOST | ONLCR;
    tio.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
    tio.c_cflag = (tio.c_cflag & ~(CSIZE | PARENB)) | CS8 | CREAD;
  } else {
    cfmakeraw(&tio);
  }
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  tcsetattr(slave, TCSANOW, &tio);
  close(slave);

  if (!options_.linkPath.empty() && !PointLink(options_.linkPath, name, error)) {
    close(fd);
    return false;
  }
  if (notify_ >= 0) close(notify_);
  notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notify_ >= 0 && inotify_add_watch(notify_, name, IN_OPEN | IN_CLOSE) < 0) {
    close(notify_);
    notify_ = -1;
  }
  slaveHandles_ = 0;
  master_ = fd;
  slavePath_ = name;
  ++generation_;
  slaveOpen_ = false;
  rxLine_ = txLine_ = lastRx_ = Clock::now();
  return true;
}

void PtyHost::CloseMasterLocked() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  if (notify_ >= 0) close(notify_);
  notify_ = -1;
  slaveHandles_ = 0;
  ++generation_;
  slaveOpen_ = false;
  instrument_.ResetFraming();
  WakeLocked();
}

void PtyHost::WakeLocked() {
  // A full pipe needs no more bytes: the thread wakes anyway.
  if (wake_[1] < 0) return;
  const ssize_t n = write(wake_[1], "x", 1);
  static_cast<void>(n);
}

void PtyHost::NoteSlaveLocked(bool open, Clock::time_point now) {
  if (slaveOpen_ == open) return;
  slaveOpen_ = open;
  trace_.push_back({open ? TraceEntry::Direction::Opened : TraceEntry::Direction::Closed, 0, now});
  // A command left half received by the last open is dropped when the tool opens again, not at
  // the close: bytes written just before a close are still on their way and still count.
  if (open) {
    ++opensSeen_;
    instrument_.ResetFraming();
  }
}

void PtyHost::ReadNotifyLocked() {
  if (notify_ < 0) return;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(notify_, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & IN_OPEN) {
        if (slaveHandles_++ == 0) NoteSlaveLocked(true, Clock::now());
      } else if (event->mask & IN_CLOSE) {
        if (slaveHandles_ > 0 && --slaveHandles_ == 0) NoteSlaveLocked(false, Clock::now());
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

void PtyHost::Nap(int ms, int notify) {
  pollfd p[2] = {{wake_[0], POLLIN, 0}, {notify, POLLIN, 0}};
  poll(p, notify >= 0 ? 2 : 1, ms);
}

void PtyHost::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (running_) {
    // Unplug and Replug change both descriptors from another thread: take them while locked.
    const int fd = master_;
    const int notify = notify_;
    const unsigned generation = generation_;
    lock.unlock();
    if (fd < 0) {
      Nap(kPollMs, -1);
      lock.lock();
      continue;
    }
    pollfd fds[3] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}, {notify, POLLIN, 0}};
    const int ready = poll(fds, notify >= 0 ? 3 : 2, kPollMs);
    char drain[64];
    while (read(wake_[0], drain, sizeof drain) > 0) {
    }
    lock.lock();
    if (!running_) break;
    if (ready < 0 || generation != generation_) continue;

    const bool hangUp = fds[0].revents & (POLLHUP | POLLERR);
    const bool notified = notify_ >= 0;
    if (notified) {
      ReadNotifyLocked();
    } else if (!hangUp) {
      NoteSlaveLocked(true, Clock::now());
    }
    // Bytes the tool wrote just before it closed are still there to read behind the hang-up.
    bool readFailed = false;
    bool alive = true;
    bool queued = false;  // bytes after the first of a poll were already waiting
    for (;;) {
      // A reopen by the tool while the last byte was being handled must take effect before the
      // first byte of the new open: its event is queued before that byte is written.
      if (notified) ReadNotifyLocked();
      std::uint8_t byte = 0;
      const ssize_t n = read(fd, &byte, 1);
      if (n == 1) {
        if (!notified) NoteSlaveLocked(true, Clock::now());  // opened, written and closed between two polls
        lock.unlock();
        alive = Handle(byte, Clock::now(), queued, generation);
        // The tool sends a chunk's bytes back to back; after an answer it waits for it first.
        queued = !answeredLast_;
        lock.lock();
        if (!alive || !running_ || generation != generation_) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      readFailed = !(n < 0 && errno == EAGAIN);
      break;
    }
    if (!alive || !running_ || generation != generation_) continue;
    if (notified) {
      ReadNotifyLocked();
    } else if (hangUp) {
      NoteSlaveLocked(false, Clock::now());
    }
    if (Clock::now() - lastRx_ > kSilence) instrument_.ResetFraming();
    if (hangUp || readFailed) {
      lock.unlock();
      // The tool's next open ends the nap at once where inotify reports it: a real instrument
      // listens all the time, and its first answer must not wait for the nap to run out.
      Nap(kIdleNapMs, notify);
      lock.lock();
    }
  }
}

namespace {
// The kernel's timer slack and wake-up latency are a good part of a byte time at 9600 baud: sleep
// to just short of the deadline, then wait out the rest awake.
void SleepUntilPrecise(std::chrono::steady_clock::time_point deadline) {
  constexpr auto kSpin = std::chrono::microseconds(250);
  if (deadline - std::chrono::steady_clock::now() > kSpin) std::this_thread::sleep_until(deadline - kSpin);
  while (std::chrono::steady_clock::now() < deadline) {
  }
}
}  // namespace

bool PtyHost::Handle(std::uint8_t byte, Clock::time_point readTime, bool queued, unsigned generation) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool pace = options_.pace;
  const auto delay = std::chrono::milliseconds(std::clamp(options_.answerDelayMs, 0, 16));
  Clock::time_point arrival = readTime;
  if (pace) {
    // A byte that was already waiting behind the previous one follows it on the wire directly.
    arrival = (queued ? rxLine_ : std::max(readTime, rxLine_)) + kByteTime;
    rxLine_ = arrival;
    lock.unlock();
    SleepUntilPrecise(arrival);
    lock.lock();
    if (generation != generation_ || !running_) return false;
  }

  const Reaction reaction = instrument_.Receive(byte);
  answeredLast_ = !reaction.answer.empty();
  trace_.push_back({TraceEntry::Direction::FromTool, byte, arrival});
  lastRx_ = arrival;
  if (reaction.hangUp) {
    CloseMasterLocked();
    return false;
  }
  if (reaction.stored && !options_.statePath.empty()) {
    // Saved before the acknowledgement goes out, so that an acknowledged write survives a restart.
    const Memory memory = instrument_.memory();
    const std::string path = options_.statePath;
    lock.unlock();
    SaveMemory(memory, path);
    lock.lock();
    if (generation != generation_ || !running_) return false;
  }

  if (reaction.answer.empty()) return true;
  if (!pace) {
    if (delay.count() > 0) {
      lock.unlock();
      std::this_thread::sleep_for(delay);
      lock.lock();
      if (generation != generation_ || !running_) return false;
    }
    // As fast as the line can be: the whole answer in one write, so that the tool finds all of it
    // in its queue once it sees the first byte, as it would after the bytes had travelled.
    WriteAll(master_, reaction.answer.data(), reaction.answer.size());
    const auto sent = Clock::now();
    for (std::uint8_t out : reaction.answer) trace_.push_back({TraceEntry::Direction::ToTool, out, sent});
    return true;
  }
  const auto start = arrival + delay;
  for (std::uint8_t out : reaction.answer) {
    // Each byte leaves when the previous one is out, at the earliest when its last bit is.
    const auto due = std::max(start, txLine_) + kByteTime;
    txLine_ = due;
    lock.unlock();
    SleepUntilPrecise(due);
    lock.lock();
    if (generation != generation_ || !running_) return false;
    WriteAll(master_, &out, 1);
    trace_.push_back({TraceEntry::Direction::ToTool, out, Clock::now()});
  }
  return true;
}

std::string PtyHost::devicePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return options_.linkPath.empty() ? slavePath_ : options_.linkPath;
}

std::string PtyHost::slavePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slavePath_;
}

Memory PtyHost::memory() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return instrument_.memory();
}

void PtyHost::setMemory(const Memory& memory) {
  std::lock_guard<std::mutex> lock(mutex_);
  instrument_.setMemory(memory);
}

void PtyHost::setFault(const Fault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  instrument_.setFault(fault);
}

void PtyHost::setProbeAnswer(const std::vector<std::uint8_t>& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  instrument_.setProbeAnswer(answer);
}

void PtyHost::setAnswerDelayMs(int ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.answerDelayMs = ms;
}

void PtyHost::setPace(bool pace) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.pace = pace;
}

std::vector<TraceEntry> PtyHost::trace() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return trace_;
}

void PtyHost::clearTrace() {
  std::lock_guard<std::mutex> lock(mutex_);
  trace_.clear();
}

std::vector<TraceEntry> PtyHost::takeTrace() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<TraceEntry> taken;
  taken.swap(trace_);
  return taken;
}

std::vector<std::uint8_t> PtyHost::bytesFromTool() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::uint8_t> bytes;
  for (const TraceEntry& e : trace_) {
    if (e.direction == TraceEntry::Direction::FromTool) bytes.push_back(e.byte);
  }
  return bytes;
}

int PtyHost::opensSeen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opensSeen_;
}

bool PtyHost::slaveOpen() const { return slaveOpen_; }

bool PtyHost::plugged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return master_ >= 0;
}

void PtyHost::Unplug() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseMasterLocked();
}

bool PtyHost::Replug(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseMasterLocked();
  return OpenPtyLocked(error);
}

}  // namespace zorv::sim

/*
 * Keeps the last port list and returns it again while the stamps of the watched folders stay
 * equal. A difference, or a last look taken too soon after a change, makes Ports ask the inner
 * discovery again.
 */
#include <sys/stat.h>

#include "link/port_watch.h"

namespace zorv {

WatchedPortDiscovery::WatchedPortDiscovery(std::unique_ptr<PortDiscovery> inner, const DiscoveryRoots& roots,
                                           std::chrono::milliseconds settle)
    : inner_(std::move(inner)),
      watched_{roots.sys + "/class/tty", roots.dev, roots.dev + "/serial/by-id",
               roots.dev + "/serial/by-path", roots.udev + "/data"},
      settle_(settle) {}

std::vector<WatchedPortDiscovery::Stamp> WatchedPortDiscovery::Stamps() const {
  std::vector<Stamp> stamps;
  for (const std::string& dir : watched_) {
    struct stat st {};
    Stamp s;
    // A missing folder keeps the default stamp, so its appearing or vanishing counts as a change.
    if (stat(dir.c_str(), &st) == 0) {
      s.present = true;
      s.seconds = st.st_mtim.tv_sec;
      s.nanoseconds = st.st_mtim.tv_nsec;
      s.inode = st.st_ino;
    }
    stamps.push_back(s);
  }
  return stamps;
}

bool WatchedPortDiscovery::Settled(const std::vector<Stamp>& stamps) const {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  for (const Stamp& s : stamps) {
    if (!s.present) continue;
    const auto changed = std::chrono::seconds(s.seconds) + std::chrono::nanoseconds(s.nanoseconds);
    // With 2 s to settle, a change 0.5 s ago gives false, as does a time in the future.
    if (now - changed < settle_) return false;
  }
  return true;
}

std::vector<PortInfo> WatchedPortDiscovery::Ports() {
  // Taken before the walk, so that a change during it shows up as a difference at the next call.
  std::vector<Stamp> stamps = Stamps();
  if (valid_ && stamps == stamps_) return ports_;
  ports_ = inner_->Ports();
  valid_ = Settled(stamps);
  stamps_ = std::move(stamps);
  return ports_;
}

}  // namespace zorv

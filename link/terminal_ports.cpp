#include "link/terminal_ports.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#endif

namespace zorv {

#ifdef _WIN32

struct TerminalCheck::Facts {};
TerminalCheck::TerminalCheck(const DiscoveryRoots&) {}
TerminalCheck::~TerminalCheck() = default;
std::string TerminalCheck::Use(const std::string&, const std::string&) const { return {}; }
std::string TerminalUse(const std::string&, const DiscoveryRoots&) { return {}; }

#else

namespace {

namespace fs = std::filesystem;

// At most the first `limit` bytes of a small kernel file (sysfs, procfs), never blocking.
std::string SmallFile(const std::string& path, std::size_t limit = 4096) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  std::string text(limit, '\0');
  const ssize_t n = read(fd, &text[0], limit);
  close(fd);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

// The kernel's consoles by name ("tty0 ttyS0"): every one of them gets the kernel's messages.
std::set<std::string> ConsoleNames(const DiscoveryRoots& roots) {
  std::istringstream words(SmallFile(roots.sys + "/class/tty/console/active"));
  std::set<std::string> names;
  for (std::string name; words >> name;) names.insert(name);
  return names;
}

// The controlling terminal of every process (field 7 of /proc/<pid>/stat, which any user may
// read), by device number: a getty on a serial line has it as its terminal.
std::map<dev_t, std::string> ControllingTerminals(const DiscoveryRoots& roots) {
  std::map<dev_t, std::string> terminals;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(roots.proc, ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = SmallFile(entry.path().string() + "/stat", 1024);
    // "pid (comm) state ppid pgrp session tty_nr ...": comm may hold blanks and parentheses.
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long ppid = 0, group = 0, session = 0, tty = 0;
    if (!(rest >> state >> ppid >> group >> session >> tty) || tty == 0) continue;
    const auto number = static_cast<unsigned long>(tty);
    const dev_t device = makedev((number >> 8) & 0xFFF, (number & 0xFF) | ((number >> 12) & 0xFFF00));
    terminals.emplace(device, stat.substr(open + 1, close - open - 1) + " (pid " + pid + ")");
  }
  return terminals;
}

}  // namespace

struct TerminalCheck::Facts {
  std::set<std::string> consoles;
  DiscoveryRoots roots;
  std::once_flag scan;
  std::map<dev_t, std::string> controlling;
};

TerminalCheck::TerminalCheck(const DiscoveryRoots& roots)
    : facts_(new Facts{ConsoleNames(roots), roots, {}, {}}) {}

TerminalCheck::~TerminalCheck() = default;

std::string TerminalCheck::Use(const std::string& device, const std::string& kernelName) const {
  // A node that is no link is its own name and its own device: one lstat. Through a link
  // the node it names counts.
  struct stat st {};
  const bool plainNode = lstat(device.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
  std::string nodeName;
  if (!plainNode) {
    std::error_code ec;
    const fs::path node = fs::canonical(device, ec);
    if (!ec) nodeName = node.filename().string();
  }
  for (const std::string& name : {kernelName, fs::path(device).filename().string(), nodeName})
    if (!name.empty() && facts_->consoles.count(name)) return "the system console";
  // Only a real character device can be a process's terminal (a test's fake node is a file).
  if ((!plainNode && stat(device.c_str(), &st) != 0) || !S_ISCHR(st.st_mode)) return {};
  std::call_once(facts_->scan, [this] { facts_->controlling = ControllingTerminals(facts_->roots); });
  const auto it = facts_->controlling.find(st.st_rdev);
  return it == facts_->controlling.end() ? std::string() : "the terminal of " + it->second;
}

std::string TerminalUse(const std::string& device, const DiscoveryRoots& roots) {
  return TerminalCheck(roots).Use(device);
}

#endif

}  // namespace zorv

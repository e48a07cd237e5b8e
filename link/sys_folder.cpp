/*
 * Reads short attributes and link targets relative to a directory descriptor. SysFolder owns one
 * such descriptor and passes it to the free functions, which open, read and close a file of their
 * own on each call. A folder that was not found holds -1, and relative lookups through it then
 * fail like those of a missing file.
 */
#include "link/sys_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace zorv {

bool ReadLineAt(int at, const std::string& name, std::string* line) {
  line->clear();
  const int fd = openat(at, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // EBADF is what a relative name gives when `at` is -1, so a folder that was not found counts as
  // having no such file.
  if (fd < 0) return errno != ENOENT && errno != ENOTDIR && errno != EBADF;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    const char* end = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(n)));
    line->append(buffer, end ? static_cast<std::size_t>(end - buffer) : static_cast<std::size_t>(n));
    // The size is tested after each append: with full reads, 16 chunks make exactly 65536 bytes
    // and pass, and the 17th ends the loop at 69632.
    if (end || line->size() > 65536) break;
  }
  close(fd);
  while (!line->empty() && (line->back() == '\n' || line->back() == '\r' || line->back() == ' '))
    line->pop_back();
  return true;
}

bool ReadFileAt(int at, const std::string& name, std::string* text) {
  constexpr std::size_t kLimit = 1 << 20;
  text->clear();
  const int fd = openat(at, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  char buffer[4096];
  for (ssize_t n; text->size() < kLimit && (n = read(fd, buffer, sizeof buffer)) > 0;)
    text->append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return true;
}

bool ReadLinkAt(int at, const std::string& name, std::string* target) {
  char text[4096];
  const ssize_t n = readlinkat(at, name.c_str(), text, sizeof text);
  // readlinkat cuts a long target without an error, so a full buffer may hold only part of it;
  // 4095 bytes is the longest accepted.
  if (n < 0 || static_cast<std::size_t>(n) == sizeof text) return false;
  target->assign(text, static_cast<std::size_t>(n));
  return true;
}

SysFolder::SysFolder(int at, const std::string& name) : fd_(openat(at, name.c_str(), O_PATH | O_CLOEXEC)) {}

SysFolder::SysFolder(const std::string& path) : SysFolder(AT_FDCWD, path) {}

SysFolder::~SysFolder() {
  if (fd_ >= 0) close(fd_);
}

SysFolder::SysFolder(SysFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SysFolder& SysFolder::operator=(SysFolder&& other) noexcept {
  // The old descriptor moves to `other`, whose destructor closes it; moving a folder onto itself
  // changes nothing.
  std::swap(fd_, other.fd_);
  return *this;
}

bool SysFolder::ReadLine(const std::string& name, std::string* line) const {
  return ReadLineAt(fd_, name, line);
}

std::string SysFolder::Line(const std::string& name) const {
  std::string line;
  ReadLine(name, &line);
  return line;
}

bool SysFolder::ReadLink(const std::string& name, std::string* target) const {
  return ReadLinkAt(fd_, name, target);
}

std::string LastName(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

std::string SysFolder::LinkName(const std::string& name) const {
  std::string target;
  return ReadLink(name, &target) ? LastName(target) : std::string();
}

std::string DescriptorPath(int fd) {
  // thread-self, not self: /proc/self/fd is the table of the process's first thread, and a
  // thread with a table of its own may hold a different file under the same number there.
  char target[4096];
  const ssize_t n =
      readlink(("/proc/thread-self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  // Pipes and sockets have targets such as "pipe:[123]", which are no paths; the leading slash
  // sorts them out.
  return n > 0 && target[0] == '/' ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

std::string SysFolder::Path(const std::string& fallback) const {
  // Without a held folder, `fallback` could name something this object never found.
  if (fd_ < 0) return {};
  std::string path = DescriptorPath(fd_);
  if (!path.empty()) return path;
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::canonical(fallback, ec);
  return ec ? std::string() : resolved.string();
}

}  // namespace zorv

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/input_file.h"

namespace zorv {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
  if (S_ISDIR(mode)) return "a folder, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  if (S_ISLNK(mode)) return "a symbolic link, not a regular file";
  return "not a regular file";
}

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity id;
  id.known = true;
  id.device = static_cast<unsigned long long>(info.st_dev);
  id.inode = static_cast<unsigned long long>(info.st_ino);
  id.mode = static_cast<unsigned>(info.st_mode & 07777);
  id.owner = static_cast<long long>(info.st_uid);
  id.group = static_cast<long long>(info.st_gid);
  id.links = static_cast<unsigned long long>(info.st_nlink);
  return id;
}

InputFile Failure(InputStatus status, std::string reason) {
  InputFile file;
  file.status = status;
  file.reason = std::move(reason);
  return file;
}

InputFile SystemFailure(int code) {
  return Failure(code == ENOENT ? InputStatus::Missing : InputStatus::Failed,
                 code == ENOENT ? "no such file" : std::strerror(code));
}

// Reads fd to its end, keeping at most `limit` bytes; *more is set when the file held more.
bool ReadUpTo(int fd, std::size_t limit, std::string* text, bool* more) {
  text->clear();
  *more = false;
  char buffer[65536];
  for (;;) {
    const std::size_t room = limit - text->size();
    const std::size_t want = room < sizeof buffer ? room + 1 : sizeof buffer;
    const ssize_t n = read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking pipe handed down as standard input: wait for its writer.
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (n < 0) return false;
    if (n == 0) return true;
    const std::size_t got = static_cast<std::size_t>(n);
    if (got > room) {
      text->append(buffer, room);
      *more = true;
      return true;
    }
    text->append(buffer, got);
  }
}

}  // namespace

InputFile ReadInputFile(const std::string& path, const InputLimits& limits) {
  // Looked at before the open, so that a device is never opened (opening one can have effects of
  // its own: a tape rewinds, a modem line drops) ...
  struct stat named {};
  if ((limits.followLink ? stat(path.c_str(), &named) : lstat(path.c_str(), &named)) != 0)
    return SystemFailure(errno);
  if (!S_ISREG(named.st_mode)) return Failure(InputStatus::NotRegular, KindOf(named.st_mode));
  const auto tooBig = [&] {
    return Failure(InputStatus::TooBig, "larger than " + SizeText(limits.maxBytes));
  };
  if (!limits.cutAtLimit && static_cast<unsigned long long>(named.st_size) > limits.maxBytes) return tooBig();
  // ... and the open never waits: a FIFO swapped in meanwhile opens at once and is refused below.
  const int fd =
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (limits.followLink ? 0 : O_NOFOLLOW));
  if (fd < 0)
    return errno == ELOOP ? Failure(InputStatus::NotRegular, KindOf(S_IFLNK)) : SystemFailure(errno);
  InputFile file;
  struct stat info {};
  bool more = false;
  if (fstat(fd, &info) != 0) {
    file = SystemFailure(errno);
  } else if (!S_ISREG(info.st_mode)) {
    file = Failure(InputStatus::NotRegular, KindOf(info.st_mode));
  } else if (info.st_dev != named.st_dev || info.st_ino != named.st_ino) {
    file = Failure(InputStatus::NotRegular, "replaced by something else meanwhile");
  } else if (!ReadUpTo(fd, limits.maxBytes, &file.text, &more)) {
    file = SystemFailure(errno);
  } else if (more && !limits.cutAtLimit) {
    file = tooBig();  // it grew after the look
  } else {
    file.status = InputStatus::Ok;
    file.identity = IdentityOf(info);
  }
  close(fd);
  return file;
}

InputFile ReadStandardInput(std::size_t maxBytes) {
  InputFile file;
  bool more = false;
  if (!ReadUpTo(STDIN_FILENO, maxBytes, &file.text, &more)) return SystemFailure(errno);
  if (more) return Failure(InputStatus::TooBig, "larger than " + SizeText(maxBytes));
  file.status = InputStatus::Ok;
  return file;
}

}  // namespace zorv

/*
 * Answers the records code's questions to the system with POSIX calls. The RecordFolder
 * constructor opens the folder once, and listing and reading then reach it through fd_ with
 * openat, which leaves fd_ itself unchanged. A failed open shows only later, as an empty listing
 * or a failed read.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "files/input_file.h"
#include "records/record_system.h"
#include "records/service_record.h"

namespace zorv {

int ProcessId() { return static_cast<int>(getpid()); }

std::tm Utc(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  return utc;
}

bool IsRootedOnThisDrive(const std::string& folder) {
  (void)folder;
  return false;
}

std::string UserDataFolder(const SettingsEnvironment& env, std::string* why) {
  const std::string home = HomeFolder(env);
  if (home.empty()) {
    *why = "no home folder: HOME is not set and the password database names none";
    return {};
  }
  return home + "/.local/share";
}

RecordFolder::RecordFolder(std::string dir) : dir_(std::move(dir)) {
  fd_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
}

RecordFolder::~RecordFolder() {
  if (fd_ >= 0) close(fd_);
}

void RecordFolder::ForEachName(
    const std::function<void(std::string_view name, bool listedRegular)>& name) const {
  if (fd_ < 0) return;
  // A descriptor of its own: a listing moves the offset it reads from.
  const int listing = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* d = fdopendir(listing);
  if (!d) {
    // Only a successful fdopendir takes the descriptor over, to be closed by closedir; here it is
    // still ours.
    close(listing);
    return;
  }
  while (const dirent* e = readdir(d)) {
    // This view points into readdir's entry, which the next readdir may overwrite: a callback that
    // keeps the name must copy it.
    const std::string_view file(e->d_name);
    if (IsRecordFileName(file)) name(file, e->d_type == DT_REG);
  }
  closedir(d);
}

bool RecordFolder::ReadListedRegular(const std::string& name, std::size_t maxBytes, std::string* text,
                                     std::string* why) const {
  const int fd = openat(fd_, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) {
    *why = errno == ELOOP ? "a symbolic link, not a regular file" : std::strerror(errno);
    return false;
  }
  constexpr std::size_t kChunk = 16384;
  char chunk[kChunk];
  text->clear();
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, chunk, kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      ok = false;
      break;
    }
    text->append(chunk, static_cast<std::size_t>(n));
    if (text->size() > maxBytes) {
      *why = "larger than " + SizeText(maxBytes);
      ok = false;
      break;
    }
    // A file of exactly 16384 bytes takes a second read, which returns 0 and ends here.
    if (static_cast<std::size_t>(n) < kChunk) break;  // the end of a regular file
  }
  close(fd);
  return ok;
}

std::string HostName() {
  char name[256] = {};
  // The byte held back from the zeroed array keeps even a truncated name terminated.
  if (gethostname(name, sizeof name - 1) != 0) return "host";
  return name[0] ? name : "host";
}

}  // namespace zorv

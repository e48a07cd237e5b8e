/*
 * Puts a text at a path by way of a temporary file in the same folder, and makes missing folders.
 * ReplaceWholeFile creates the temporary, fills it, gives it the old owner and mode where asked,
 * syncs and closes it, and only then applies the rule for an existing target. Until that step the
 * target is untouched, so an earlier failure only has to remove the temporary. CreateTemporary and
 * WriteAll report failure through errno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "files/file_replace.h"

namespace zorv {
namespace {

std::string SystemError(int code) { return std::strerror(code); }

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// write() may take less than it was given: if 4 of 10 bytes go out, the next round offers the
// other 6 from offset 4. An empty text succeeds without a call.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A return of 0 sets no errno, so one is supplied for the caller's message.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Best effort: the target already has its new name when this runs, so a failure here is not
// reported.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// ".<name>.<pid>-<n>-<random>.tmp" beside the target, created with O_EXCL: a name planted there
// (a link to somebody's file included) makes the create fail, and another name is tried. The
// leading dot keeps it out of every listing of records.
int CreateTemporary(const std::string& target, std::string* temp) {
  static std::atomic<unsigned> counter{0};
  thread_local std::random_device device;
  const std::string folder = FolderOf(target);
  for (int attempt = 0; attempt < 16; ++attempt) {
    char unique[48];
    std::snprintf(unique, sizeof unique, ".%ld-%u-%08x.tmp", static_cast<long>(getpid()), ++counter,
                  static_cast<unsigned>(device()));
    *temp = folder + "/." + BaseName(target) + unique;
    const int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    // Only a taken name is worth another try; any other error, such as a missing folder, goes back
    // at once.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "name" gives ".", "/name" gives "/" and "/a/b" gives "/a".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool MakeFolders(const std::string& folder, std::string* why) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    if (why) *why = folder + " is not a folder";
    return false;
  }
  const std::string parent = FolderOf(folder);
  // "/" and "." are their own parents, which ends the climb. With only "/a" present, "/a/b/c"
  // climbs to "/a", then makes "b" and "c" on the way back.
  if (parent != folder && !MakeFolders(parent, why)) return false;
  // EEXIST is success because the recursion may have just made the folder: "a/b/" has the parent
  // "a/b", which is the same folder.
  if (mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) return true;
  if (why) *why = "cannot create the folder " + folder + ": " + SystemError(errno);
  return false;
}

bool ReplaceWholeFile(const std::string& path, const std::string& text, const ReplaceOptions& options,
                      std::string* why) {
  std::string temp;
  const int fd = CreateTemporary(path, &temp);
  if (fd < 0) {
    *why = "cannot create a file beside " + path + ": " + SystemError(errno);
    return false;
  }
  const FileIdentity& old = options.previous;
  const bool same = options.existing == ReplaceExisting::SameFile && old.known;
  errno = 0;
  bool ok = WriteAll(fd, text);
  // Owner before mode, since a change of owner can clear the set-user-ID and set-group-ID bits. A
  // refused owner is tolerated, a refused mode is not.
  if (ok && same) {
    struct stat mine {};
    if (fstat(fd, &mine) == 0 && (static_cast<long long>(mine.st_uid) != old.owner ||
                                  static_cast<long long>(mine.st_gid) != old.group)) {
      // Only root may give a file away; anyone may keep a group they belong to.
      if (fchown(fd, static_cast<uid_t>(old.owner), static_cast<gid_t>(old.group)) != 0)
        (void)fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(old.group));
    }
    ok = fchmod(fd, static_cast<mode_t>(old.mode)) == 0;
  }
  ok = ok && fsync(fd) == 0;
  // Saved now because close() and unlink() may overwrite errno.
  int writeError = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    writeError = errno;
    ok = false;
  }
  if (!ok) {
    *why = "cannot write " + path + ": " + SystemError(writeError);
    unlink(temp.c_str());
    return false;
  }
  switch (options.existing) {
    case ReplaceExisting::SameFile: {
      // A last look, so that a FIFO or device put there meanwhile is not replaced.
      struct stat now {};
      // lstat, so that a link put at the name is itself examined and refused.
      if (lstat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) ||
          static_cast<unsigned long long>(now.st_dev) != old.device ||
          static_cast<unsigned long long>(now.st_ino) != old.inode) {
        *why = "replaced by something else meanwhile";
        ok = false;
      }
      break;
    }
    case ReplaceExisting::Nothing:
      // link() never replaces: whatever appeared at the name meanwhile stays. Where the file
      // system has no hard links, a last look and a rename do nearly as well.
      if (link(temp.c_str(), path.c_str()) == 0) {
        // The file has two names after link(); dropping the temporary one leaves the target.
        unlink(temp.c_str());
        SyncFolder(FolderOf(path));
        return true;
      }
      if (errno == EEXIST) {
        *why = "appeared meanwhile";
        ok = false;
      } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
        struct stat now {};
        // Only ENOENT shows that the name is free; any other error counts as occupied.
        if (lstat(path.c_str(), &now) == 0 || errno != ENOENT) {
          *why = "appeared meanwhile";
          ok = false;
        }
      } else {
        *why = "cannot write " + path + ": " + SystemError(errno);
        ok = false;
      }
      break;
    case ReplaceExisting::Anything:
      break;
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    *why = "cannot rename " + temp + " to " + path + ": " + SystemError(errno);
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  SyncFolder(FolderOf(path));
  return true;
}

}  // namespace zorv

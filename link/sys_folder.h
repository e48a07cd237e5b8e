#pragma once
// A folder of sysfs or /dev held by an O_PATH descriptor (Linux). Its attributes and links are
// looked up from the descriptor, so the kernel walks one name rather than the dozen folders
// above a port's device again for every attribute: a look at a machine with hundreds of tty
// entries is a few thousand such calls, and the walks were most of their cost.
#include <string>

namespace zorv {

// The first line of attribute `name` (relative to the folder `at`, or a path with AT_FDCWD),
// without its line end and trailing blanks. False only when there is no such file (one that
// cannot be read gives true and an empty line).
bool ReadLineAt(int at, const std::string& name, std::string* line);
// The last part of a link's target ("ftdi_sio" of ../../bus/usb-serial/drivers/ftdi_sio).
std::string LastName(const std::string& target);
// The whole of a small file (udev's entry of a device: at most 1 MiB is read); false when it
// cannot be opened.
bool ReadFileAt(int at, const std::string& name, std::string* text);
// The target of link `name` as written; false when it is none.
bool ReadLinkAt(int at, const std::string& name, std::string* target);
// The path of what descriptor `fd` of the calling thread refers to, as /proc names it; empty
// where /proc does not say.
std::string DescriptorPath(int fd);

class SysFolder {
 public:
  SysFolder() = default;
  // `name` relative to the folder `at` (AT_FDCWD: the working folder), links followed. The
  // folder is only found, not opened: a device node behind a name is never called.
  SysFolder(int at, const std::string& name);
  explicit SysFolder(const std::string& path);
  ~SysFolder();
  SysFolder(SysFolder&& other) noexcept;
  SysFolder& operator=(SysFolder&& other) noexcept;
  SysFolder(const SysFolder&) = delete;
  SysFolder& operator=(const SysFolder&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // ReadLineAt and ReadLinkAt from this folder.
  bool ReadLine(const std::string& name, std::string* line) const;
  std::string Line(const std::string& name) const;
  bool ReadLink(const std::string& name, std::string* target) const;
  // LastName of that target, empty when `name` is no link.
  std::string LinkName(const std::string& name) const;
  // The folder's own path, links resolved, as the kernel found it; `fallback` (resolved with
  // std::filesystem) where /proc does not say. Empty when neither does.
  std::string Path(const std::string& fallback) const;

 private:
  int fd_ = -1;
};

}  // namespace zorv

/*
 * Guards the opening of a serial port and explains in words why an open failed. PortOpenChecked
 * looks for a lock file first and calls PortOpen only when no live process stands behind one;
 * PortOpenDetails later takes the resulting error and picks an explanation by its errno value. The
 * two halves are tied by the error's reason text, since its "UUCP lock" prefix tells the
 * explanation which kind of busy it was. The explanations look at the system afresh (file mode,
 * groups, process table, detected ports), so they describe the moment of asking, not the moment of
 * failure.
 */
#include "link/port_errors.h"
#include "files/input_file.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace zorv {
namespace {

// The node behind a name: links resolved; for a dangling link the path it names.
std::string NodeOf(const std::string& device) {
  // canonical() fails when the final target does not exist, so an unplugged adapter's link needs
  // the second attempt, which follows just one link. A name that is no link either comes back
  // unchanged, and callers take node == device to mean that there is nothing more to tell.
  std::error_code ec;
  const fs::path real = fs::canonical(device, ec);
  if (!ec) return real.string();
  fs::path target = fs::read_symlink(device, ec);
  if (ec) return device;
  // A link's relative target counts from the link's own folder, not the working directory:
  // /dev/serial/by-id/x naming ../../ttyUSB0 becomes /dev/ttyUSB0 after normalizing.
  if (target.is_relative()) target = fs::path(device).parent_path() / target;
  return target.lexically_normal().string();
}

// Gives an empty name when the process has ended or the file cannot be read; that is no error
// here.
std::string Command(const DiscoveryRoots& roots, int pid) {
  std::ifstream in(roots.proc + "/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Signal 0 delivers nothing and only tests for the process; EPERM means that it exists but belongs
// to another user. The pid > 0 test must come first, because kill() takes 0 and negative numbers
// as process groups. A lock whose pid could not be read (0) therefore counts as dead.
bool Alive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

std::string UserName(uid_t uid) {
  if (const passwd* pw = getpwuid(uid)) return pw->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  if (const group* gr = getgrgid(gid)) return gr->gr_name;
  return std::to_string(gid);
}

// A character device with mode 0660 gives "0660 (crw-rw----)". The octal part keeps the set-id and
// sticky bits; the letters show only the nine permission bits, from owner read (0400) down to
// others' execute.
std::string ModeText(mode_t mode) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
  std::string bits = S_ISCHR(mode) ? "c" : S_ISDIR(mode) ? "d" : S_ISREG(mode) ? "-" : "?";
  const char* rwx = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) bits += (mode & (0400 >> i)) ? rwx[i] : '-';
  return std::string(octal) + " (" + bits + ")";
}

// The groups of this login session: what the kernel checks.
bool InSession(gid_t gid) {
  // The effective group is tested by itself because getgroups() need not list it.
  if (getegid() == gid) return true;
  // The first call, with size 0, only returns the count; the second fills the list. A failure or
  // an empty list ends as false through got > 0.
  const int n = getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(n, 0)));
  const int got = getgroups(n, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The groups the group database gives the user: what a new login session would get.
bool InDatabase(uid_t uid, gid_t gid) {
  const passwd* pw = getpwuid(uid);
  if (!pw) return false;
  // Name and group are copied out at once, since getpwuid() returns static storage that a later
  // lookup may overwrite.
  const std::string name = pw->pw_name;
  const gid_t primary = pw->pw_gid;
  int n = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  // When the list is too small the call fails and puts the needed size in n: for 70 groups the
  // first try fails with n = 70, and the second fits.
  if (getgrouplist(name.c_str(), primary, groups.data(), &n) < 0) {
    groups.resize(static_cast<std::size_t>(n));
    if (getgrouplist(name.c_str(), primary, groups.data(), &n) < 0) return false;
  }
  // The search stops at n, not at the end of the vector: the unused entries are zeros and would
  // match group 0, root's.
  return std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

std::string PermissionText(const std::string& node) {
  const uid_t me = geteuid();
  const std::string user = UserName(me);
  struct stat st {};
  if (stat(node.c_str(), &st) != 0) {
    // stat() needs no permission on the node itself, only search permission on the folders above
    // it, so EACCES here points to a folder.
    if (errno == EACCES) return "\n\nA folder on the way to " + node + " may not be entered by your user.";
    // Nothing to examine: the usual cause, in general words.
    return "\n\nYour user may not use this port. Serial ports usually belong to the group \"dialout\": "
           "add yourself with\n  sudo usermod -aG dialout " +
           user + "\nthen log out and in again.";
  }
  const std::string groupName = GroupName(st.st_gid);
  std::string text = "\n\n" + node + " belongs to user " + UserName(st.st_uid) + ", group " + groupName +
                     ", mode " + ModeText(st.st_mode) + ".";
  // A port is used for both reading and writing, so the group needs both bits: 0660 passes, 0640
  // does not.
  const bool groupMayUse = (st.st_mode & 060) == 060;
  if (!groupMayUse) {
    text += "\nOnly user " + UserName(st.st_uid) +
            " may open it; no group membership helps. It belongs to another user's session, or a udev "
            "rule should give it to a group (GROUP=\"dialout\", MODE=\"0660\").";
  } else if (InSession(st.st_gid)) {
    text += "\nYou (" + user + ") are in group " + groupName +
            " in this login session, so the refusal comes from elsewhere: an access control list, "
            "SELinux or AppArmor.";
  } else if (InDatabase(me, st.st_gid)) {
    // Reached only after the session test has failed. A user added to the group since logging in
    // fails that test and passes this one, and so is told to log in again rather than to run
    // usermod a second time.
    text += "\nYou (" + user + ") are in group " + groupName +
            " in the group database, but not in this login session, which began before you were "
            "added. Log out and in again, or start the tool from a terminal after\n  newgrp " +
            groupName;
  } else {
    text += "\nYou (" + user + ") are not in group " + groupName +
            ". Add yourself with\n  sudo usermod -aG " + groupName + " " + user +
            "\nthen log out and in again.";
  }
  return text;
}

// The udev flag is looked up by the device's own number as "major:minor", hence st_rdev and not
// st_dev, which is the file system holding the node. A node that cannot be examined counts as not
// ignored, so the hint is still given.
bool ModemManagerIgnores(const std::string& node, const DiscoveryRoots& roots) {
  struct stat st {};
  if (stat(node.c_str(), &st) != 0) return false;
  return UdevFlag(roots.udev, std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)),
                  "ID_MM_DEVICE_IGNORE");
}

bool IsAcm(const std::string& node) { return fs::path(node).filename().string().rfind("ttyACM", 0) == 0; }

std::string ModemManagerHint(const PortInfo* port) {
  // Relies on UsbIdText giving four characters, one separator and then the product: "0403:6001"
  // splits into 0403 and 6001. Without a port the rule keeps placeholders for the user to fill in.
  const std::string vendor = port ? UsbIdText(port->vendorId, port->productId).substr(0, 4) : "<vendor>";
  const std::string product = port ? UsbIdText(port->vendorId, port->productId).substr(5) : "<product>";
  return "ModemManager opens every new ttyACM port to look for a modem, and may hold it or send it "
         "bytes. Tell it to leave the port alone with a udev rule, e.g. in "
         "/etc/udev/rules.d/99-zorv-mm.rules:\n  ATTRS{idVendor}==\"" +
         vendor + "\", ATTRS{idProduct}==\"" + product +
         "\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\nthen unplug the adapter and plug it in again.";
}

// The detected port behind a node, to name its USB ids.
bool DetectedPort(const std::string& node, const DiscoveryRoots& roots, PortInfo* found) {
  // Ports() returns its list by value, so the loop may go on after the temporary discovery object
  // is gone.
  for (const PortInfo& p : MakePortDiscovery(roots)->Ports()) {
    std::error_code ec;
    if (p.device == node || fs::canonical(p.device, ec).string() == node) {
      *found = p;
      return true;
    }
  }
  return false;
}

std::string BusyText(const std::string& node, const PortOpenError& error, const DiscoveryRoots& roots) {
  std::string text;
  UucpLock lock;
  // The error carries only text, so the lock is looked up again for its path and holder. If it has
  // vanished since, the search through the processes takes over.
  if (error.reason.rfind("UUCP lock", 0) == 0 && FindUucpLock(node, roots, &lock)) {
    text = "\n\nThe lock file " + lock.path + " says that " + HolderText(lock.holder) +
           " is using this port. Close that program and try again.";
  } else {
    const std::vector<PortHolder> holders = PortHolders(node, roots);
    if (holders.empty() && error.code == EBUSY) {
      // The tty refused the open for its exclusive flag, and nobody can be seen holding it.
      text =
          "\n\nAnother program is using this port (it cannot be seen from this user), or the port's "
          "exclusive flag was left behind by a program that was killed while it had the port open "
          "(kill -9, or a second Ctrl+C). The flag belongs to the device, not to a program: unplugging "
          "a USB adapter clears it; on a virtual port (a pseudo-terminal) it stays until the program "
          "that made the port (zorv-sim, socat) closes it or is restarted; root can open the port "
          "regardless and clear the flag (ioctl TIOCNXCL).";
    } else if (holders.empty()) {
      // Only EWOULDBLOCK gets here, so the exclusive flag is not mentioned.
      text =
          "\n\nAnother program is using this port (it cannot be seen from this user). Close it and try "
          "again.";
    } else {
      text = "\n\nAnother program is using this port: ";
      for (std::size_t i = 0; i < holders.size(); ++i) text += (i ? ", " : "") + HolderText(holders[i]);
      text += ". Close it and try again.";
    }
  }
  if (IsAcm(node) && !ModemManagerIgnores(node, roots)) {
    PortInfo port;
    text += "\n\n" + ModemManagerHint(DetectedPort(node, roots, &port) ? &port : nullptr);
  }
  return text;
}

std::string MissingText(const std::string& device, const std::string& node, const PortContext& context) {
  std::string text = "\n\nThere is no such device.";
  if (node != device)
    text += " " + device + " names " + node + ", which is not there: is the adapter plugged in?";
  const std::unique_ptr<PortDiscovery> discovery = MakePortDiscovery(context.roots);
  const std::vector<PortInfo> ports = discovery->Ports();
  if (ports.empty()) {
    text += "\nNo serial port is detected on this computer.";
  } else {
    text += "\nDetected serial ports:";
    for (const PortInfo& p : ports) {
      text += "\n  " + PortSummary(p);
      if (!p.byId.empty()) text += "\n    " + p.byId;
    }
  }
  for (const UsbAdapterInfo& a : discovery->AdaptersWithoutTty()) {
    text += "\n\nA " + a.chip + " USB serial adapter (" + UsbIdText(a.vendorId, a.productId) +
            (a.product.empty() ? "" : ", " + a.product) + ") is plugged in but has no serial port";
    text += a.interfaceDriver == "usbfs" ? ": a program has claimed it through usbfs, usually brltty."
                                         : ": brltty, the braille display driver, has probably taken it.";
    text +=
        " Unless a braille display is used, remove it with\n  sudo apt remove brltty\nthen unplug the "
        "adapter and plug it in again.";
  }
  // One hint is enough, so the loop stops at the first ttyACM port that ModemManager is not
  // already told to ignore.
  for (const PortInfo& p : ports) {
    if (!IsAcm(p.device) || p.modemManagerIgnored) continue;
    text += "\n\n" + ModemManagerHint(&p);
    break;
  }
  const std::string example = ports.empty() ? std::string("/dev/ttyUSB0") : ports.front().StableName();
  // A device named directly is mended where it was named, not in the settings file.
  if (context.index < 0) return text + "\n\nName a device that is there instead, for example\n  " + example;
  // Indexes count from 0 and settings keys from 1: index 2 is COM3.
  text += "\n\nTo use another device, name it in the settings file\n  " + context.settingsPath +
          "\nin section [DEVICES], for example\n  COM" + std::to_string(context.index + 1) + "=" + example;
  return text;
}

}  // namespace

namespace {
constexpr std::size_t kLockFileBytes = 64;
}  // namespace

// True means that a lock file was read, not that its owner still runs; callers who care must check
// lock->alive. The first readable name wins, lock may be null, and it is left untouched when the
// result is false.
bool FindUucpLock(const std::string& device, const DiscoveryRoots& roots, UucpLock* lock) {
  const fs::path node = NodeOf(device);
  // LCK..ttyUSB0 for /dev/ttyUSB0; for a node in a sub-folder some programs write LCK..pts_3.
  std::vector<std::string> names{node.filename().string()};
  const std::string path = node.string();
  if (path.rfind("/dev/", 0) == 0) {
    // /dev/pts/3 gives "pts_3" beside the plain "3", so both are tried; for /dev/ttyUSB0 the two
    // are equal and the name is tried once.
    std::string relative = path.substr(5);
    std::replace(relative.begin(), relative.end(), '/', '_');
    if (relative != names.front()) names.push_back(relative);
  }
  for (const std::string& name : names) {
    const std::string file = roots.lock + "/LCK.." + name;
    // Anyone may write into the lock folder: a FIFO or a link to an endless device planted under
    // a lock's name is no lock, and is never waited for or read whole. A lock holds 11 bytes.
    const InputFile read = ReadInputFile(file, InputLimits{kLockFileBytes, true, true});
    if (read.status != InputStatus::Ok) continue;
    const std::string& content = read.text;
    int pid = 0;
    // HDB form: the pid in ASCII, padded to ten characters; the old binary form: four bytes.
    const std::size_t digit = content.find_first_not_of(" \t");
    // "      1234" followed by a newline gives 1234, as strtol stops at the newline. A number
    // beyond the range of int is cut to its maximum before the cast, and content in neither form
    // leaves pid at 0.
    if (digit != std::string::npos && content[digit] >= '0' && content[digit] <= '9')
      pid = static_cast<int>(std::min(std::strtol(content.c_str() + digit, nullptr, 10), 0x7FFFFFFFL));
    else if (content.size() == sizeof(int))
      std::copy(content.begin(), content.end(), reinterpret_cast<char*>(&pid));
    if (lock) {
      lock->path = file;
      lock->holder = {pid, Command(roots, pid)};
      // A lock with this process's own pid is reported as not alive, so it does not keep the
      // program from its own port.
      lock->alive = pid != getpid() && Alive(pid);
    }
    return true;
  }
  return false;
}

// Finds holders by comparing each process's open descriptor links with the resolved node. Another
// user's fd folder usually cannot be read and is then passed over, so an empty result does not
// prove that the port is free; BusyText words its message accordingly.
std::vector<PortHolder> PortHolders(const std::string& device, const DiscoveryRoots& roots) {
  std::vector<PortHolder> holders;
  std::error_code ec;
  const fs::path node = fs::canonical(device, ec);
  if (ec) return holders;
  for (const fs::directory_entry& process : fs::directory_iterator(roots.proc, ec)) {
    const std::string name = process.path().filename().string();
    // Only all-digit names are processes; this also drops "self", which would lead back to this
    // one.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::atoi(name.c_str());
    if (pid == getpid()) continue;
    std::error_code fdError;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd.path(), linkError) == node) {
        holders.push_back({pid, Command(roots, pid)});
        // One entry per process, however many descriptors it has on the port.
        break;
      }
    }
  }
  std::sort(holders.begin(), holders.end(),
            [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
}

PortHandle PortOpenChecked(const std::string& device, const DiscoveryRoots& roots, PortOpenError* error) {
  UucpLock lock;
  // A lock left by a dead process is ignored but not deleted, and the open goes ahead.
  if (FindUucpLock(device, roots, &lock) && lock.alive) {
    if (error) {
      error->code = EBUSY;
      // BusyText recognizes this case by the words "UUCP lock" at the start, so the two must
      // change together.
      error->reason = "UUCP lock " + lock.path + ": " + std::generic_category().message(EBUSY);
    }
    return kNoPort;
  }
  return PortOpen(device, error);
}

std::string PortOpenDetails(const std::string& device, const PortOpenError& error,
                            const PortContext& context) {
  const std::string node = NodeOf(device);
  std::string text = "Device: " + device;
  if (node != device) text += " -> " + node;
  text += "\nReason: " + error.reason;
  const std::string key = "COM" + std::to_string(context.index + 1);
  // A code without a case of its own adds nothing, leaving just the device and reason lines.
  switch (error.code) {
    case EACCES:
    case EPERM:
      text += PermissionText(node);
      break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      text += MissingText(device, node, context);
      break;
    case EBUSY:
    case EWOULDBLOCK:
      text += BusyText(node, error, context.roots);
      break;
    case EIO:
      text += "\n\nNo hardware answers at this address: the kernel keeps " + node +
              " ready, but no serial chip (or no longer a plugged-in adapter) is behind it.";
      break;
    case ENOTTY:
    case EINVAL:
      text += "\n\nThis device is no serial port.";
      if (context.index >= 0) text += " Check the [DEVICES] key " + key + " in\n  " + context.settingsPath;
      break;
    default:
      break;
  }
  return text;
}

}  // namespace zorv

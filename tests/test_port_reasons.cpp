// Every reason a port is refused, made real: a pty node given to another owner and opened by a
// user outside its group, a port held by another process, UUCP lock files of live and dead
// processes, a name that leads nowhere, a pty that answers EIO, a file that is no tty.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "link/low_latency.h"
#include "link/port_errors.h"
#include "link/port_latency.h"
#include "tests/support/fake_machine.h"
#include "tests/support/process.h"

namespace {

// A pseudo-terminal with nobody on its slave side: a real tty node in /dev/pts.
struct Pty {
  explicit Pty(bool unlock = true) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master >= 0 && grantpt(master) == 0 && (!unlock || unlockpt(master) == 0) &&
        ptsname_r(master, name, sizeof name) == 0)
      slave = name;
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
  int master = -1;
  std::string slave;
};

const zorv::DiscoveryRoots kNoMachine{"/nonexistent/sys", "/nonexistent/dev", "/proc", "/nonexistent/lock",
                                      "/nonexistent/udev"};

std::string Refusal(const std::string& device, const zorv::DiscoveryRoots& roots, int* code = nullptr,
                    const std::string& settings = "/home/tech/.config/zorv9000.ini") {
  zorv::PortOpenError error;
  const zorv::PortHandle port = zorv::PortOpenChecked(device, roots, &error);
  if (port != zorv::kNoPort) {
    zorv::PortClose(port);
    return "opened";
  }
  if (code) *code = error.code;
  return zorv::PortOpenDetails(device, error, {settings, 0, roots});
}

std::string SelfExe() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// Runs this program as uid `uid`, primary group `gid` and no others, through setpriv, to open
// `device`; returns what it printed.
std::string RefusalAs(uid_t uid, gid_t gid, const std::string& device) {
  // A copy the other user may run, whatever the modes of the folders of the build tree.
  TempDir dir;
  const std::string exe = dir.path + "/open_as_user";
  std::filesystem::copy_file(SelfExe(), exe);
  chmod(exe.c_str(), 0755);
  const std::string command = "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(gid) +
                              " --clear-groups -- " + exe + " --open-as-user " + device;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char buffer[512];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "[exit " + std::to_string(status) + "]";
  return out;
}

struct PermissionCase {
  const char* name;
  const char* group;  // the node's group
  mode_t mode;
  const char* runAs;   // primary group of the user's session; the user is nobody
  const char* advice;  // the text after the node line
};

void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

const PermissionCase kPermissions[] = {
    {"not_in_group", "dialout", 0660, "nogroup",
     "You (nobody) are not in group dialout. Add yourself with\n  sudo usermod -aG dialout nobody\nthen log "
     "out and in again."},
    // nobody's primary group in the database is nogroup; this session runs without it.
    {"in_database_not_in_session", "nogroup", 0660, "dialout",
     "You (nobody) are in group nogroup in the group database, but not in this login session, which began "
     "before you were added. Log out and in again, or start the tool from a terminal after\n  newgrp "
     "nogroup"},
    {"owner_only", "dialout", 0600, "dialout",
     "Only user root may open it; no group membership helps. It belongs to another user's session, or a udev "
     "rule should give it to a group (GROUP=\"dialout\", MODE=\"0660\")."},
};

class Permission : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(Permission, NamesOwnerGroupModeAndTheCure) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a node away and run as another user";
  const PermissionCase& c = GetParam();
  // getgrnam answers in one static record: keep the numbers, not the pointers.
  const group* g = getgrnam(c.group);
  const gid_t nodeGid = g ? g->gr_gid : 0;
  g = getgrnam(c.runAs);
  const gid_t sessionGid = g ? g->gr_gid : 0;
  const passwd* nobody = getpwnam("nobody");
  if (!nodeGid || !sessionGid || !nobody) GTEST_SKIP() << "no user nobody or groups dialout, nogroup";
  const uid_t nobodyUid = nobody->pw_uid;
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  ASSERT_EQ(chown(pty.slave.c_str(), 0, nodeGid), 0);
  ASSERT_EQ(chmod(pty.slave.c_str(), c.mode), 0);
  const std::string bits = c.mode == 0660 ? "crw-rw----" : "crw-------";
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(c.mode));
  const std::string expected = "Device: " + pty.slave + "\nReason: open: Permission denied\n\n" + pty.slave +
                               " belongs to user root, group " + c.group + ", mode " + octal + " (" + bits +
                               ").\n" + c.advice;
  EXPECT_EQ(RefusalAs(nobodyUid, sessionGid, pty.slave), expected);
}

INSTANTIATE_TEST_SUITE_P(Nodes, Permission, ::testing::ValuesIn(kPermissions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Busy, NamesTheProcessThatHoldsThePort) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  Child holder("zorvholder", [&] {
    if (zorv::PortOpen(pty.slave) == zorv::kNoPort) _exit(1);
  });
  int code = 0;
  const std::string text = Refusal(pty.slave, kNoMachine, &code);
  // Root passes TIOCEXCL and meets the lock; anyone else is stopped at the open.
  const std::string reason =
      geteuid() == 0 ? "flock: Resource temporarily unavailable" : "open: Device or resource busy";
  EXPECT_EQ(text, "Device: " + pty.slave + "\nReason: " + reason +
                      "\n\nAnother program is using this port: zorvholder (pid " +
                      std::to_string(holder.pid) + "). Close it and try again.");
}

struct LockCase {
  const char* name;
  bool alive;
};
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class UucpLockFile : public ::testing::TestWithParam<LockCase> {};

// minicom and its kind write LCK..<name> with their pid; a live one is honoured, a stale one
// passed over.
TEST_P(UucpLockFile, LiveLockRefusesStaleLockIsPassedOver) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  TempDir locks;
  zorv::DiscoveryRoots roots = kNoMachine;
  roots.lock = locks.path;
  pid_t pid = -1;
  std::unique_ptr<Child> locker;
  if (GetParam().alive) {
    locker = std::make_unique<Child>("zorvlocker", [] {});
    pid = locker->pid;
  } else {
    pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
  }
  const std::string file = locks.path + "/LCK.." + pty.slave.substr(5, 3) + "_" + pty.slave.substr(9);
  char content[16];
  std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(pid));
  std::ofstream(file) << content;

  zorv::UucpLock lock;
  ASSERT_TRUE(zorv::FindUucpLock(pty.slave, roots, &lock));
  EXPECT_EQ(lock.path, file);
  EXPECT_EQ(lock.holder.pid, pid);
  EXPECT_EQ(lock.alive, GetParam().alive);
  int code = 0;
  const std::string text = Refusal(pty.slave, roots, &code);
  if (GetParam().alive) {
    EXPECT_EQ(code, EBUSY);
    EXPECT_EQ(text, "Device: " + pty.slave + "\nReason: UUCP lock " + file +
                        ": Device or resource busy\n\nThe lock file " + file + " says that zorvlocker (pid " +
                        std::to_string(pid) + ") is using this port. Close that program and try again.");
  } else {
    EXPECT_EQ(text, "opened");
  }
}

INSTANTIATE_TEST_SUITE_P(Pids, UucpLockFile,
                         ::testing::Values(LockCase{"live", true}, LockCase{"dead", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Missing, ListsTheDetectedPortsWithBrlttyAndModemManagerHints) {
  TempDir dir;
  FakeMachine machine(dir.path + "/machine");
  const UsbSerialSpec cp = Cp2102("ttyUSB1", "1-2", "usb-Silicon_Labs_CP2102_0001-if00-port0");
  machine.AddUsbSerial(cp);
  machine.AddUsbSerial(ArduinoUno("ttyACM0", "1-3"));

  machine.AddUsbWithoutTty("1-7", 0x1a86, 0x7523, "USB Serial", "usbfs");
  // The settings file names an adapter that is not plugged in: its by-id link dangles.
  machine.AddById("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "ttyUSB0");
  const std::string gone = machine.ById("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
  const std::string node = machine.Dev("ttyUSB0");
  const std::string cpId = machine.ById(cp.byId);
  const std::string settings = dir.path + "/zorv9000.ini";
  int code = 0;
  EXPECT_EQ(
      Refusal(gone, machine.Roots(), &code, settings),
      "Device: " + gone + " -> " + node + "\nReason: open: No such file or directory\n\n" +
          "There is no such device. " + gone + " names " + node +
          ", which is not there: is the adapter plugged in?\n"
          "Detected serial ports:\n  " +
          machine.Dev("ttyUSB1") + "  Silicon Labs CP2102 USB to UART Bridge (10c4:ea60, serial 0001)\n    " +
          cpId + "\n  " + machine.Dev("ttyACM0") +
          "  Arduino Uno (2341:0043)\n\n"
          "A CH340 USB serial adapter (1a86:7523, USB Serial) is plugged in but has no serial port: a "
          "program has claimed it through usbfs, usually brltty. Unless a braille display is used, remove "
          "it with\n  sudo apt remove brltty\nthen unplug the adapter and plug it in again.\n\n"
          "ModemManager opens every new ttyACM port to look for a modem, and may hold it or send it bytes. "
          "Tell it to leave the port alone with a udev rule, e.g. in /etc/udev/rules.d/99-zorv-mm.rules:\n"
          "  ATTRS{idVendor}==\"2341\", ATTRS{idProduct}==\"0043\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n"
          "then unplug the adapter and plug it in again.\n\n"
          "To use another device, name it in the settings file\n  " +
          settings + "\nin section [DEVICES], for example\n  COM1=" + cpId);
  EXPECT_EQ(code, ENOENT);

  // Told to leave the ACM port alone, ModemManager is no longer mentioned.
  machine.SetUdevFlag("166:0", "ID_MM_DEVICE_IGNORE");
  EXPECT_EQ(Refusal(gone, machine.Roots(), nullptr, settings).find("ModemManager"), std::string::npos);
}

TEST(Missing, NothingDetected) {
  const std::string text = Refusal("/dev/zorv-no-such-port", kNoMachine, nullptr, "/home/tech/zorv9000.ini");
  EXPECT_EQ(
      text,
      "Device: /dev/zorv-no-such-port\nReason: open: No such file or directory\n\nThere is no such device.\n"
      "No serial port is detected on this computer.\n\nTo use another device, name it in the settings "
      "file\n  /home/tech/zorv9000.ini\nin section [DEVICES], for example\n  COM1=/dev/ttyUSB0");
}

// A pty whose master has not unlocked it answers EIO, as a ttyS placeholder does.
TEST(NoHardware, InputOutputError) {
  Pty locked(false);
  ASSERT_FALSE(locked.slave.empty());
  int code = 0;
  EXPECT_EQ(Refusal(locked.slave, kNoMachine, &code),
            "Device: " + locked.slave +
                "\nReason: open: Input/output error\n\nNo hardware answers at this address: " +
                "the kernel keeps " + locked.slave +
                " ready, but no serial chip (or no longer a plugged-in adapter) is behind it.");
  EXPECT_EQ(code, EIO);
}

TEST(NoTty, FileThatIsNoSerialPort) {
  TempDir dir;
  const std::string link = dir.path + "/ttyZORV";
  std::filesystem::create_symlink("/dev/null", link);
  EXPECT_EQ(
      Refusal(link, kNoMachine, nullptr, "/home/tech/zorv9000.ini"),
      "Device: " + link +
          " -> /dev/null\nReason: tcgetattr: Inappropriate ioctl for device\n\nThis device is no serial "
          "port. Check the [DEVICES] key COM1 in\n  /home/tech/zorv9000.ini");
}

// A pty has no low-latency mode: asking for it changes nothing and the open goes on.
TEST(LowLatency, RefusalOnAPtyIsHarmless) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  const zorv::PortHandle port = zorv::PortOpen(pty.slave);
  ASSERT_NE(port, zorv::kNoPort);
  EXPECT_FALSE(zorv::RequestLowLatency(port));
  const std::uint8_t out[2] = {0x12, 0x34};
  EXPECT_EQ(zorv::PortWrite(port, out, 2), 2u);
  std::uint8_t in[2] = {};
  EXPECT_EQ(read(pty.master, in, 2), 2);
  EXPECT_EQ(in[1], 0x34);
  zorv::PortClose(port);
  EXPECT_FALSE(zorv::RequestLowLatency(zorv::kNoPort));

  zorv::PortInfo info;
  info.device = pty.slave;
  const zorv::LatencyState state = zorv::PortLatency(info);
  EXPECT_FALSE(state.offered);
  EXPECT_EQ(zorv::LatencyText(state), "low latency not offered");
}

TEST(LowLatency, FtdiLatencyTimerFromSysfs) {
  TempDir dir;
  FakeMachine machine(dir.path + "/machine");
  UsbSerialSpec s;
  s.byId = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
  s.latencyTimerMs = 16;
  machine.AddUsbSerial(s);
  const auto ports = zorv::MakePortDiscovery(machine.Roots())->Ports();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(zorv::LatencyTimerMs(ports[0]), 16);
  EXPECT_EQ(zorv::LatencyText(zorv::PortLatency(ports[0])), "low latency not offered, latency timer 16 ms");
  zorv::PortInfo missing = ports[0];
  missing.device = machine.Dev("ttyUSB7");
  missing.sysDir = dir.path + "/nothing";
  EXPECT_EQ(zorv::LatencyText(zorv::PortLatency(missing)),
            "low latency unknown (open: No such file or directory)");
}

}  // namespace

int main(int argc, char** argv) {
  // The half that runs as another user: one open, its details on stdout.
  if (argc == 3 && std::strcmp(argv[1], "--open-as-user") == 0) {
    std::fputs(Refusal(argv[2], kNoMachine).c_str(), stdout);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

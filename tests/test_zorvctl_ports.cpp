// zorvctl as a process on a machine of the test's making: a fake sysfs and /dev with two FTDI
// adapters (latency timer 16 and 1 ms), a CP2102 and a built-in UART, the first FTDI adapter's
// node a link to the virtual instrument's pty. `ports --details` in text and JSON, leaving a
// locked port and one this user may not open unopened; the UUCP lock files of other programs
// honoured by --port auto and a named port alike. Whether a port was opened comes from inotify,
// which queues every open as it happens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include "sim/instrument.h"
#include "sim/pty_host.h"
#include "tests/support/cli_fixture.h"
#include "tests/support/fake_machine.h"
#include "tests/support/process.h"

using namespace zorv::sim;
using json = nlohmann::json;

namespace {

const char kFt232rId[] = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
const char kFt230xId[] = "usb-FTDI_FT230X_Basic_UART_DK0FQ3ZX-if00-port0";
const char kCp2102Id[] = "usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0";
const char kFt232rPath[] = "pci-0000:00:14.0-usb-0:2:1.0-port0";

// The files opened while it watched, read from the kernel's queue once the program has ended.
class OpenWatch {
 public:
  OpenWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() { close(fd_); }
  void Watch(const std::string& path) { paths_[inotify_add_watch(fd_, path.c_str(), IN_OPEN)] = path; }
  std::set<std::string> Opened() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) opened_.insert(paths_[event->wd]);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opened_;
  }

 private:
  int fd_;
  std::map<int, std::string> paths_;
  std::set<std::string> opened_;
};

pid_t DeadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class PortsTest : public cli_fixture::ZorvctlTest {
 protected:
  void SetUp() override {
    ZorvctlTest::SetUp();
    root_ = dir_ + "/machine";
    machine_ = std::make_unique<FakeMachine>(root_);
    UsbSerialSpec ft232r;  // FakeMachine's default adapter, at the driver's default timer
    ft232r.byId = kFt232rId;
    ft232r.latencyTimerMs = 16;
    ft232r.makeNode = false;  // the instrument's link
    machine_->AddUsbSerial(ft232r);
    machine_->AddByPath(kFt232rPath, "ttyUSB0");
    UsbSerialSpec ft230x;  // set to 1 ms, as the package's udev rule does
    ft230x.name = "ttyUSB1";
    ft230x.usbPort = "1-3";
    ft230x.productId = 0x6015;
    ft230x.product = "FT230X Basic UART";
    ft230x.serial = "DK0FQ3ZX";
    ft230x.byId = kFt230xId;
    ft230x.devNumber = "188:1";
    ft230x.latencyTimerMs = 1;
    machine_->AddUsbSerial(ft230x);
    UsbSerialSpec cp2102 = Cp2102("ttyUSB2", "1-4", kCp2102Id);
    cp2102.devNumber = "188:2";
    machine_->AddUsbSerial(cp2102);
    machine_->AddUart("ttyS0", 4);  // a 16550A
    machine_->AddUart("ttyS1", 0);  // a placeholder, never listed

    HostOptions options;
    options.linkPath = machine_->Dev("ttyUSB0");
    sim_ = &StartSim(FactoryMemory(), options);
    env_["ZORVCTL_MACHINE_ROOT"] = root_;
  }

  // A lock file in the HDB form minicom writes: the pid in ten characters and a newline.
  std::string Lock(const std::string& name, pid_t pid) {
    const std::string file = root_ + "/lock/LCK.." + name;
    char content[16];
    std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(pid));
    std::ofstream(file) << content;
    return file;
  }
  // minicom's name for a lock on /dev/pts/7: LCK..pts_7.
  std::string PtyLockName() const { return "pts_" + sim_->slavePath().substr(9); }

  std::string root_;
  std::unique_ptr<FakeMachine> machine_;
  PtyHost* sim_ = nullptr;  // the instrument behind the FT232R, one of sims_
};

// The FT230X is locked by a live process; the other ports are free. Each line is written out
// from the machine as built above.
TEST_F(PortsTest, DetailsNameEachPortAndItsLatency) {
  Child locker("zorvlocker", [] {});
  const std::string lock = Lock("ttyUSB1", locker.pid);
  OpenWatch watch;
  watch.Watch(sim_->slavePath());
  watch.Watch(machine_->Dev("ttyUSB1"));
  watch.Watch(machine_->Dev("ttyUSB2"));

  const ProcessResult r = Run({"ports", "--details"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string expected =
      "Serial ports of this machine:\n"
      "  " +
      machine_->Dev("ttyUSB1") +
      "  FTDI FT230X Basic UART (0403:6015, serial DK0FQ3ZX)  [may open]\n"
      "    by-id: " +
      machine_->ById(kFt230xId) +
      "\n"
      "    driver: ftdi_sio\n"
      "    USB: 0403:6015, maker FTDI, product FT230X Basic UART, serial DK0FQ3ZX\n"
      "    in use: locked by zorvlocker (pid " +
      std::to_string(locker.pid) + ") in " + lock +
      "\n"
      "    latency: low latency not asked (the port is in use), latency timer 1 ms\n"
      "  " +
      machine_->Dev("ttyUSB0") +
      "  FTDI FT232R USB UART (0403:6001, serial A1B2C3)  [may open]\n"
      "    by-id: " +
      machine_->ById(kFt232rId) +
      "\n"
      "    by-path: " +
      root_ + "/dev/serial/by-path/" + kFt232rPath +
      "\n"
      "    driver: ftdi_sio\n"
      "    USB: 0403:6001, maker FTDI, product FT232R USB UART, serial A1B2C3\n"
      "    latency: low latency not offered, latency timer 16 ms\n"
      "  " +
      machine_->Dev("ttyUSB2") +
      "  Silicon Labs CP2102 USB to UART Bridge (10c4:ea60, serial 0001)  [may open]\n"
      "    by-id: " +
      machine_->ById(kCp2102Id) +
      "\n"
      "    driver: cp210x\n"
      "    USB: 10c4:ea60, maker Silicon Labs, product CP2102 USB to UART Bridge, serial 0001\n"
      "    latency: low latency not offered\n"
      "  " +
      machine_->Dev("ttyS0") +
      "  built-in serial port (serial8250)  [may open]\n"
      "    driver: serial8250\n"
      "    latency: low latency not offered\n"
      "COM entries";
  EXPECT_EQ(r.out.substr(0, r.out.find("COM entries") + 11), expected);

  // The free ports were asked, the locked one was left closed.
  const std::set<std::string> opened = watch.Opened();
  EXPECT_EQ(opened, (std::set<std::string>{sim_->slavePath(), machine_->Dev("ttyUSB2")}));
  // Nothing went out: the probe after it is the first byte the instrument sees.
  const ProcessResult probe = Run({"probe", "--port", machine_->ById(kFt232rId)});
  EXPECT_EQ(probe.exitCode, 0) << probe.err;
  EXPECT_EQ(sim_->bytesFromTool(), std::vector<std::uint8_t>{0x03});

  // Without --details the listing is as it was.
  const ProcessResult plain = Run({"ports"});
  EXPECT_EQ(plain.out.find("latency"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("  " + machine_->Dev("ttyS0") +
                           "  built-in serial port (serial8250)  [may open]\n"
                           "COM entries"),
            std::string::npos)
      << plain.out;
}

// A port this user may not open is not asked either; root, who opens anything, lists as nobody.
TEST_F(PortsTest, PortThisUserMayNotOpenIsNotAsked) {
  const std::string node = machine_->Dev("ttyUSB2");
  ASSERT_EQ(chmod(node.c_str(), 0), 0);
  std::vector<std::string> args{ZORVCTL, "ports", "--details"};
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run as nobody";
    // A copy nobody may run, whatever the modes of the build tree's folders.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const std::string exe = dir_ + "/zorvctl";
    std::filesystem::copy_file(ZORVCTL, exe);
    ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
    args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", exe, "ports",
            "--details"};
  }
  OpenWatch watch;
  watch.Watch(node);
  ChildProcess child(args, env_);
  const ProcessResult r = child.Wait(std::chrono::seconds(60));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string expected =
      "  " + node + "  Silicon Labs CP2102 USB to UART Bridge (10c4:ea60, serial 0001)  [may not open: " +
      "Permission denied]\n"
      "    by-id: " +
      machine_->ById(kCp2102Id) +
      "\n"
      "    driver: cp210x\n"
      "    USB: 10c4:ea60, maker Silicon Labs, product CP2102 USB to UART Bridge, serial 0001\n"
      "    latency: low latency not asked (this user may not open it)\n";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  EXPECT_EQ(watch.Opened().count(node), 0u);
}

TEST_F(PortsTest, DetailsAsJson) {
  Child locker("zorvlocker", [] {});
  const std::string lock = Lock("ttyUSB1", locker.pid);
  const ProcessResult r = Run({"ports", "--details", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json doc = json::parse(r.out);
  ASSERT_EQ(doc["ports"].size(), 4u);
  const json ft230x = {
      {"device", machine_->ById(kFt230xId)},
      {"summary", machine_->Dev("ttyUSB1") + "  FTDI FT230X Basic UART (0403:6015, serial DK0FQ3ZX)"},
      {"mayOpen", true},
      {"why", ""},
      {"node", machine_->Dev("ttyUSB1")},
      {"byId", machine_->ById(kFt230xId)},
      {"byPath", nullptr},
      {"driver", "ftdi_sio"},
      {"usb",
       {{"vendorId", "0403"},
        {"productId", "6015"},
        {"manufacturer", "FTDI"},
        {"product", "FT230X Basic UART"},
        {"serial", "DK0FQ3ZX"}}},
      {"inUse", "locked by zorvlocker (pid " + std::to_string(locker.pid) + ") in " + lock},
      {"latency",
       {{"lowLatency", "not asked"},
        {"why", "the port is in use"},
        {"latencyTimerMs", 1},
        {"text", "low latency not asked (the port is in use), latency timer 1 ms"}}}};
  EXPECT_EQ(doc["ports"][0], ft230x);
  EXPECT_EQ(doc["ports"][1]["byPath"], root_ + "/dev/serial/by-path/" + kFt232rPath);
  EXPECT_EQ(doc["ports"][1]["inUse"], nullptr);
  EXPECT_EQ(doc["ports"][1]["latency"], (json{{"lowLatency", "not offered"},
                                              {"why", nullptr},
                                              {"latencyTimerMs", 16},
                                              {"text", "low latency not offered, latency timer 16 ms"}}));
  EXPECT_EQ(doc["ports"][2]["usb"]["vendorId"], "10c4");
  EXPECT_EQ(doc["ports"][2]["usb"]["productId"], "ea60");
  EXPECT_EQ(doc["ports"][2]["latency"]["latencyTimerMs"], nullptr);
  EXPECT_EQ(doc["ports"][3]["driver"], "serial8250");
  EXPECT_EQ(doc["ports"][3]["usb"], nullptr);

  // Without --details each port keeps its four fields.
  const json plain = json::parse(Run({"ports", "--json"}).out);
  EXPECT_EQ(plain["ports"][0].size(), 4u);
}

// Two instruments on two adapters: auto picks neither, names both and sends each only its probe.
TEST_F(PortsTest, AutoRefusesWhenInstrumentsAnswerOnTwoPorts) {
  ASSERT_EQ(std::remove(machine_->Dev("ttyUSB2").c_str()), 0);
  HostOptions options;
  options.linkPath = machine_->Dev("ttyUSB2");
  PtyHost& second = StartSim(FactoryMemory(), options);

  const ProcessResult r = Run({"read", "--port", "auto"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("--port auto: instruments answer on more than one port: " + machine_->ById(kFt232rId) +
                       ", " + machine_->ById(kCp2102Id) + "; choose one with --port"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_EQ(sim_->bytesFromTool(), std::vector<std::uint8_t>{0x03});
  EXPECT_EQ(second.bytesFromTool(), std::vector<std::uint8_t>{0x03});
}

// An adapter named by its USB identity: the one match is the port, whatever its node; none or
// several are refused with the candidates listed, and the instrument sees nothing.
TEST_F(PortsTest, PortByUsbIdentity) {
  UsbSerialSpec twin;  // a second FT232R, another serial number
  twin.name = "ttyUSB3";
  twin.usbPort = "1-5";
  twin.serial = "B7C8D9";
  twin.byId = "usb-FTDI_FT232R_USB_UART_B7C8D9-if00-port0";
  twin.devNumber = "188:3";
  machine_->AddUsbSerial(twin);
  struct Case {
    std::string port;
    int exitCode;
    std::vector<std::string> inErr;
  };
  const std::string ft232r = machine_->ById(kFt232rId);
  const std::string ft232rTwin = machine_->ById("usb-FTDI_FT232R_USB_UART_B7C8D9-if00-port0");
  const std::vector<Case> cases = {
      {"usb-serial:A1B2C3", 0, {"zorvctl: port: " + ft232r + " (--port usb-serial:A1B2C3)"}},
      // Resolved; its node is a plain file here, so the open is refused.
      {"usb:10c4:ea60", 2, {"zorvctl: port: " + machine_->ById(kCp2102Id) + " (--port usb:10c4:ea60)"}},
      {"usb:0403:6001",
       1,
       {"zorvctl: error: --port usb:0403:6001: 2 detected adapters are usb:0403:6001:\n  " + ft232r + "  " +
            machine_->Dev("ttyUSB0") + "  FTDI FT232R USB UART (0403:6001, serial A1B2C3)",
        "\n  " + ft232rTwin, "name one by its serial number (usb-serial:SERIAL) or its device"}},
      {"usb:1a86:7523",
       2,
       {"zorvctl: error: --port usb:1a86:7523: no detected adapter is usb:1a86:7523; the detected USB serial "
        "adapters:\n  " +
            machine_->ById(kFt230xId),
        ft232rTwin}},
      {"usb-serial:NOPE", 2, {"no detected adapter is usb-serial:NOPE"}},
      {"usb:0403", 1, {"--port usb:0403: usb:0403 is no USB identity: usb:VID:PID takes four hex digits"}},
  };
  for (const Case& c : cases) {
    sim_->clearTrace();
    const ProcessResult r = Run({"probe", "--port", c.port});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.port << "\n" << r.err;
    for (const std::string& text : c.inErr)
      EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    EXPECT_EQ(sim_->bytesFromTool().size(), c.exitCode == 0 ? 1u : 0u) << c.port;
  }
  // The same in the settings file: COM 2 follows the adapter of that serial number; a COM 3 of
  // two adapters is refused as --port is, naming the entry.
  std::ofstream(dir_ + "/config/zorv9000.ini") << "[DEVICES]\nCOM2=usb-serial:A1B2C3\nCOM3=usb:0403:6001\n";
  sim_->clearTrace();
  ProcessResult r = Run({"probe", "--port", "COM2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("the instrument answers on " + ft232r), std::string::npos) << r.err;
  EXPECT_EQ(sim_->bytesFromTool(), std::vector<std::uint8_t>{0x03});
  sim_->clearTrace();
  r = Run({"probe", "--port", "COM3"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(
                "zorvctl: error: COM 3 = usb:0403:6001 of [DEVICES]: 2 detected adapters are usb:0403:6001:"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(sim_->bytesFromTool().empty());
}

// The shell completion as bash runs it at a prompt: bash-completion loaded, the line split as
// bash splits it (at colons too), the function called, its answers read back.
class CompletionTest : public PortsTest {
 protected:
  std::vector<std::string> Bash(const std::vector<std::string>& words) {
    std::string array;
    for (const std::string& w : words) array += " '" + w + "'";
    std::string line;
    for (std::size_t i = 0; i < words.size(); ++i)
      line += (i && words[i] != ":" && words[i - 1] != ":" ? " " : "") + words[i];
    const std::string script =
        "source /usr/share/bash-completion/bash_completion\n"
        "source " ZORV_COMPLETION_DIR
        "/zorvctl.bash\n"
        "COMP_WORDS=(" +
        array +
        ")\n"
        "COMP_CWORD=" +
        std::to_string(words.size() - 1) +
        "\n"
        "COMP_LINE='" +
        line +
        "'\nCOMP_POINT=${#COMP_LINE}\n"
        "_zorvctl\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    return Lines(Shell({"/bin/bash", "--norc", "-c", script}));
  }
  // zsh's helper for --port, with compadd standing in for the completion system.
  std::vector<std::string> ZshPorts() {
    const std::string script =
        "compadd() { [[ $1 == -a ]] && print -l ${(P)2} }\n"
        "eval \"$(sed '$d' " ZORV_COMPLETION_DIR
        "/_zorvctl)\"\n"
        "words=(" ZORVCTL " probe --port '')\nCURRENT=4\n_zorvctl_ports\n";
    return Lines(Shell({"/bin/zsh", "-f", "-c", script}));
  }
  std::string Shell(const std::vector<std::string>& args) {
    ChildProcess child(args, env_);
    const ProcessResult r = child.Wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  void SetUp() override {
    PortsTest::SetUp();
    if (!std::filesystem::exists("/usr/share/bash-completion/bash_completion") ||
        !std::filesystem::exists("/bin/zsh"))
      GTEST_SKIP() << "bash-completion or zsh is not installed";
  }
};

TEST_F(CompletionTest, CommandsOptionsPortsAndSerials) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Bash({ZORVCTL, "re"}), (V{"read", "restore"}));
  EXPECT_EQ(Bash({ZORVCTL, "write", "--d"}), (V{"--dry-run"}));
  EXPECT_EQ(Bash({ZORVCTL, "--records", "/x", "probe", "--"}), (V{"--help", "--port", "--wait"}));

  V ports{"COM1", "COM2", "COM3", "COM4", "auto"};
  for (const char* id : {kFt232rId, kFt230xId, kCp2102Id}) ports.push_back(machine_->ById(id));
  for (const char* node : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyS0"}) ports.push_back(machine_->Dev(node));
  for (const char* id : {"usb:0403:6001", "usb:0403:6015", "usb:10c4:ea60", "usb-serial:A1B2C3",
                         "usb-serial:DK0FQ3ZX", "usb-serial:0001"})
    ports.push_back(id);
  std::sort(ports.begin(), ports.end());
  EXPECT_EQ(Bash({ZORVCTL, "probe", "--port", ""}), ports);
  EXPECT_EQ(ZshPorts(), ports);
  // bash breaks "usb:04" at its colon; the answers are what follows the last colon typed.
  EXPECT_EQ(Bash({ZORVCTL, "read", "--port", "usb", ":", "04"}), (V{"0403:6001", "0403:6015"}));
  EXPECT_EQ(Bash({ZORVCTL, "read", "--port", "usb-serial", ":", "D"}), (V{"DK0FQ3ZX"}));

  // Serial numbers: the instruments with service records.
  ASSERT_EQ(Run({"read", "--port", machine_->ById(kFt232rId)}).exitCode, 0);
  const std::string serial = std::to_string(FactoryMemory().serialNo);
  EXPECT_EQ(Bash({ZORVCTL, "history", ""}), (V{serial}));

  // Parameter files: the JSON files and the folders.
  std::filesystem::create_directory(dir_ + "/sets");
  std::ofstream(dir_ + "/sets/unit.json") << "{}";
  std::ofstream(dir_ + "/sets/notes.txt") << "";
  std::filesystem::create_directory(dir_ + "/sets/old");
  EXPECT_EQ(Bash({ZORVCTL, "write", dir_ + "/sets/"}), (V{dir_ + "/sets/old/", dir_ + "/sets/unit.json"}));
}

// The kernel's console on ttyS0 (console=ttyS0), with a line behind it that would show every
// byte sent there. Nothing but a port named explicitly reaches it, and that with a warning.
class ConsoleTest : public cli_fixture::ZorvctlTest {
 protected:
  void SetUp() override {
    ZorvctlTest::SetUp();
    root_ = dir_ + "/console-machine";
    machine_ = std::make_unique<FakeMachine>(root_);
    machine_->AddUart("ttyS0", 4);
    std::filesystem::create_directories(root_ + "/sys/class/tty/console");
    std::ofstream(root_ + "/sys/class/tty/console/active") << "tty0 ttyS0\n";
    ASSERT_EQ(std::remove(machine_->Dev("ttyS0").c_str()), 0);
    HostOptions options;
    options.linkPath = machine_->Dev("ttyS0");
    console_ = &StartSim(FactoryMemory(), options);
    env_["ZORVCTL_MACHINE_ROOT"] = root_;
  }
  std::string root_;
  std::unique_ptr<FakeMachine> machine_;
  PtyHost* console_ = nullptr;
};

struct ConsoleCase {
  const char* name;
  std::vector<std::string> args;  // {console} is the console's node
  const char* settings;           // the settings file's text, or nullptr for none
  int exitCode;
  const char* inErr;
  std::size_t probes;  // probe bytes the line behind the console sees
};
void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class ConsoleChoice : public ConsoleTest, public ::testing::WithParamInterface<ConsoleCase> {};

TEST_P(ConsoleChoice, NeverChosenByItselfUsedWithAWarningWhenNamed) {
  const ConsoleCase& c = GetParam();
  const std::string console = machine_->Dev("ttyS0");
  if (c.settings) {
    std::string text = c.settings;
    for (std::size_t at; (at = text.find("{console}")) != std::string::npos;) text.replace(at, 9, console);
    std::ofstream(dir_ + "/config/zorv9000.ini") << text;
  }
  std::vector<std::string> args;
  for (std::string a : c.args) args.push_back(a == "{console}" ? console : a);
  const ProcessResult r = Run(args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  std::string inErr = c.inErr;
  for (std::size_t at; (at = inErr.find("{console}")) != std::string::npos;) inErr.replace(at, 9, console);
  EXPECT_NE(r.err.find(inErr), std::string::npos) << r.err;
  EXPECT_EQ(console_->bytesFromTool().size(), c.probes) << r.err;
  if (c.probes == 0) {
    EXPECT_EQ(console_->opensSeen(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Zorvctl, ConsoleChoice,
    ::testing::Values(
        ConsoleCase{"com_1_with_no_settings_file",
                    {"probe"},
                    nullptr,
                    2,
                    "port: COM 1 ({console}) is not opened: {console} is the system console",
                    0},
        ConsoleCase{"com_1_with_an_empty_key",
                    {"probe"},
                    "[DEVICES]\nCOM1=\n",
                    2,
                    "never chosen by itself.\n\nTo use it all the same, name it in the [DEVICES] key COM1",
                    0},
        ConsoleCase{"auto",
                    {"probe", "--port", "auto"},
                    nullptr,
                    3,
                    "could not be opened: {console} (the system console, never chosen by itself)",
                    0},
        ConsoleCase{"named_with_port",
                    {"probe", "--port", "{console}"},
                    nullptr,
                    0,
                    "warning: {console} is the system console",
                    1},
        ConsoleCase{"named_in_the_settings_file",
                    {"probe", "--port", "COM1"},
                    "[DEVICES]\nCOM1={console}\n",
                    0,
                    "warning: {console} is the system console",
                    1}),
    [](const ::testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, PortsMarksTheConsole) {
  const ProcessResult r = Run({"ports"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(machine_->Dev("ttyS0") + "  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(the system console: never chosen by itself)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(the system console: not opened)"), std::string::npos) << r.out;
  const ProcessResult j = Run({"ports", "--json"});
  ASSERT_EQ(j.exitCode, 0) << j.err;
  EXPECT_EQ(json::parse(j.out)["ports"][0]["terminal"], "the system console") << j.out;
  // --details asks a port's driver through a brief open: never the console's.
  const ProcessResult d = Run({"ports", "--details"});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_NE(d.out.find("low latency not asked (it is the system console)"), std::string::npos) << d.out;
  EXPECT_EQ(console_->opensSeen(), 0);
}

// A getty on a serial line has it as its controlling terminal: what zorvctl sent there would
// reach a login prompt. --port auto and COM 1 pass it over; named, it is used with a warning.
TEST_F(ConsoleTest, AGettysLineIsNeverChosenByItself) {
  std::filesystem::remove(root_ + "/sys/class/tty/console/active");
  const std::string line = console_->slavePath();
  Child getty("zorvgetty", [&line] {
    setsid();
    // The first terminal a session leader opens becomes its controlling terminal.
    const int fd = open(line.c_str(), O_RDWR);
    if (fd >= 0) ioctl(fd, TIOCSCTTY, 0);
  });
  const std::string node = machine_->Dev("ttyS0");
  const std::string use = "the terminal of zorvgetty (pid " + std::to_string(getty.pid) + ")";
  const ProcessResult autoRun = Run({"probe", "--port", "auto"});
  EXPECT_EQ(autoRun.exitCode, 3) << autoRun.err;
  EXPECT_NE(autoRun.err.find(node + " (" + use + ", never chosen by itself)"), std::string::npos)
      << autoRun.err;
  const ProcessResult com1 = Run({"probe"});
  EXPECT_EQ(com1.exitCode, 2) << com1.err;
  EXPECT_NE(com1.err.find("is not opened: " + node + " is " + use), std::string::npos) << com1.err;
  EXPECT_TRUE(console_->bytesFromTool().empty());
  const ProcessResult named = Run({"probe", "--port", node});
  EXPECT_NE(named.err.find("warning: " + node + " is " + use), std::string::npos) << named.err;
}

// Whenever the port is not the one the settings file names, zorvctl says which it took and why.
struct ChoiceCase {
  const char* name;
  const char* settings;  // nullptr: no settings file
  const char* inErr;     // {settings} is the settings file's path, {first} the first detected port
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class PortChoiceNote : public PortsTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(PortChoiceNote, SaysWhichPortAndWhy) {
  const ChoiceCase& c = GetParam();
  const std::string settings = dir_ + "/config/zorv9000.ini";
  if (c.settings) std::ofstream(settings) << c.settings;
  // Past the limit by one byte, its key in the first line; sparse, so it costs no disk.
  if (std::string(c.name) == "settings_file_over_64_mib")
    std::filesystem::resize_file(settings, (std::uintmax_t{64} << 20) + 1);
  // No instrument answers behind the first detected port (the FT230X): the note comes first.
  const ProcessResult r = Run({"probe"});
  std::string inErr = c.inErr;
  for (std::size_t at; (at = inErr.find("{settings}")) != std::string::npos;) inErr.replace(at, 10, settings);
  for (std::size_t at; (at = inErr.find("{first}")) != std::string::npos;)
    inErr.replace(at, 7, machine_->ById(kFt230xId));
  EXPECT_NE(r.err.find(inErr), std::string::npos) << r.err;
  EXPECT_TRUE(sim_->bytesFromTool().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Zorvctl, PortChoiceNote,
    ::testing::Values(
        ChoiceCase{"no_settings_file", nullptr,
                   "port: COM 1 ({first}): the first detected port; there is no settings file {settings}"},
        ChoiceCase{
            "no_key", "[PORT]\nCOM=0\n",
            "port: COM 1 ({first}): the first detected port; {settings} names no device for it ([DEVICES] "
            "COM1=)"},
        ChoiceCase{
            "empty_key", "[DEVICES]\nCOM1=\n",
            "port: COM 1 ({first}): the first detected port; [DEVICES] COM1= in {settings} has no value"},
        ChoiceCase{
            "settings_file_over_64_mib", "[DEVICES]\nCOM1=/dev/zorv-elsewhere\n",
            "port: COM 1 ({first}): the first detected port; the settings file {settings} is not read: it "
            "is larger than 64 MiB"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// minicom and its kind lock the port with their pid; a live lock keeps zorvctl off the port, a
// stale one is passed over.
struct LockCase {
  const char* name;
  bool alive;
  bool automatic;  // --port auto, else the port by its by-id name
  int exitCode;
  std::vector<std::string> inErr;  // each must appear; {dev}, {node}, {lock} and {pid} are filled in
  int probes;                      // probe bytes the instrument sees: auto probes before the command
};
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockTest : public PortsTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockTest, LiveLockIsHonouredStaleLockPassedOver) {
  const LockCase& c = GetParam();
  std::unique_ptr<Child> locker;
  pid_t pid;
  if (c.alive) {
    locker = std::make_unique<Child>("zorvlocker", [] {});
    pid = locker->pid;
  } else {
    pid = DeadPid();
  }
  const std::string lock = Lock(PtyLockName(), pid);
  OpenWatch watch;
  watch.Watch(sim_->slavePath());
  const std::string device = machine_->ById(kFt232rId);

  const ProcessResult r = Run({"probe", "--port", c.automatic ? "auto" : device});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  for (std::string text : c.inErr) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dev}", device},
                                     {"{node}", sim_->slavePath()},
                                     {"{lock}", lock},
                                     {"{pid}", std::to_string(pid)}})
      for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    EXPECT_NE(r.err.find(text), std::string::npos) << text << "\nnot in:\n" << r.err;
  }
  EXPECT_EQ(watch.Opened().count(sim_->slavePath()), c.alive ? 0u : 1u);
  EXPECT_EQ(sim_->bytesFromTool(), std::vector<std::uint8_t>(static_cast<std::size_t>(c.probes), 0x03));
}

INSTANTIATE_TEST_SUITE_P(
    Zorvctl, LockTest,
    ::testing::Values(
        LockCase{"auto_live",
                 true,
                 true,
                 3,
                 {"--port auto: no instrument answers on the detected ports: none; could not be opened: ",
                  "{dev} (locked by zorvlocker (pid {pid}) in {lock})"},
                 0},
        LockCase{
            "auto_dead", false, true, 0, {"port: {dev} (the one detected port whose instrument answers)"}, 2},
        LockCase{
            "named_live",
            true,
            false,
            2,
            {"Unable to open COM port: {dev} is busy\nDevice: {dev} -> {node}\nReason: UUCP lock {lock}: "
             "Device or resource busy\n\nThe lock file {lock} says that zorvlocker (pid {pid}) is using "
             "this port. Close that program and try again."},
            0},
        LockCase{"named_dead", false, false, 0, {"answers"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

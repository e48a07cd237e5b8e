// Port discovery against fake sysfs and /dev trees laid out as the kernel and udev lay them out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "link/port_discovery.h"
#include "link/sys_folder.h"
#include "tests/support/fake_machine.h"

namespace {

const char* kFtdiId = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
const char* kCpId = "usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_0001-if00-port0";

// name, by-id file name, driver, ids, strings: what a mistake in any of them would change.
std::string Line(const zorv::PortInfo& p) {
  const std::string byId = p.byId.empty() ? "-" : std::filesystem::path(p.byId).filename().string();
  std::string line = p.name + " " + byId + " " + p.driver;
  if (p.usb)
    line += " " + zorv::UsbIdText(p.vendorId, p.productId) + " " + p.manufacturer + "/" + p.product + "/" +
            p.serial + " if" + p.interfaceNumber;
  return line;
}

struct DiscoveryCase {
  const char* name;
  std::function<void(FakeMachine&)> build;
  std::vector<std::string> expected;
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.name; }

const DiscoveryCase kCases[] = {
    {"usb_adapter",
     [](FakeMachine& m) {
       m.AddVirtual("tty0");
       m.AddVirtual("ptmx");
       for (const char* s : {"ttyS0", "ttyS1", "ttyS2", "ttyS3"}) m.AddUart(s, 0);
       m.AddUsbSerial(Ftdi("ttyUSB0", "1-2", kFtdiId));
     },
     {std::string("ttyUSB0 ") + kFtdiId + " ftdi_sio 0403:6001 FTDI/FT232R USB UART/A1B2C3 if00"}},
    // Ordered by the by-id names, not by the kernel's numbers, which follow the order of plugging.
    {"two_adapters_and_built_in_ports",
     [](FakeMachine& m) {
       m.AddUart("ttyS10", 4, "pnp0/00:0a", "serial");
       m.AddUart("ttyS2", 4, "pnp0/00:05", "serial");
       m.AddUart("ttyS0", 4, "pnp0/00:04", "serial");
       m.AddUart("ttyS1", 0);
       m.AddUsbSerial(Cp2102("ttyUSB0", "1-1", kCpId));
       m.AddUsbSerial(Ftdi("ttyUSB1", "1-4", kFtdiId));
       m.AddUsbSerial(ArduinoUno("ttyACM0", "1-3"));
     },
     {std::string("ttyUSB1 ") + kFtdiId + " ftdi_sio 0403:6001 FTDI/FT232R USB UART/A1B2C3 if00",
      std::string("ttyUSB0 ") + kCpId + " cp210x 10c4:ea60 Silicon Labs/CP2102 USB to UART Bridge/0001 if00",
      "ttyACM0 - cdc_acm 2341:0043 Arduino/Uno/ if00", "ttyS0 - serial", "ttyS2 - serial",
      "ttyS10 - serial"}},
    {"placeholders_only",
     [](FakeMachine& m) {
       m.AddVirtual("tty0");
       m.AddVirtual("console");
       for (const char* s : {"ttyS0", "ttyS1", "ttyS2", "ttyS3"}) m.AddUart(s, 0);
     },
     {}},
    // A link that points at no port is no port's name; the first of two names of one port is kept.
    {"by_id_link",
     [](FakeMachine& m) {
       m.AddUsbSerial(Ftdi("ttyUSB3", "1-2", ""));
       m.AddById("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "ttyUSB3");
       m.AddById("usb-Gone_Adapter_X-if00-port0", "ttyUSB9");
       m.AddByPath("pci-0000:00:14.0-usb-0:2:1.0-port0", "ttyUSB3");
     },
     {"ttyUSB3 usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 ftdi_sio 0403:6001 FTDI/FT232R USB UART/A1B2C3 "
      "if00"}},
    {"missing_driver_link",
     [](FakeMachine& m) {
       m.AddUnbound("ttyS4");
       m.AddUart("ttyS0", 4, "pnp0/00:04", "serial");
     },
     {"ttyS0 - serial"}},
};

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, FindsThePortsWithHardwareInStableOrder) {
  TempDir dir;
  FakeMachine machine(dir.path);
  GetParam().build(machine);
  const std::vector<zorv::PortInfo> ports = zorv::MakePortDiscovery(machine.Roots())->Ports();
  std::vector<std::string> lines;
  for (const zorv::PortInfo& p : ports) {
    lines.push_back(Line(p));
    EXPECT_EQ(p.device, machine.Dev(p.name));
  }
  EXPECT_EQ(lines, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(FakeTrees, Discovery, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Discovery, StableNamesAndAttributes) {
  TempDir dir;
  FakeMachine machine(dir.path);
  UsbSerialSpec s = Ftdi("ttyUSB0", "1-2", kFtdiId);
  s.latencyTimerMs = 16;
  machine.AddUsbSerial(s);
  machine.AddByPath("pci-0000:00:14.0-usb-0:2:1.0-port0", "ttyUSB0");
  const auto ports = zorv::MakePortDiscovery(machine.Roots())->Ports();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].byId, machine.ById(kFtdiId));
  EXPECT_EQ(ports[0].StableName(), machine.ById(kFtdiId));
  EXPECT_EQ(ports[0].byPath, dir.path + "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
  EXPECT_EQ(ports[0].subsystem, "usb-serial");
  EXPECT_EQ(ports[0].devNumber, "188:0");
  EXPECT_EQ(zorv::PortSummary(ports[0]),
            machine.Dev("ttyUSB0") + "  FTDI FT232R USB UART (0403:6001, serial A1B2C3)");
}

TEST(Discovery, ModemManagerMarkFromTheUdevDatabase) {
  TempDir dir;
  FakeMachine machine(dir.path);
  for (int i = 0; i < 2; ++i) {
    UsbSerialSpec acm;
    acm.name = "ttyACM" + std::to_string(i);
    acm.usbPort = "1-" + std::to_string(5 + i);
    acm.driver = "cdc_acm";
    acm.acm = true;
    acm.devNumber = "166:" + std::to_string(i);
    machine.AddUsbSerial(acm);
  }
  machine.SetUdevFlag("166:1", "ID_MM_DEVICE_IGNORE");
  const auto ports = zorv::MakePortDiscovery(machine.Roots())->Ports();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].name, "ttyACM0");
  EXPECT_FALSE(ports[0].modemManagerIgnored);
  EXPECT_TRUE(ports[1].modemManagerIgnored);
}

// An adapter that gives no strings of its own (many CH340 clones) is named from udev's hardware
// database; one that gives them keeps its own.
TEST(Discovery, NamesFromTheHardwareDatabaseWhereTheAdapterHasNone) {
  TempDir dir;
  FakeMachine machine(dir.path);
  UsbSerialSpec ch340;
  ch340.name = "ttyUSB0";
  ch340.vendorId = 0x1a86;
  ch340.productId = 0x7523;
  ch340.manufacturer = "";
  ch340.product = "";
  ch340.serial = "";
  ch340.driver = "ch341-uart";
  ch340.devNumber = "188:0";
  machine.AddUsbSerial(ch340);
  UsbSerialSpec ftdi = Ftdi("ttyUSB1", "1-3", "");
  ftdi.devNumber = "188:1";
  machine.AddUsbSerial(ftdi);
  for (const char* devNumber : {"188:0", "188:1"})
    std::ofstream(dir.path + "/udev/data/c" + devNumber)
        << "E:ID_VENDOR_FROM_DATABASE=QinHeng Electronics\nE:ID_MODEL_FROM_DATABASE=CH340 serial converter\n";
  const auto ports = zorv::MakePortDiscovery(machine.Roots())->Ports();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].manufacturer, "QinHeng Electronics");
  EXPECT_EQ(ports[0].product, "CH340 serial converter");
  EXPECT_EQ(zorv::PortSummary(ports[0]),
            machine.Roots().dev + "/ttyUSB0  QinHeng Electronics CH340 serial converter (1a86:7523)");
  EXPECT_EQ(ports[1].manufacturer, "FTDI");
  EXPECT_EQ(ports[1].product, "FT232R USB UART");
}

TEST(Discovery, KnownAdaptersWithoutTty) {
  TempDir dir;
  FakeMachine machine(dir.path);
  machine.AddUsbWithoutTty("1-7", 0x1a86, 0x7523, "USB Serial", "usbfs");  // taken by brltty
  machine.AddUsbWithoutTty("1-8", 0x10c4, 0xea60, "CP2102", "");           // no driver at all
  machine.AddUsbWithoutTty("1-9", 0x046d, 0xc077, "USB Optical Mouse", "usbhid");
  machine.AddUsbSerial(Ftdi("ttyUSB0", "1-2", kFtdiId));  // has its tty
  const auto adapters = zorv::MakePortDiscovery(machine.Roots())->AdaptersWithoutTty();
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].chip, "CP210x");
  EXPECT_EQ(adapters[0].interfaceDriver, "");
  EXPECT_EQ(adapters[1].chip, "CH340");
  EXPECT_EQ(adapters[1].product, "USB Serial");
  EXPECT_EQ(adapters[1].interfaceDriver, "usbfs");
}

TEST(Discovery, EmptyOrMissingTreesGiveNothing) {
  const zorv::DiscoveryRoots none{"/nonexistent/sys", "/nonexistent/dev", "/proc", "/nonexistent/lock",
                                  "/nonexistent/udev"};
  EXPECT_TRUE(zorv::MakePortDiscovery(none)->Ports().empty());
  EXPECT_TRUE(zorv::MakePortDiscovery(none)->AdaptersWithoutTty().empty());
}

// This machine's own ports: whatever they are, none is a placeholder. (A container may show the
// host's sysfs without the nodes, so the nodes themselves are not asked for.)
TEST(Discovery, ThisMachine) {
  for (const zorv::PortInfo& p : zorv::MakePortDiscovery()->Ports()) {
    EXPECT_EQ(p.device, "/dev/" + p.name);
    std::ifstream type(p.sysDir + "/type");
    int t = -1;
    if (type >> t) {
      EXPECT_NE(t, 0) << p.name;
    }
    std::printf("  %s\n", zorv::PortSummary(p).c_str());
  }
}

TEST(Discovery, ResolvedLink) {
  TempDir dir;
  const std::string target = dir.path + "/node";
  std::ofstream(target) << "";
  std::filesystem::create_symlink("node", dir.path + "/link");
  std::filesystem::create_symlink("gone", dir.path + "/dangling");
  EXPECT_EQ(zorv::ResolvedLink(dir.path + "/link"), std::filesystem::canonical(target).string());
  EXPECT_EQ(zorv::ResolvedLink(dir.path + "/dangling"), "");
  EXPECT_EQ(zorv::ResolvedLink(target), "");
}

}  // namespace

namespace {

// The names every link gives, by the rule as it stood when each link was compared with each
// port: a link names a port when its target as written, or resolved, is the port's node; links
// in name order, the first port without a name of that kind takes it.
std::vector<std::string> PairwiseNames(const std::string& devRoot, std::vector<zorv::PortInfo> ports) {
  namespace fs = std::filesystem;
  for (auto& p : ports) p.byId = p.byPath = "";
  for (const char* kind : {"by-id", "by-path"}) {
    std::error_code ec;
    std::vector<fs::path> links;
    for (const auto& e : fs::directory_iterator(fs::path(devRoot) / "serial" / kind, ec))
      links.push_back(e.path());
    std::sort(links.begin(), links.end());
    for (const fs::path& link : links)
      for (auto& port : ports) {
        std::string& name = kind[3] == 'i' ? port.byId : port.byPath;
        if (!name.empty()) continue;
        fs::path target = fs::read_symlink(link, ec);
        if (ec) break;
        if (target.is_relative()) target = link.parent_path() / target;
        bool names = target.lexically_normal() == fs::path(port.device).lexically_normal();
        if (!names) {
          const fs::path a = fs::canonical(link, ec);
          const fs::path b = ec ? fs::path() : fs::canonical(port.device, ec);
          names = !ec && a == b;
        }
        if (names) {
          name = link.string();
          break;
        }
      }
  }
  std::vector<std::string> lines;
  for (const auto& p : ports) lines.push_back(p.name + " " + p.byId + " " + p.byPath);
  return lines;
}

std::vector<std::string> Names(const std::vector<zorv::PortInfo>& ports) {
  std::vector<std::string> lines;
  for (const auto& p : ports) lines.push_back(p.name + " " + p.byId + " " + p.byPath);
  return lines;
}

}  // namespace

// Each link resolved once and looked up by node gives the names the comparison of every pair
// gave: on machines of 4 to 512 entries, and with the links that test the rule.
TEST(Discovery, StableNamesAsEveryPairWasCompared) {
  for (int entries : {4, 64, 512}) {
    TempDir dir;
    FakeMachine m(dir.path);
    for (int i = 0; i < entries / 2; ++i) {
      const std::string name = "ttyUSB" + std::to_string(i);
      UsbSerialSpec s =
          Ftdi(name, "1-" + std::to_string(i + 1), "usb-FTDI_" + std::to_string(1000 + 37 * i % 997));
      s.devNumber = "188:" + std::to_string(i);
      m.AddUsbSerial(s);
      m.AddByPath("pci-0:" + std::to_string(i + 1), name);
    }
    for (int i = 0; i < entries / 4; ++i) m.AddUart("ttyS" + std::to_string(i), 4);
    for (int i = 0; i < entries / 4; ++i) m.AddVirtual("tty" + std::to_string(i));
    if (entries == 4) {
      namespace fs = std::filesystem;
      // Two names for one node (the first by name wins), an absolute target, a name through a
      // linked node, a dangling link and a plain file among the links.
      m.AddUsbSerial(Ftdi("ttyUSB7", "1-9", "usb-b-second"));
      m.AddById("usb-a-first", "ttyUSB7");
      m.AddUsbSerial(Ftdi("ttyUSB8", "1-10", ""));
      fs::create_symlink(m.Dev("ttyUSB8"), m.ById("usb-absolute"));
      fs::create_symlink("ttyUSB8", m.Dev("alias8"));
      fs::create_symlink("../../alias8", dir.path + "/dev/serial/by-path/through-alias");
      fs::create_symlink("../../ttyUSB99", m.ById("usb-dangling"));
      std::ofstream(m.ById("usb-plain-file")) << "x";
    }
    const std::vector<zorv::PortInfo> ports = zorv::MakePortDiscovery(m.Roots())->Ports();
    ASSERT_EQ(ports.size(), static_cast<std::size_t>(entries / 2 + entries / 4 + (entries == 4 ? 2 : 0)));
    EXPECT_EQ(Names(ports), PairwiseNames(dir.path + "/dev", ports)) << entries << " entries";
    if (entries == 4) {
      for (const auto& p : ports) {
        if (p.name == "ttyUSB7") {
          EXPECT_EQ(p.byId, m.ById("usb-a-first"));
        }
        if (p.name == "ttyUSB8") {
          EXPECT_EQ(p.byPath, dir.path + "/dev/serial/by-path/through-alias");
        }
      }
    }
  }
}

// A lab machine of several hundred entries is described on several threads: every port keeps
// its own ids, strings, names and udev flag, and the order is the one a single look gives.
TEST(Discovery, ManyEntriesKeepEachPortsOwnFacts) {
  TempDir dir;
  FakeMachine m(dir.path);
  constexpr int kAdapters = 300;
  std::vector<std::string> expected;
  for (int i = 0; i < kAdapters; ++i) {
    char serial[8], byId[48];
    std::snprintf(serial, sizeof serial, "S%03d",
                  (i * 7) % kAdapters);  // by-id order differs from name order
    std::snprintf(byId, sizeof byId, "usb-Lab_%s-if00-port0", serial);
    UsbSerialSpec s = Ftdi("ttyUSB" + std::to_string(i), "1-" + std::to_string(i + 1), byId);
    s.serial = serial;
    s.productId = static_cast<std::uint16_t>(0x1200 + i);
    s.devNumber = "188:" + std::to_string(i);
    m.AddUsbSerial(s);
    if (i % 5 == 0) m.SetUdevFlag(s.devNumber, "ID_MM_DEVICE_IGNORE");
  }
  for (int i = 0; i < 100; ++i) m.AddUart("ttyS" + std::to_string(i), i % 2 ? 4 : 0);  // half placeholders
  for (int i = 0; i < 100; ++i) m.AddVirtual("tty" + std::to_string(i));
  for (int k = 0; k < kAdapters; ++k) {  // by-id order: serial S000, S001, ...
    const int i = [&] {
      for (int j = 0; j < kAdapters; ++j)
        if ((j * 7) % kAdapters == k) return j;
      return -1;
    }();
    char line[96];
    std::snprintf(line, sizeof line, "ttyUSB%d 0403:%04x S%03d %s", i, 0x1200 + i, k,
                  i % 5 == 0 ? "mm" : "-");
    expected.push_back(line);
  }
  for (int i = 1; i < 100; i += 2) expected.push_back("ttyS" + std::to_string(i));

  const std::vector<zorv::PortInfo> ports = zorv::MakePortDiscovery(m.Roots())->Ports();
  std::vector<std::string> lines;
  for (const zorv::PortInfo& p : ports) {
    if (!p.usb) {
      lines.push_back(p.name);
      continue;
    }
    EXPECT_EQ(std::filesystem::path(p.byId).filename().string(), "usb-Lab_" + p.serial + "-if00-port0");
    EXPECT_EQ(p.devNumber, "188:" + p.name.substr(6));
    lines.push_back(p.name + " " + zorv::UsbIdText(p.vendorId, p.productId) + " " + p.serial + " " +
                    (p.modemManagerIgnored ? "mm" : "-"));
  }
  EXPECT_EQ(lines, expected);
}

// Discovery's helper threads have tables of open files of their own. A descriptor's path is the
// calling thread's, even where the process's first thread holds another folder under the same
// number (there /proc/self/fd would name the wrong one).
TEST(Discovery, DescriptorPathIsTheCallingThreadsOwn) {
  namespace fs = std::filesystem;
  const fs::path base = fs::path(::testing::TempDir()) / "descriptor-path";
  fs::remove_all(base);
  fs::create_directories(base / "mine");
  fs::create_directories(base / "other");
  const zorv::SysFolder other((base / "other").string());
  ASSERT_TRUE(other.ok());
  const int number = other.fd();
  std::string seen;
  std::thread([&] {
    if (unshare(CLONE_FILES) != 0) return;
    const zorv::SysFolder mine((base / "mine").string());
    if (dup2(mine.fd(), number) != number) return;  // only in this thread's table
    seen = zorv::DescriptorPath(number);
    close(number);
  }).join();
  EXPECT_EQ(seen, fs::canonical(base / "mine").string());
  EXPECT_EQ(zorv::DescriptorPath(number), fs::canonical(base / "other").string());
  fs::remove_all(base);
}

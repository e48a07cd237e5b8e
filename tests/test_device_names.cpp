// Which device "COM 1" to "COM 4" open: the settings file's [DEVICES] keys, else the detected
// ports in order, else the built-in ttyS names.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "link/device_names.h"
#include "link/port_watch.h"
#include "tests/support/fake_machine.h"

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const char* kFtdiId = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
const char* kCpId = "usb-Silicon_Labs_CP2102_0001-if00-port0";

void OneAdapter(FakeMachine& m) {
  for (const char* s : {"ttyS0", "ttyS1", "ttyS2", "ttyS3"}) m.AddUart(s, 0);
  m.AddUsbSerial(Ftdi("ttyUSB0", "1-2", kFtdiId));
}

void TwoAdaptersAndAUart(FakeMachine& m) {
  m.AddUart("ttyS0", 4, "pnp0/00:04", "serial");
  UsbSerialSpec cp = Cp2102("ttyUSB0", "1-1", kCpId);
  cp.devNumber = "188:0";
  m.AddUsbSerial(cp);
  UsbSerialSpec ftdi = Ftdi("ttyUSB1", "1-3", kFtdiId);
  ftdi.devNumber = "188:1";
  m.AddUsbSerial(ftdi);
}

void Nothing(FakeMachine&) {}

struct MappingCase {
  const char* name;
  const char* settings;  // nullptr: no settings file
  void (*machine)(FakeMachine&);
  std::vector<std::string> expected;  // COM 1 to COM 4; $DEV is the fake /dev
};

void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

const std::string kFtdi = std::string("$DEV/serial/by-id/") + kFtdiId;
const std::string kCp = std::string("$DEV/serial/by-id/") + kCpId;

const MappingCase kMappings[] = {
    {"nothing_detected_no_file", nullptr, Nothing, {"$DEV/ttyS0", "$DEV/ttyS1", "$DEV/ttyS2", "$DEV/ttyS3"}},
    {"one_adapter_becomes_com1", nullptr, OneAdapter, {kFtdi, "$DEV/ttyS1", "$DEV/ttyS2", "$DEV/ttyS3"}},
    {"adapters_by_id_then_uart",
     "[PORT]\nCOM=1\n",
     TwoAdaptersAndAUart,
     {kFtdi, kCp, "$DEV/ttyS0", "$DEV/ttyS3"}},
    {"devices_key_wins",
     "[DEVICES]\nCOM1=/dev/ttyACM7\n",
     OneAdapter,
     {"/dev/ttyACM7", "$DEV/ttyS1", "$DEV/ttyS2", "$DEV/ttyS3"}},
    {"keys_only_where_given",
     "[devices]\ncom3=/dev/serial/by-id/usb-X\n",
     TwoAdaptersAndAUart,
     {kFtdi, kCp, "/dev/serial/by-id/usb-X", "$DEV/ttyS3"}},
    {"empty_key_is_no_key",
     "[DEVICES]\nCOM1=\n",
     OneAdapter,
     {kFtdi, "$DEV/ttyS1", "$DEV/ttyS2", "$DEV/ttyS3"}},
    // An adapter by its USB identity follows it to its by-id name; with none or several
    // matching, the entry keeps the text as written, which opens as no device.
    {"usb_serial_key_follows_the_adapter",
     "[DEVICES]\nCOM3=usb-serial:A1B2C3\n",
     TwoAdaptersAndAUart,
     {kFtdi, kCp, kFtdi, "$DEV/ttyS3"}},
    {"usb_id_key",
     "[DEVICES]\nCOM1=usb:10c4:ea60\n",
     TwoAdaptersAndAUart,
     {kCp, kCp, "$DEV/ttyS0", "$DEV/ttyS3"}},
    {"usb_key_of_no_adapter_as_written",
     "[DEVICES]\nCOM2=usb:1a86:7523\n",
     OneAdapter,
     {kFtdi, "usb:1a86:7523", "$DEV/ttyS2", "$DEV/ttyS3"}},
    {"usb_key_nothing_detected",
     "[DEVICES]\nCOM1=/dev/ttyUSB0\n",
     Nothing,
     {"/dev/ttyUSB0", "$DEV/ttyS1", "$DEV/ttyS2", "$DEV/ttyS3"}},
    {"acm_key_on_com2_only",
     "[DEVICES]\nCOM2=/dev/ttyACM0\n",
     Nothing,
     {"$DEV/ttyS0", "/dev/ttyACM0", "$DEV/ttyS2", "$DEV/ttyS3"}},
    {"empty_key_nothing_detected",
     "[DEVICES]\nCOM1=\n",
     Nothing,
     {"$DEV/ttyS0", "$DEV/ttyS1", "$DEV/ttyS2", "$DEV/ttyS3"}},
    {"key_in_other_section",
     "[OTHER]\nCOM1=/dev/null\n",
     Nothing,
     {"$DEV/ttyS0", "$DEV/ttyS1", "$DEV/ttyS2", "$DEV/ttyS3"}},
};

class Mapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(Mapping, EveryEntry) {
  const MappingCase& c = GetParam();
  TempDir dir;
  FakeMachine machine(dir.path + "/machine");
  c.machine(machine);
  const std::string settings = dir.path + "/zorv9000.ini";
  if (c.settings) std::ofstream(settings) << c.settings;
  const zorv::DiscoveryRoots roots = machine.Roots();
  const std::vector<zorv::PortInfo> detected = zorv::MakePortDiscovery(roots)->Ports();
  zorv::ComPorts ports(roots);
  const std::vector<zorv::ComEntry> entries = ports.Entries(settings);
  ASSERT_EQ(entries.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const std::string expected = Replace(c.expected[static_cast<std::size_t>(i)], "$DEV", roots.dev);
    EXPECT_EQ(zorv::DeviceForIndex(i, settings, detected, roots.dev), expected) << "COM " << i + 1;
    EXPECT_EQ(entries[static_cast<std::size_t>(i)].device, expected) << "COM " << i + 1;
    EXPECT_EQ(ports.Entry(i, settings).device, expected) << "COM " << i + 1;
  }
  // The keys are read, never written.
  EXPECT_EQ(ReadAll(settings), c.settings ? c.settings : "");
}

INSTANTIATE_TEST_SUITE_P(Table, Mapping, ::testing::ValuesIn(kMappings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mapping, RealDevRootFallback) {
  EXPECT_EQ(zorv::DeviceForIndex(0, "/nonexistent/zorv9000.ini", {}), "/dev/ttyS0");
  EXPECT_EQ(zorv::DeviceForIndex(3, "/nonexistent/zorv9000.ini", {}), "/dev/ttyS3");
}

// An adapter pulled out keeps its entry, so a search on it waits instead of moving to another
// port; plugged in again (under another kernel name) it is the same entry.
TEST(ComPorts, UnpluggedAdapterKeepsItsEntry) {
  TempDir dir;
  FakeMachine machine(dir.path + "/machine");
  TwoAdaptersAndAUart(machine);
  const std::string settings = dir.path + "/none.ini";
  zorv::ComPorts ports(machine.Roots());
  const std::string ftdi = machine.ById(kFtdiId);
  const std::string cp = machine.ById(kCpId);
  ASSERT_EQ(ports.Entry(0, settings).device, ftdi);

  machine.Remove("ttyUSB1", kFtdiId);
  zorv::ComEntry first = ports.Entry(0, settings);
  EXPECT_EQ(first.device, ftdi);
  EXPECT_EQ(first.source, zorv::ComEntry::Source::Detected);
  EXPECT_FALSE(first.present);
  EXPECT_EQ(ports.Entry(1, settings).device, cp);
  EXPECT_TRUE(ports.Entry(1, settings).present);
  EXPECT_EQ(ports.Detected().size(), 2u);  // the CP2102 and the UART

  UsbSerialSpec back = Ftdi("ttyUSB2", "1-4", kFtdiId);
  back.devNumber = "188:2";
  machine.AddUsbSerial(back);
  first = ports.Entry(0, settings);
  EXPECT_EQ(first.device, ftdi);
  EXPECT_TRUE(first.present);
  EXPECT_EQ(first.port.device, machine.Dev("ttyUSB2"));
  EXPECT_EQ(ports.Entry(1, settings).device, cp);
}

TEST(ComPorts, NewAdapterTakesTheVacantEntry) {
  TempDir dir;
  FakeMachine machine(dir.path + "/machine");
  OneAdapter(machine);
  const std::string settings = dir.path + "/none.ini";
  zorv::ComPorts ports(machine.Roots());
  ASSERT_EQ(ports.Entry(0, settings).device, machine.ById(kFtdiId));
  machine.Remove("ttyUSB0", kFtdiId);
  EXPECT_FALSE(ports.Entry(0, settings).present);
  machine.AddUsbSerial(Cp2102("ttyUSB1", "1-1", kCpId));
  EXPECT_EQ(ports.Entry(0, settings).device, machine.ById(kCpId));
  EXPECT_EQ(ports.Entry(1, settings).device, machine.Dev("ttyS1"));
}

TEST(ComEntryText, NamesTheDeviceAndWhereItComesFrom) {
  TempDir dir;
  FakeMachine machine(dir.path + "/machine");
  OneAdapter(machine);
  const std::string settings = dir.path + "/zorv9000.ini";
  std::ofstream(settings) << "[DEVICES]\nCOM2=" << machine.Dev("ttyUSB0") << "\nCOM3=/dev/zorv-none\n";
  zorv::ComPorts ports(machine.Roots());
  const auto entries = ports.Entries(settings);
  const std::string node = std::filesystem::canonical(machine.Dev("ttyUSB0")).string();
  EXPECT_EQ(zorv::ComEntryText(0, entries[0]), "COM 1: " + machine.ById(kFtdiId) + " -> " + node + "\n" +
                                                   machine.Dev("ttyUSB0") +
                                                   "  FTDI FT232R USB UART (0403:6001, serial A1B2C3)");
  EXPECT_EQ(zorv::ComEntryText(1, entries[1]),
            "COM 2: " + machine.Dev("ttyUSB0") + "\nnamed in the settings file, section [DEVICES], key COM2");
  EXPECT_EQ(zorv::ComEntryText(2, entries[2]),
            "COM 3: /dev/zorv-none\nnamed in the settings file, section [DEVICES], key COM3 (not there now)");
  EXPECT_EQ(zorv::ComEntryText(3, entries[3]),
            "COM 4: " + machine.Dev("ttyS3") + "\nno port detected for this entry");
}

}  // namespace

namespace {

// Counts the looks at the machine that a WatchedPortDiscovery lets through.
class CountingDiscovery : public zorv::PortDiscovery {
 public:
  CountingDiscovery(const zorv::DiscoveryRoots& roots, int* looks)
      : inner_(zorv::MakePortDiscovery(roots)), looks_(looks) {}
  std::vector<zorv::PortInfo> Ports() override {
    ++*looks_;
    return inner_->Ports();
  }
  std::vector<zorv::UsbAdapterInfo> AdaptersWithoutTty() override { return inner_->AdaptersWithoutTty(); }

 private:
  std::unique_ptr<zorv::PortDiscovery> inner_;
  int* looks_;
};

// Sets a folder's modification time to `seconds` ago, as a change long settled.
void Age(const std::string& dir, int seconds) {
  namespace fs = std::filesystem;
  fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

}  // namespace

// The window's search asks for the ports on every tick; the machine is looked at again only when
// a port's folders changed, and at once when they did.
TEST(WatchedDiscovery, LooksAgainOnlyWhenAPortCameOrWent) {
  TempDir dir;
  FakeMachine m(dir.path);
  m.AddUsbSerial(Ftdi("ttyUSB0", "1-2", "usb-FTDI_A"));
  const zorv::DiscoveryRoots roots = m.Roots();
  const std::vector<std::string> watched = {roots.sys + "/class/tty", roots.dev, roots.dev + "/serial/by-id",
                                            roots.udev + "/data"};
  for (const std::string& d : watched) Age(d, 60);
  int looks = 0;
  zorv::WatchedPortDiscovery watch(std::make_unique<CountingDiscovery>(roots, &looks), roots);
  ASSERT_EQ(watch.Ports().size(), 1u);
  for (int tick = 0; tick < 5; ++tick) EXPECT_EQ(watch.Ports().size(), 1u);
  EXPECT_EQ(looks, 1);

  // Plugged in: a tty, a node and a by-id name appear.
  m.AddUsbSerial(Cp2102("ttyUSB1", "1-3", "usb-Silicon_B"));
  EXPECT_EQ(watch.Ports().size(), 2u);
  EXPECT_EQ(looks, 2);
  // A change just made is looked at afresh until it has settled: another may follow unseen
  // within the same tick of the file system's clock.
  watch.Ports();
  EXPECT_EQ(looks, 3);
  for (const std::string& d : watched) Age(d, 30);
  watch.Ports();
  watch.Ports();
  EXPECT_EQ(looks, 4);

  // Pulled out.
  m.Remove("ttyUSB0", "usb-FTDI_A");
  for (const std::string& d : watched) Age(d, 10);
  EXPECT_EQ(watch.Ports().size(), 1u);
  EXPECT_EQ(looks, 5);
}

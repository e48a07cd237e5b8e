// Windows port discovery: what SetupAPI's device data say of a port, merged with the registry's
// list, and the machine's own ports (under Wine the prefix's mapped COM1 to COM5).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link/port_discovery_win32.h"

using zorv::MergePorts;
using zorv::PortFromSetup;
using zorv::PortInfo;
using zorv::PortSummary;
using zorv::SetupPort;

namespace {

// Checks port discovery in three stages: one SetupAPI record turned into a port description, such
// records merged with the registry's names, and the list the running system gives. The first two
// stages work on literal data and need no device, while the last depends on the ports the machine
// has mapped. A table row holds the record to convert and the ids, serial number, product and
// summary line that must come out of it.
struct SetupCase {
  const char* label;
  SetupPort setup;
  bool usb;
  std::uint16_t vendorId, productId;
  std::string serial, product, summary;
};

class FromSetup : public testing::TestWithParam<SetupCase> {};

// The field checks do not stop the test, so one run shows each field that is wrong next to the
// summary built from the same port.
TEST_P(FromSetup, IdsNameAndSummary) {
  const SetupCase& c = GetParam();
  const PortInfo port = PortFromSetup(c.setup);
  EXPECT_EQ(port.device, c.setup.portName);
  EXPECT_EQ(port.usb, c.usb);
  EXPECT_EQ(port.vendorId, c.vendorId);
  EXPECT_EQ(port.productId, c.productId);
  EXPECT_EQ(port.serial, c.serial);
  EXPECT_EQ(port.product, c.product);
  EXPECT_EQ(PortSummary(port), c.summary);
}

// The rows fix how the device path is split. FTDIBUS joins its parts with '+' and carries the
// serial number as the third one; USB joins the ids with '&' and has it after the last backslash.
// The product is the friendly name without its "(COM3)" ending. The summary adds the maker unless
// the product already names it, as with Silicon Labs; the built-in port shows "Serial" instead.
INSTANTIATE_TEST_SUITE_P(
    PortDiscoveryWin32, FromSetup,
    testing::Values(
        SetupCase{
            "ftdi_bus",
            {"COM3", "USB Serial Port (COM3)", "FTDI", "FTSER2K", "FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000"},
            true,
            0x0403,
            0x6001,
            "A1B2C3A",
            "USB Serial Port",
            "COM3  USB Serial Port, FTDI (0403:6001, serial A1B2C3A)"},
        SetupCase{"usb_with_serial",
                  {"COM12", "Silicon Labs CP210x USB to UART Bridge (COM12)", "Silicon Labs", "silabser",
                   "USB\\VID_10C4&PID_EA60\\0001"},
                  true,
                  0x10c4,
                  0xea60,
                  "0001",
                  "Silicon Labs CP210x USB to UART Bridge",
                  "COM12  Silicon Labs CP210x USB to UART Bridge (10c4:ea60, serial 0001)"},
        // Windows makes up the last part for an adapter without a serial number: it holds '&'.
        SetupCase{"usb_without_serial",
                  {"COM5", "USB-SERIAL CH340 (COM5)", "wch.cn", "CH341SER_A64",
                   "USB\\VID_1A86&PID_7523\\5&2B3C&0&2"},
                  true,
                  0x1a86,
                  0x7523,
                  "",
                  "USB-SERIAL CH340",
                  "COM5  USB-SERIAL CH340, wch.cn (1a86:7523)"},
        // One interface of a composite device: the last part names the interface, not the adapter.
        SetupCase{"usb_interface",
                  {"COM7", "USB Serial Device (COM7)", "Microsoft", "usbser",
                   "USB\\VID_2341&PID_0043&MI_00\\6&1F&0&0000"},
                  true,
                  0x2341,
                  0x0043,
                  "",
                  "USB Serial Device",
                  "COM7  USB Serial Device, Microsoft (2341:0043)"},
        SetupCase{
            "built_in",
            {"COM1", "Communications Port (COM1)", "(Standard port types)", "Serial", "ACPI\\PNP0501\\1"},
            false,
            0,
            0,
            "",
            "Communications Port",
            "COM1  Communications Port (Serial)"},
        SetupCase{"no_friendly_name",
                  {"COM2", "", "", "", "ROOT\\PORTS\\0000"},
                  false,
                  0,
                  0,
                  "",
                  "",
                  "COM2  serial port"}),
    [](const testing::TestParamInfo<SetupCase>& info) { return std::string(info.param.label); });

// Keeps the names in the given order, so one comparison covers both membership and order.
std::vector<std::string> Devices(const std::vector<PortInfo>& ports) {
  std::vector<std::string> names;
  for (const PortInfo& p : ports) names.push_back(p.device);
  return names;
}

TEST(PortDiscoveryWin32, SetupApiAndTheRegistryMergedByNumber) {
  const std::vector<SetupPort> setup = {
      {"COM10", "USB Serial Port (COM10)", "FTDI", "FTSER2K", "FTDIBUS\\VID_0403+PID_6001+XYZA\\0000"},
      {"COM3", "USB-SERIAL CH340 (COM3)", "wch.cn", "CH341SER_A64", "USB\\VID_1A86&PID_7523\\5&2B&0&2"}};
  // Six names go in and four ports come out. "com3" matches COM3 whatever the case, and COM10
  // stands in both lists; each appears once and keeps its SetupAPI data. COM1 and CNCA0 are known
  // to the registry alone. The setup records start with COM10, so the result also shows the
  // sorting by number.
  const std::vector<PortInfo> ports = MergePorts(setup, {"com3", "COM1", "COM10", "CNCA0"});
  EXPECT_EQ(Devices(ports), (std::vector<std::string>{"COM1", "COM3", "COM10", "CNCA0"}));
  // This check must end the test on failure, since the lines below index up to ports[3].
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(ports[0].subsystem, "registry");
  EXPECT_EQ(PortSummary(ports[0]), "COM1  serial port (HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM)");
  EXPECT_EQ(ports[1].vendorId, 0x1a86);
  EXPECT_EQ(ports[2].serial, "XYZA");
  EXPECT_EQ(ports[3].subsystem, "registry");
  EXPECT_TRUE(MergePorts({}, {}).empty());
}

// Wine shows no Ports devices through SetupAPI: the mapped ports come from the registry's list.
TEST(PortDiscoveryWin32, TheMachinesPortsInNumberOrder) {
  const std::vector<PortInfo> ports = zorv::MakePortDiscovery()->Ports();
  // Printed ahead of the checks, so a failing run still shows which ports were found.
  for (const PortInfo& p : ports) std::printf("%s\n", PortSummary(p).c_str());
  ASSERT_GE(ports.size(), 5u);
  // Only the first five are compared; the machine may have more ports after them. The size check
  // above keeps begin() + 5 within the list.
  EXPECT_EQ(Devices({ports.begin(), ports.begin() + 5}),
            (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5"}));
}

}  // namespace

#pragma once
// A machine's sysfs, /dev, lock folder and udev database in a folder, laid out as Linux lays
// them out, for the port discovery to be pointed at.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "link/port_discovery.h"
#include "tests/support/temp_folder.h"

// A test's folder for its machine and files, removed with all in it. Open to others (0755): the
// permission tests open a node in it as another user.
struct TempDir {
  TempDir() { chmod(path.c_str(), 0755); }
  const TempFolder folder{"zorv-machine-"};
  const std::string path = folder.path();
};

struct UsbSerialSpec {
  std::string name = "ttyUSB0";
  std::string usbPort = "1-2";  // where it is plugged in: bus 1, port 2
  std::uint16_t vendorId = 0x0403;
  std::uint16_t productId = 0x6001;
  std::string manufacturer = "FTDI";
  std::string product = "FT232R USB UART";
  std::string serial = "A1B2C3";
  std::string driver = "ftdi_sio";
  std::string byId;  // file name in /dev/serial/by-id, empty for none
  std::string devNumber = "188:0";
  int latencyTimerMs = -1;  // -1: no latency_timer attribute
  bool acm = false;         // a CDC ACM port: the tty hangs off the USB interface itself
  bool makeNode = true;     // false when the test puts its own node (a link to a pty) there
};

// Adapters as their drivers describe them; UsbSerialSpec's defaults are an FTDI FT232R.
inline UsbSerialSpec Ftdi(const std::string& name, const std::string& usbPort, const std::string& byId) {
  UsbSerialSpec s;
  s.name = name;
  s.usbPort = usbPort;
  s.byId = byId;
  return s;
}

inline UsbSerialSpec Cp2102(const std::string& name, const std::string& usbPort, const std::string& byId) {
  UsbSerialSpec s;
  s.name = name;
  s.usbPort = usbPort;
  s.vendorId = 0x10c4;
  s.productId = 0xea60;
  s.manufacturer = "Silicon Labs";
  s.product = "CP2102 USB to UART Bridge";
  s.serial = "0001";
  s.driver = "cp210x";
  s.byId = byId;
  s.devNumber = "188:1";
  return s;
}

// A CDC ACM port (an Arduino Uno), the kind ModemManager probes.
inline UsbSerialSpec ArduinoUno(const std::string& name, const std::string& usbPort) {
  UsbSerialSpec s;
  s.name = name;
  s.usbPort = usbPort;
  s.vendorId = 0x2341;
  s.productId = 0x0043;
  s.manufacturer = "Arduino";
  s.product = "Uno";
  s.serial = "";
  s.driver = "cdc_acm";
  s.acm = true;
  s.devNumber = "166:0";
  return s;
}

class FakeMachine {
 public:
  explicit FakeMachine(const std::string& root) : root_(root) {
    for (const char* dir : {"sys/class/tty", "sys/bus/usb/devices", "dev/serial", "lock", "udev/data"})
      std::filesystem::create_directories(root_ / dir);
  }

  zorv::DiscoveryRoots Roots() const {
    return {(root_ / "sys").string(), (root_ / "dev").string(), "/proc", (root_ / "lock").string(),
            (root_ / "udev").string()};
  }
  std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }
  std::string ById(const std::string& name) const { return (root_ / "dev/serial/by-id" / name).string(); }

  void AddUsbSerial(const UsbSerialSpec& s) {
    const Path usb = UsbDevice(s.usbPort, s.vendorId, s.productId, s.manufacturer, s.product, s.serial);
    const Path interface = usb / (s.usbPort + ":1.0");
    std::filesystem::create_directories(interface);
    Write(interface / "bInterfaceNumber", "00");
    Path device;
    if (s.acm) {
      device = interface;
      Link(interface / "driver", Sys("bus/usb/drivers/" + s.driver));
      Link(interface / "subsystem", Sys("bus/usb"));
    } else {
      device = interface / s.name;
      std::filesystem::create_directories(device);
      Link(device / "driver", Sys("bus/usb-serial/drivers/" + s.driver));
      Link(device / "subsystem", Sys("bus/usb-serial"));
      if (s.latencyTimerMs >= 0) Write(device / "latency_timer", std::to_string(s.latencyTimerMs));
    }
    AddTty(s.name, device, s.devNumber);
    if (s.makeNode) Write(Root("dev/" + s.name), "");
    if (!s.byId.empty()) AddById(s.byId, s.name);
  }

  // A built-in port; `type` is what the driver reports for it, 0 for a placeholder with no UART.
  void AddUart(const std::string& name, int type, const std::string& parent = "platform/serial8250",
               const std::string& driver = "serial8250") {
    const Path device = Sys("devices/" + parent);
    std::filesystem::create_directories(device);
    Link(device / "driver", Sys("bus/platform/drivers/" + driver));
    const Path tty = AddTty(name, device, "4:" + std::to_string(64 + Number(name)));
    Write(tty / "type", std::to_string(type));
    Write(Root("dev/" + name), "");
  }

  // A tty whose device has no driver bound.
  void AddUnbound(const std::string& name) {
    const Path device = Sys("devices/platform/unbound." + name);
    std::filesystem::create_directories(device);
    AddTty(name, device, "4:99");
    Write(Root("dev/" + name), "");
  }

  // A terminal with no device at all, as tty0 or ptmx.
  void AddVirtual(const std::string& name) {
    const Path tty = Sys("devices/virtual/tty/" + name);
    std::filesystem::create_directories(tty);
    Link(Sys("class/tty/" + name), tty);
  }

  // A USB serial chip with no tty, its interface held by `interfaceDriver` ("" for none).
  void AddUsbWithoutTty(const std::string& usbPort, std::uint16_t vendorId, std::uint16_t productId,
                        const std::string& product, const std::string& interfaceDriver) {
    const Path usb = UsbDevice(usbPort, vendorId, productId, "", product, "");
    const Path interface = usb / (usbPort + ":1.0");
    std::filesystem::create_directories(interface);
    if (!interfaceDriver.empty()) Link(interface / "driver", Sys("bus/usb/drivers/" + interfaceDriver));
  }

  void AddById(const std::string& id, const std::string& name) {
    std::filesystem::create_directories(Root("dev/serial/by-id"));
    std::error_code ec;
    std::filesystem::remove(Root("dev/serial/by-id/" + id), ec);
    std::filesystem::create_symlink("../../" + name, Root("dev/serial/by-id/" + id));
  }
  void AddByPath(const std::string& path, const std::string& name) {
    std::filesystem::create_directories(Root("dev/serial/by-path"));
    std::filesystem::create_symlink("../../" + name, Root("dev/serial/by-path/" + path));
  }
  void SetUdevFlag(const std::string& devNumber, const std::string& key) {
    Write(Root("udev/data/c" + devNumber), "E:" + key + "=1\n");
  }

  // Pulls the adapter out: its tty, its node and its links go, as udev removes them.
  void Remove(const std::string& name, const std::string& byId = std::string()) {
    std::error_code ec;
    std::filesystem::remove(Sys("class/tty/" + name), ec);
    std::filesystem::remove(Root("dev/" + name), ec);
    if (!byId.empty()) std::filesystem::remove(Root("dev/serial/by-id/" + byId), ec);
  }

 private:
  using Path = std::filesystem::path;
  Path Root(const std::string& rel) const { return root_ / rel; }
  Path Sys(const std::string& rel) const { return root_ / "sys" / rel; }

  static int Number(const std::string& name) {
    std::size_t i = name.size();
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    return i < name.size() ? std::stoi(name.substr(i)) : 0;
  }
  static void Write(const Path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << (text.empty() ? "" : "\n");
  }
  static void Link(const Path& link, const Path& target) {
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(link.parent_path());
    std::error_code ec;
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(target, link);
  }

  Path UsbDevice(const std::string& usbPort, std::uint16_t vendorId, std::uint16_t productId,
                 const std::string& manufacturer, const std::string& product, const std::string& serial) {
    const Path usb = Sys("devices/pci0000:00/0000:00:14.0/usb1/" + usbPort);
    std::filesystem::create_directories(usb);
    Write(usb / "idVendor", Hex(vendorId));
    Write(usb / "idProduct", Hex(productId));
    if (!manufacturer.empty()) Write(usb / "manufacturer", manufacturer);
    if (!product.empty()) Write(usb / "product", product);
    if (!serial.empty()) Write(usb / "serial", serial);
    Link(Sys("bus/usb/devices/" + usbPort), usb);
    return usb;
  }
  static std::string Hex(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
  }

  // The class entry links to the tty's own folder below its device, as in sysfs.
  Path AddTty(const std::string& name, const Path& device, const std::string& devNumber) {
    const Path tty = device / "tty" / name;
    std::filesystem::create_directories(tty);
    Write(tty / "dev", devNumber);
    std::error_code ec;
    std::filesystem::remove(tty / "device", ec);  // plugged in again
    std::filesystem::create_symlink("../../../" + device.filename().string(), tty / "device");
    Link(Sys("class/tty/" + name), tty);
    return tty;
  }

  Path root_;
};

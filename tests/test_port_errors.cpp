// The details shown when a port does not open: the device and the system's reason, then a hint
// for the reasons a user can mend.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "link/port_errors.h"

namespace {

struct DetailsCase {
  const char* name;
  int code;
  const char* hint;  // empty: no hint, so no paragraph after the reason
};

class Details : public ::testing::TestWithParam<DetailsCase> {};

TEST_P(Details, ReasonThenHint) {
  const DetailsCase& c = GetParam();
  const zorv::PortOpenError error{c.code, "open: some reason"};
  // An empty machine, so that the list of detected ports is the same everywhere.
  const zorv::DiscoveryRoots none{"/nonexistent/sys", "/nonexistent/dev", "/proc", "/nonexistent/lock",
                                  "/nonexistent/udev"};
  const std::string text =
      zorv::PortOpenDetails("/dev/ttyS1", error, {"/home/u/.config/zorv9000.ini", 1, none});
  EXPECT_EQ(text.rfind("Device: /dev/ttyS1\nReason: open: some reason", 0), 0u) << text;
  if (std::string(c.hint).empty()) {
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << text;
  } else {
    EXPECT_NE(text.find(c.hint), std::string::npos) << text;
  }
  if (c.code == ENOENT) {
    EXPECT_NE(text.find("/home/u/.config/zorv9000.ini"), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(PortErrors, Details,
                         ::testing::Values(DetailsCase{"permission", EACCES, "dialout"},
                                           DetailsCase{"no_device", ENOENT, "COM2=/dev/ttyUSB0"},
                                           DetailsCase{"busy", EWOULDBLOCK, "Another program"},
                                           DetailsCase{"no_tty", ENOTTY, "no serial port"},
                                           DetailsCase{"no_hardware", EIO, "No hardware answers"},
                                           DetailsCase{"other", ETIMEDOUT, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

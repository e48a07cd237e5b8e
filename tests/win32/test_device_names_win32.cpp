// Whether a port is there now, as Windows names its devices. Under Wine COM1 to COM4 are the
// prefix's mapped ports (there, whatever stands behind them) and COM9 is no device at all.
// Nothing here opens a port.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "link/device_names.h"

using zorv::ComEntry;
using zorv::ComEntryText;
using zorv::DevicePresent;

namespace {

struct PresenceCase {
  const char* label;
  std::string device;
  bool present;
};

class Presence : public testing::TestWithParam<PresenceCase> {};

TEST_P(Presence, AskedOfTheSystemsDeviceNames) {
  EXPECT_EQ(DevicePresent(GetParam().device), GetParam().present) << GetParam().device;
}

INSTANTIATE_TEST_SUITE_P(
    DeviceNames, Presence,
    testing::Values(PresenceCase{"com_name", "COM1", true}, PresenceCase{"lower_case", "com2", true},
                    PresenceCase{"with_colon", "COM3:", true},
                    PresenceCase{"device_path", "\\\\.\\COM1", true},
                    PresenceCase{"no_such_com", "COM9", false},
                    PresenceCase{"no_such_com_path", "\\\\.\\COM9", false},
                    PresenceCase{"other_device", "\\\\.\\NUL", true},
                    PresenceCase{"no_such_device", "\\\\.\\ZORVNOSUCHDEVICE0", false},
                    PresenceCase{"bare_prefix", "\\\\.\\", false}, PresenceCase{"empty", "", false},
                    PresenceCase{"missing_file", "C:\\zorv-no-such-file.bin", false},
                    PresenceCase{"folder", "C:\\windows", true}),
    [](const testing::TestParamInfo<PresenceCase>& info) { return std::string(info.param.label); });

TEST(DeviceNames, AFileThatExistsIsThere) {
  wchar_t dir[MAX_PATH];
  wchar_t path[MAX_PATH];
  ASSERT_TRUE(GetTempPathW(MAX_PATH, dir) && GetTempFileNameW(dir, L"zrv", 0, path));
  char narrow[MAX_PATH * 3];
  ASSERT_GT(WideCharToMultiByte(CP_UTF8, 0, path, -1, narrow, sizeof narrow, nullptr, nullptr), 0);
  EXPECT_TRUE(DevicePresent(narrow));
  DeleteFileW(path);
  EXPECT_FALSE(DevicePresent(narrow));
}

// The [DEVICES] entry's tool tip says "(not there now)" only for a port that is not there.
TEST(DeviceNames, SettingsEntryToolTipSaysWhetherThePortIsThere) {
  for (const auto& [device, gone] : {std::pair<const char*, bool>{"COM1", false}, {"COM9", true}}) {
    ComEntry entry;
    entry.source = ComEntry::Source::Settings;
    entry.device = device;
    const std::string text = ComEntryText(0, entry);
    EXPECT_EQ(text.find("(not there now)") != std::string::npos, gone) << text;
    EXPECT_EQ(text.rfind(std::string("COM 1: ") + device, 0), 0u) << text;
  }
}

}  // namespace

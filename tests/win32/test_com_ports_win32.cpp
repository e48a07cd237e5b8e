// The machine's COM ports from the registry. Under Wine COM1 to COM4 are the test prefix's own
// mapped ports; the machine's serial devices follow them from COM5 on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/com_ports.h"

using zorv::ComPortsFromRegistry;
using zorv::IsComName;
using zorv::SortComPorts;
using Names = std::vector<std::string>;

namespace {

struct SortCase {
  const char* label;
  Names given;
  Names expected;
};

class ComPortOrder : public testing::TestWithParam<SortCase> {};

TEST_P(ComPortOrder, ByNumberThenByName) { EXPECT_EQ(SortComPorts(GetParam().given), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    ComPorts, ComPortOrder,
    testing::Values(
        SortCase{"numbers_not_text", {"COM10", "COM2", "COM1", "COM21"}, {"COM1", "COM2", "COM10", "COM21"}},
        SortCase{"each_once", {"COM3", "COM1", "COM3"}, {"COM1", "COM3"}},
        SortCase{"other_names_last", {"CNCA0", "COM12", "COMX", "COM4"}, {"COM4", "COM12", "CNCA0", "COMX"}},
        SortCase{"empty", {}, {}}),
    [](const testing::TestParamInfo<SortCase>& info) { return std::string(info.param.label); });

// The names the port layer opens as \\.\COMn, the only form that reaches COM10 and above.
TEST(ComPorts, ComNamesAreComAndDigits) {
  for (const char* name : {"COM1", "com12", "CoM258", "COM0"}) EXPECT_TRUE(IsComName(name)) << name;
  for (const char* name : {"COM", "COM1:", "COMX", "COM1A", "\\\\.\\COM12", "CNCA0", "XCOM1", ""})
    EXPECT_FALSE(IsComName(name)) << name;
}

TEST(ComPorts, RegistryListsTheMappedPorts) {
  const Names ports = ComPortsFromRegistry();
  ASSERT_GE(ports.size(), 4u);
  EXPECT_EQ(Names(ports.begin(), ports.begin() + 4), (Names{"COM1", "COM2", "COM3", "COM4"}));
  EXPECT_EQ(SortComPorts(ports), ports);
}

}  // namespace

// The parameter file as a library: what it writes reads back as the same set, raw forms included.
#include <gtest/gtest.h>

#include "cli/parameter_file.h"

using namespace zorv;

namespace {

struct SetCase {
  const char* name;
  ParameterSet set;
};

ParameterSet Base() {
  ParameterSet s;
  s.dateCodes = {31929, 32929, 0};  // 2049.12.31, 2049.12.32 (no date), 0 (no date)
  s.rangeCountByte = 128;
  for (std::size_t i = 1; i < kRangeEntries; ++i) s.ranges[i] = static_cast<std::uint8_t>(255 - i);
  s.coefficient = 0x1234;
  s.serialNo = 0x0102;
  s.crc = 0xC9EC;
  return s;
}

ParameterSet WithText(std::uint8_t first, std::size_t length, std::size_t strayAt = 0) {
  ParameterSet s = Base();
  for (std::size_t i = 0; i < length; ++i) s.infoText[i] = static_cast<std::uint8_t>(first + i);
  if (strayAt) s.infoText[strayAt] = 0x5A;
  return s;
}

class ParameterFileRoundTrip : public ::testing::TestWithParam<SetCase> {};

TEST_P(ParameterFileRoundTrip, ReadsBackAsTheSameSet) {
  const ParameterSet& set = GetParam().set;
  ParameterFileSource source;
  source.port = "/dev/ttyUSB0";
  const std::string text = ParameterFileText(set, source);
  ParameterSet back;
  FileProblem problem;
  ASSERT_TRUE(ParameterSetFromText(text, &back, &problem)) << problem.field << ": " << problem.message << "\n"
                                                           << text;
  EXPECT_TRUE(Compare(set, back).empty()) << text;
}

INSTANTIATE_TEST_SUITE_P(Sets, ParameterFileRoundTrip,
                         ::testing::Values(SetCase{"no_dates_empty_text", Base()},
                                           // 0x80..0xB4 holds the five bytes Windows-1250 leaves undefined.
                                           SetCase{"full_text_of_high_bytes", WithText(0x80, 53)},
                                           SetCase{"text_of_the_last_bytes", WithText(0xCB, 53)},
                                           SetCase{"control_characters", WithText(0x01, 31)},
                                           SetCase{"stray_byte_after_the_end", WithText('A', 5, 40)}),
                         [](const ::testing::TestParamInfo<SetCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ParameterFile, DatesByMeaningAndCodeOnlyForNoDate) {
  const nlohmann::ordered_json doc = ParameterFileJson(Base(), {});
  const auto& p = doc["parameters"];
  EXPECT_EQ(p["manufactureDate"]["date"], "2049.12.31");
  EXPECT_FALSE(p["manufactureDate"].contains("code")) << p["manufactureDate"].dump();
  EXPECT_TRUE(p["serviceDate"]["date"].is_null());
  EXPECT_EQ(p["serviceDate"]["code"], 32929);
  EXPECT_EQ(p["rangeCount"], 127);
  EXPECT_EQ(p["checksum"], 0xC9EC);
}

TEST(ParameterFile, TextAloneIsPaddedWithZeros) {
  nlohmann::json doc = nlohmann::json::parse(ParameterFileText(Base(), {}));
  doc["parameters"]["infoText"] = "\xC5\x82x";  // "łx"
  ParameterSet set;
  FileProblem problem;
  ASSERT_TRUE(ParameterSetFromJson(doc, &set, &problem)) << problem.message;
  InfoTextField expected{};
  expected[0] = 0xB3;
  expected[1] = 'x';
  EXPECT_EQ(set.infoText, expected);
}

TEST(ParameterFile, RangeEntryZeroIsSentAsZero) {
  nlohmann::json doc = nlohmann::json::parse(ParameterFileText(Base(), {}));
  doc["parameters"]["ranges"][0] = 9;
  ParameterSet set;
  FileProblem problem;
  ASSERT_TRUE(ParameterSetFromJson(doc, &set, &problem)) << problem.message;
  EXPECT_EQ(set.ranges[0], 0);
  EXPECT_EQ(set.ranges[1], 254);
}

}  // namespace

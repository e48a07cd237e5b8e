// The parameter set's payloads, checksum, comparison and texts. Expected bytes are written out
// by hand from the instrument's byte orders, not computed with the code under test.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/parameter_set.h"

using namespace zorv;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Values whose bytes differ from each other, so a swapped byte order cannot pass unnoticed. The
// dates are 2002.07.01, 2015.12.31 and 2049.12.31, the count byte 41 stands for 40 ranges, and
// 0xB3 is the Windows-1250 letter ł.
ParameterSet Sample() {
  ParameterSet s;
  s.dateCodes = {1072, 31325, 31929};
  s.rangeCountByte = 41;
  for (int i = 0; i < 128; ++i) s.ranges[i] = static_cast<std::uint8_t>(255 - i);
  s.coefficient = 0x1234;
  s.serialNo = 0x0102;
  s.infoText = {'A', 0xB3, 'z'};
  s.crc = 0xC9EC;
  return s;
}

// A field and the bytes it must have on the wire when it is taken from Sample().
struct Payload {
  Field field;
  Bytes bytes;  // empty: checked by its own test below
};

class Payloads : public testing::TestWithParam<Payload> {};
// Encodes the sample's field, decodes the same bytes into a new set and encodes that again, so
// both directions are held to the bytes written by hand. The last step compares with a default
// set, which works because the sample's value for the field differs from the default.
TEST_P(Payloads, EncodeAndDecode) {
  const ParameterSet s = Sample();
  EXPECT_EQ(EncodeField(s, GetParam().field), GetParam().bytes);
  ParameterSet back;
  // DecodeField gets a pointer without a length, so the caller must hand it as many bytes as the
  // field needs.
  DecodeField(GetParam().field, GetParam().bytes.data(), &back);
  EXPECT_EQ(EncodeField(back, GetParam().field), GetParam().bytes);
  // Only that field changed.
  const auto diff = Compare(back, ParameterSet{});
  // An assertion, because the next line would read past the end of an empty list.
  ASSERT_EQ(diff.size(), 1u);
  EXPECT_EQ(diff[0].field, GetParam().field);
}
// The byte order differs by field. Dates and the coefficient go low byte first: 1072 is 0x0430 and
// goes out as 30 04. The serial number and the checksum go high byte first: 0x0102 goes out as 01
// 02.
INSTANTIATE_TEST_SUITE_P(
    Fields, Payloads,
    testing::Values(Payload{Field::ManufactureDate, {0x30, 0x04}}, Payload{Field::ServiceDate, {0x5D, 0x7A}},
                    Payload{Field::CurvesDate, {0xB9, 0x7C}}, Payload{Field::RangeCount, {41}},
                    Payload{Field::Coefficient, {0x34, 0x12}}, Payload{Field::SerialNo, {0x01, 0x02}},
                    Payload{Field::Checksum, {0xC9, 0xEC}}),
    [](const testing::TestParamInfo<Payload>& i) { return FieldName(i.param.field); });

TEST(ParameterSet, LongPayloads) {
  const ParameterSet s = Sample();
  const Bytes ranges = EncodeField(s, Field::RangeTable);
  ASSERT_EQ(ranges.size(), 128u);
  // The encoder sends entry 0 as the set holds it; it does not zero it.
  EXPECT_EQ(ranges[0], 255);
  EXPECT_EQ(ranges[127], 128);
  const Bytes text = EncodeField(s, Field::InfoText);
  ASSERT_EQ(text.size(), 53u);
  // The unused tail of the text is sent as well, and the fourth byte is the zero that ends the
  // three-character text.
  EXPECT_EQ((Bytes(text.begin(), text.begin() + 4)), (Bytes{'A', 0xB3, 'z', 0}));
}

// Entry n holds n and the count byte is 128. The dates and the serial number are filled with odd
// values to show that they leave the result alone.
TEST(ParameterSet, ChecksumOfTheResetPattern) {
  ParameterSet s;
  for (int i = 0; i < 128; ++i) s.ranges[i] = static_cast<std::uint8_t>(i);
  s.rangeCountByte = 128;
  s.dateCodes = {1, 2, 3};  // not covered
  s.serialNo = 77;
  EXPECT_EQ(ChecksumOf(s, CurvesBlock{}), 0xC9EC);
  const ChecksumImage image = ChecksumImageOf(Sample(), CurvesBlock{});
  // The range table starts at 7680 in the image, so its 128 entries end at 7807 and the count byte
  // follows at 7808. The coefficient 0x1234 comes next, low byte first.
  EXPECT_EQ(image[7680], 255);
  EXPECT_EQ(image[7808], 41);
  EXPECT_EQ(image[7809], 0x34);
  EXPECT_EQ(image[7810], 0x12);
}

TEST(ParameterSet, CompareNamesEveryDifferingField) {
  ParameterSet a = Sample(), b = Sample();
  EXPECT_TRUE(Compare(a, b).empty());
  EXPECT_EQ(a, b);
  // The same two bytes as the sample's 0x0102 in the other order, so a comparison blind to order
  // would miss it.
  b.serialNo = 0x0201;
  b.ranges[77] = 1;
  // The last of the 53 bytes, far behind the zero that ends the visible text: the comparison
  // covers the whole field, not the readable part.
  b.infoText[52] = 'x';
  const auto diff = Compare(a, b);
  ASSERT_EQ(diff.size(), 3u);
  // The differences come in field order, not in the order of the changes above, and a table with
  // one changed entry counts once.
  EXPECT_STREQ(diff[0].name, "RangeTable");
  EXPECT_STREQ(diff[1].name, "SerialNo");
  EXPECT_STREQ(diff[2].name, "InfoText");
}

// Texts that both sets of rules accept; the bad cases each spoil a copy. The numbers are decimal:
// 4660 is 0x1234 and 258 is 0x0102. Range n holds 3n cut to a byte, so entry 5 is 15 and entry 100
// is 300 - 256 = 44.
ParameterTexts GoodTexts() {
  ParameterTexts t;
  t.dates = {"2002.07.01", "2015.12.31", "2049.12.31"};
  t.rangeCount = 40;
  for (int n = 0; n < 128; ++n) t.ranges[n] = std::to_string((n * 3) % 256);
  t.coefficient = "4660";
  t.serialNo = "258";
  t.infoText = "Serwis łódź";
  return t;
}

TEST(Texts, WriteRulesGiveTheWireValues) {
  ParameterSet s;
  TextFailure failure;
  ASSERT_TRUE(SetFromTexts(GoodTexts(), TextRules::Write, &s, &failure)) << failure.message;
  EXPECT_EQ(s.dateCodes, (std::array<std::uint16_t, 3>{1072, 31325, 31929}));
  // The byte is one more than the 40 in the texts.
  EXPECT_EQ(s.rangeCountByte, 41);
  EXPECT_EQ(s.ranges[5], 15);
  EXPECT_EQ(EncodeField(s, Field::Coefficient), (Bytes{0x34, 0x12}));
  EXPECT_EQ(EncodeField(s, Field::SerialNo), (Bytes{0x01, 0x02}));
  const Bytes text = EncodeField(s, Field::InfoText);
  // Eleven characters become eleven Windows-1250 bytes, though the UTF-8 source has fourteen, and
  // a zero follows.
  EXPECT_EQ((Bytes(text.begin(), text.begin() + 12)),
            (Bytes{'S', 'e', 'r', 'w', 'i', 's', ' ', 0xB3, 0xF3, 'd', 0x9F, 0}));
}

struct Bad {
  const char* name;
  TextRules rules;
  // A plain function pointer, which the table's lambdas convert to because they capture nothing.
  void (*spoil)(ParameterTexts&);
  Field field;
  const char* message;
  // Compared only when the field is the range table; other rows put 0 here.
  std::size_t entry;
  // The text of the failed number conversion, expected under the checksum rules; the write rules
  // leave it empty.
  const char* conversion;
};

const Bad kBad[] = {
    {"date_one_point", TextRules::Write, [](ParameterTexts& t) { t.dates[0] = "2002.07"; },
     Field::ManufactureDate, "Wrong date format (yyyy.mm.dd expected)", 0, ""},
    {"date_not_calendar", TextRules::Write, [](ParameterTexts& t) { t.dates[1] = "2023.02.29"; },
     Field::ServiceDate, "Wrong date format (yyyy.mm.dd expected)", 0, ""},
    {"date_2050", TextRules::Write, [](ParameterTexts& t) { t.dates[2] = "2050.01.01"; }, Field::CurvesDate,
     "Wrong date format (yyyy.mm.dd expected)", 0, ""},
    {"date_before_range", TextRules::Write,
     [](ParameterTexts& t) {
       // Two faults at once: even the last date is reported before a range, so the dates are
       // checked first.
       t.dates[2] = "x";
       t.ranges[3] = "";
     },
     Field::CurvesDate, "Wrong date format (yyyy.mm.dd expected)", 0, ""},
    {"range_empty", TextRules::Write, [](ParameterTexts& t) { t.ranges[17] = " "; }, Field::RangeTable,
     "Wrong range format (number expected)", 17, ""},
    {"range_256", TextRules::Write, [](ParameterTexts& t) { t.ranges[20] = "256"; }, Field::RangeTable,
     "Wrong range format (number expected)", 20, ""},
    {"range_column_order", TextRules::Write,
     [](ParameterTexts& t) {
       // The table has 16 columns and 8 rows, so row 8, column 3 is entry 7 * 16 + 2 = 114. The
       // check goes down the columns, so column 3 is reached before column 5 and entry 114 is
       // reported although entry 4 is bad too.
       t.ranges[4] = "a";    // column 5, row 1
       t.ranges[114] = "b";  // column 3, row 8
     },
     Field::RangeTable, "Wrong range format (number expected)", 114, ""},
    {"coefficient_empty", TextRules::Write, [](ParameterTexts& t) { t.coefficient = ""; }, Field::Coefficient,
     "Wrong value (number expected)", 0, ""},
    {"coefficient_65536", TextRules::Write, [](ParameterTexts& t) { t.coefficient = "65536"; },
     Field::Coefficient, "Wrong value (number expected)", 0, ""},
    {"serial_negative", TextRules::Write, [](ParameterTexts& t) { t.serialNo = "-1"; }, Field::SerialNo,
     "Wrong value (number expected)", 0, ""},
    {"checksum_range", TextRules::Checksum, [](ParameterTexts& t) { t.ranges[9] = "1x"; }, Field::RangeTable,
     "Wrong range format (number expected)", 9, "'1x' is not a valid integer value"},
    {"checksum_range_before_coefficient", TextRules::Checksum,
     [](ParameterTexts& t) {
       // The ranges are checked before the coefficient, so the last entry still wins.
       t.ranges[127] = "";
       t.coefficient = "";
     },
     Field::RangeTable, "Wrong range format (number expected)", 127, "'' is not a valid integer value"},
    {"checksum_coefficient", TextRules::Checksum, [](ParameterTexts& t) { t.coefficient = "12 "; },
     Field::Coefficient, "Wrong callibration coefficient (number expected)", 0,
     "'12 ' is not a valid integer value"},
};

class BadTexts : public testing::TestWithParam<Bad> {};
TEST_P(BadTexts, FirstFailureWithItsMessage) {
  ParameterTexts t = GoodTexts();
  GetParam().spoil(t);
  // Starts from a filled set, so a partial write before the failure would show in the comparison
  // at the end.
  ParameterSet s = Sample();
  TextFailure failure;
  ASSERT_FALSE(SetFromTexts(t, GetParam().rules, &s, &failure));
  EXPECT_EQ(failure.field, GetParam().field);
  EXPECT_EQ(failure.message, GetParam().message);
  if (GetParam().field == Field::RangeTable) {
    EXPECT_EQ(failure.rangeEntry, GetParam().entry);
  }
  EXPECT_EQ(failure.conversionMessage, GetParam().conversion);
  EXPECT_EQ(s, Sample());  // untouched
}
INSTANTIATE_TEST_SUITE_P(Rules, BadTexts, testing::ValuesIn(kBad),
                         [](const testing::TestParamInfo<Bad>& i) { return std::string(i.param.name); });

// The checksum takes what the write refuses, cut to the bytes its image holds, and ignores the
// fields it does not cover.
TEST(Texts, ChecksumRulesCutToBytes) {
  ParameterTexts t = GoodTexts();
  t.dates[0] = "no date";
  t.serialNo = "";
  // Spaces are dropped inside a range, so this reads as 12, while the coefficient "12 " above is
  // refused under the same rules.
  t.ranges[1] = " 1 2 ";
  t.ranges[2] = "300";
  t.ranges[3] = "-1";
  t.ranges[4] = "256";
  t.coefficient = "-1";
  ParameterSet s;
  TextFailure failure;
  ASSERT_TRUE(SetFromTexts(t, TextRules::Checksum, &s, &failure)) << failure.message;
  EXPECT_EQ(s.ranges[1], 12);
  // 300 - 256 = 44: the value is cut to its low byte, not limited to 255.
  EXPECT_EQ(s.ranges[2], 44);
  EXPECT_EQ(s.ranges[3], 0xFF);
  EXPECT_EQ(s.ranges[4], 0x00);
  const ChecksumImage image = ChecksumImageOf(s, CurvesBlock{});
  EXPECT_EQ(image[7808], 41);
  EXPECT_EQ(image[7809], 0xFF);  // -1 % 256
  EXPECT_EQ(image[7810], 0x00);  // -1 / 256
}

TEST(Texts, FromSet) {
  ParameterSet s = Sample();
  s.dateCodes[2] = 0;  // no date: today
  // The date passed in stands in for a code that has none; codes that are dates ignore it.
  const ParameterTexts t = TextsFromSet(s, {2024, 3, 5});
  EXPECT_EQ(t.dates[0], "2002.07.01");
  EXPECT_EQ(t.dates[1], "2015.12.31");
  EXPECT_EQ(t.dates[2], "2024.03.05");
  EXPECT_EQ(t.rangeCount, 40);
  EXPECT_EQ(t.ranges[0], "255");
  EXPECT_EQ(t.coefficient, "4660");
  EXPECT_EQ(t.serialNo, "258");
  EXPECT_EQ(t.infoText, "Ałz");
  s.rangeCountByte = 0;
  // The count is the byte less one without a floor at zero, so a byte of 0 gives -1.
  EXPECT_EQ(TextsFromSet(s, {2024, 3, 5}).rangeCount, -1);
}

// Compares the sets rather than the texts. The codes here are all real dates, so the day passed in
// does not reach the result.
TEST(Texts, RoundTrip) {
  ParameterSet s;
  TextFailure failure;
  ASSERT_TRUE(SetFromTexts(GoodTexts(), TextRules::Write, &s, &failure));
  ParameterSet again;
  ASSERT_TRUE(SetFromTexts(TextsFromSet(s, {2024, 3, 5}), TextRules::Write, &again, &failure));
  EXPECT_EQ(s, again);
}

}  // namespace

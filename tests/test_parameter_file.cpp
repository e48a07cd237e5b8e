// The parameter file as a library: what it writes reads back as the same set, raw forms included.
#include <gtest/gtest.h>

#include "parameter_file/json_text.h"
#include "parameter_file/parameter_file.h"

using namespace zorv;

namespace {

// One row of the round trip: the name becomes the test's suffix, and the set is what gets written
// and read back.
struct SetCase {
  const char* name;
  ParameterSet set;
};

// The three dates cover the three kinds a file must carry: a code that is a date, a nonzero code
// that is none, and zero. The checksum is a fixed number, not computed here, so a reader that
// recalculated it instead of keeping it would show up in the comparison.
ParameterSet Base() {
  ParameterSet s;
  s.dateCodes = {31929, 32929, 0};  // 2049.12.31, 2049.12.32 (no date), 0 (no date)
  s.rangeCountByte = 128;
  // Starts at 1, so entry 0 keeps the value of a new set; entry 1 becomes 254 and entry 2 becomes
  // 253.
  for (std::size_t i = 1; i < kRangeEntries; ++i) s.ranges[i] = static_cast<std::uint8_t>(255 - i);
  s.coefficient = 0x1234;
  s.serialNo = 0x0102;
  s.crc = 0xC9EC;
  return s;
}

// Fills the text with consecutive byte values, so WithText(0xCB, 53) runs from 0xCB to 0xFF and
// fills the field to its last byte without wrapping round. The length must stay within the field,
// because nothing here checks it. A strayAt of 0 means no stray byte, so one cannot be asked for
// at index 0.
ParameterSet WithText(std::uint8_t first, std::size_t length, std::size_t strayAt = 0) {
  ParameterSet s = Base();
  for (std::size_t i = 0; i < length; ++i) s.infoText[i] = static_cast<std::uint8_t>(first + i);
  if (strayAt) s.infoText[strayAt] = 0x5A;
  return s;
}

class ParameterFileRoundTrip : public ::testing::TestWithParam<SetCase> {};

// The set goes through the text form and back into a new set, so a field lost on either side shows
// up as a difference. The source goes into the text too, but it takes no part in the comparison.
TEST_P(ParameterFileRoundTrip, ReadsBackAsTheSameSet) {
  const ParameterSet& set = GetParam().set;
  ParameterFileSource source;
  source.port = "/dev/ttyUSB0";
  const std::string text = ParameterFileText(set, source);
  ParameterSet back;
  FileProblem problem;
  // An assertion rather than an expectation, because comparing a set that was not read would only
  // add noise. The text is printed with the failure, since the problem's field refers to it.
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
                           // GoogleTest takes letters, digits and underscores in these names and
                           // needs them unique within the suite.
                           return std::string(info.param.name);
                         });

// Base() gives 31929, which has a date and so needs no code, and 32929, which has none, so its
// date is null and the number is kept as the code. The range count is one less than the byte the
// set holds: 128 gives 127.
TEST(ParameterFile, DatesByMeaningAndCodeOnlyForNoDate) {
  const nlohmann::ordered_json doc = ParameterFileJson(Base(), {});
  // Because this reference is const, a missing key is not created on access as it would be in a
  // mutable document. A key looked up here must exist, which is why the absent code is tested with
  // contains().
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
  // Replaces the whole object with a bare string, a form the reader also takes. The hex escape
  // ends before the x, which is no hex digit, so the literal is the two UTF-8 bytes of one letter
  // and then an x.
  doc["parameters"]["infoText"] = "\xC5\x82x";  // "łx"
  ParameterSet set;
  FileProblem problem;
  ASSERT_TRUE(ParameterSetFromJson(doc, &set, &problem)) << problem.message;
  // The braces zero the array, so the comparison also demands zeros from index 2 to the end. The
  // letter's two UTF-8 bytes become the single Windows-1250 byte 0xB3.
  InfoTextField expected{};
  expected[0] = 0xB3;
  expected[1] = 'x';
  EXPECT_EQ(set.infoText, expected);
}

// Entry 0 is read as the file holds it (a record keeps what the instrument held); a write sends
// it as 0, as the window does.
TEST(ParameterFile, RangeEntryZeroAsTheFileHoldsItAndWrittenAsZero) {
  nlohmann::json doc = nlohmann::json::parse(ParameterFileText(Base(), {}));
  doc["parameters"]["ranges"][0] = 9;
  ParameterSet set;
  FileProblem problem;
  ASSERT_TRUE(ParameterSetFromJson(doc, &set, &problem)) << problem.message;
  EXPECT_EQ(set.ranges[0], 9);
  // Entry 1 is 255 - 1 and stays so through both steps, which shows that the special treatment
  // stops at entry 0.
  EXPECT_EQ(set.ranges[1], 254);
  const ParameterSet written = AsWritten(set);
  EXPECT_EQ(written.ranges[0], 0);
  EXPECT_EQ(written.ranges[1], 254);
}

// The strict reader on its own: what the library would take silently or abort on.
struct JsonCase {
  // The field and message are compared for refused texts only, so accepted rows leave them empty.
  const char* name;
  std::string text;
  bool accepted;
  std::string field;
  std::string message;
};

class StrictJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(StrictJson, TakesOrRefusesWithItsWords) {
  const JsonCase& c = GetParam();
  nlohmann::json doc;
  JsonFault fault;
  // An expectation, not an assertion, so a wrongly accepted text goes on to show its field and
  // message as well.
  EXPECT_EQ(ParseJsonText(c.text, &doc, &fault), c.accepted) << fault.field << ": " << fault.message;
  if (c.accepted) return;
  EXPECT_EQ(fault.field, c.field);
  EXPECT_EQ(fault.message, c.message);
}

// Lines and columns count from 1: in "[1 2]" the 2 is at column 4. A text that ends early is
// reported one past its last character, so nine characters give column 10. Faults of syntax, depth
// or encoding name "(file)", while a duplicate key gives its path, with array elements counted
// from 0. A long key is cut to 32 characters in the field but to 24 in the message.
INSTANTIATE_TEST_SUITE_P(
    Json, StrictJson,
    ::testing::Values(
        JsonCase{"byte_order_mark", "\xEF\xBB\xBF{\"a\": 1}", true, "", ""},
        JsonCase{"depth_at_the_limit", std::string(32, '[') + std::string(32, ']'), true, "", ""},
        JsonCase{"depth_beyond_the_limit", std::string(33, '[') + std::string(33, ']'), false, "(file)",
                 "nested too deep: more than 32 levels of '[' and '{'"},
        JsonCase{"duplicate_nested_key", "{\"p\": {\"s\": [1, {\"k\": 1, \"k\": 2}]}}", false, "p.s[1].k",
                 "the key \"k\" is given twice; keep one of them"},
        JsonCase{"duplicate_long_key",
                 "{\"" + std::string(40, 'k') + "\": 1, \"" + std::string(40, 'k') + "\": 2}", false,
                 std::string(32, 'k') + "...",
                 "the key \"" + std::string(24, 'k') + "\"... is given twice; keep one of them"},
        JsonCase{"one_e_309", "[1e309]", false, "(file)",
                 "line 1, column 2: the number \"1e309\" is too large (beyond 1.8e308)"},
        JsonCase{"latin_1_byte", "{\n\"t\": \"\xE9t\xE9\"}", false, "(file)",
                 "line 2, column 7: a byte that is no UTF-8 text (save the file as UTF-8)"},
        JsonCase{"a_tab_in_a_text", "[\"a\tb\"]", false, "(file)",
                 "line 1, column 4: a control character inside a text (write it as \\n, \\t or \\u00XX)"},
        JsonCase{"unquoted_word", "{\"a\": yes}", false, "(file)",
                 "line 1, column 7: a word that is not true, false or null (a text needs quotes)"},
        JsonCase{"two_values", "{} {}", false, "(file)",
                 "line 1, column 4: '{' where nothing more after the closing '}' was expected"},
        JsonCase{"missing_comma", "[1 2]", false, "(file)",
                 "line 1, column 4: a number where ',' or ']' was expected"},
        JsonCase{
            "ends_early", "{\"a\": [1,", false, "(file)",
            "line 1, column 10: the file ends where a value (a number, a text in quotes, true, false, null, "
            "'[' or '{') was expected"}),
    [](const ::testing::TestParamInfo<JsonCase>& info) { return std::string(info.param.name); });

TEST(StrictJson, QuotesAShortPrintablePrefixOnly) {
  EXPECT_EQ(QuotedPrefix("abc"), "\"abc\"");
  EXPECT_EQ(QuotedPrefix(std::string(30, 'x')), "\"" + std::string(24, 'x') + "\"...");
  // The input is seven bytes: a, a quote, b, a backslash, c, a line feed and 0xFF. Quotes and
  // backslashes get a backslash, while the line feed and the byte that is no UTF-8 come out as \x
  // and two hex digits.
  EXPECT_EQ(QuotedPrefix("a\"b\\c\n\xFF"), "\"a\\\"b\\\\c\\x0A\\xFF\"");
  EXPECT_EQ(QuotedPrefix("\xC5\x82\xC3\xB3"), "\"\xC5\x82\xC3\xB3\"");  // "łó" counts two characters
}

// Six separate faults in one document must give six problems, so the reader may not stop at the
// first. The fields are compared as a list, so their order counts too: it is alphabetical by key,
// with the two ranges by index.
TEST(ParameterFile, EveryProblemIsReportedWithItsField) {
  nlohmann::json doc = nlohmann::json::parse(ParameterFileText(Base(), {}));
  doc["parameters"]["ranges"][3] = 300;
  doc["parameters"]["ranges"][90] = "7";
  doc["parameters"]["serialNo"] = 70000;
  doc["parameters"].erase("coefficient");
  // A bare string in place of the object, with a month that does not exist. The problem is still
  // reported under the object's date key.
  doc["parameters"]["manufactureDate"] = "2024.13.01";
  doc["extra"] = 1;
  ParameterSet set;
  std::vector<FileProblem> problems;
  ASSERT_FALSE(ParameterSetFromJson(doc, &set, &problems));
  std::vector<std::string> fields;
  for (const FileProblem& p : problems) fields.push_back(p.field);
  EXPECT_EQ(fields, (std::vector<std::string>{"extra", "parameters.coefficient",
                                              "parameters.manufactureDate.date", "parameters.ranges[3]",
                                              "parameters.ranges[90]", "parameters.serialNo"}));
}

TEST(ParameterFile, RawFormsOnlyWhereTheReadableOnesLoseSomething) {
  const nlohmann::ordered_json plain = ParameterFileJson(WithText('A', 5), {});
  // Equality with the whole object also proves that no bytes key stands beside the text.
  EXPECT_EQ(plain["parameters"]["infoText"], nlohmann::ordered_json({{"text", "ABCDE"}}));
  const nlohmann::ordered_json stray = ParameterFileJson(WithText('A', 5, 40), {});
  // The raw form is a hex string with two lower-case digits a byte, so byte 40 is found at offset
  // 80.
  EXPECT_EQ(stray["parameters"]["infoText"]["bytes"].get<std::string>().substr(80, 2), "5a");
}

}  // namespace

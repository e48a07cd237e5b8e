/*
 * Turns texts into 32-bit integers by two routes: TryStrToInt, which reports failure in its
 * result, and StrToInt, which throws EConvertError. One table drives both, so each row shows that
 * they accept and refuse the same text. Two further tests pin the exception's exact words.
 */
#include <gtest/gtest.h>

#include "protocol/int_conversion.h"

using zorv::StrToInt;
using zorv::TryStrToInt;

namespace {

struct Case {
  const char* name;
  std::string text;
  bool ok;
  std::int32_t value;
};

// A dollar sign starts a 32-bit pattern, so $FFFFFFFF reads as -1 and $100000000 is refused. The
// lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int. Refused rows
// never have their value read.
const Case kCases[] = {
    {"plain", "65535", true, 65535},
    {"zero", "0", true, 0},
    {"leading_blanks", "   12", true, 12},
    {"plus", "+7", true, 7},
    {"minus", "-1", true, -1},
    {"leading_zeros", "007", true, 7},
    {"int_max", "2147483647", true, 2147483647},
    {"int_min", "-2147483648", true, -2147483647 - 1},
    {"overflow", "2147483648", false, 0},
    {"negative_overflow", "-2147483649", false, 0},
    {"hex", "$FF", true, 255},
    {"hex_lower", "$ffff", true, 65535},
    {"hex_pattern", "$FFFFFFFF", true, -1},
    {"hex_top_bit", "$80000000", true, -2147483647 - 1},
    {"hex_blanks_before", "  $10", true, 16},
    {"hex_nine_digits", "$100000000", false, 0},
    {"hex_empty", "$", false, 0},
    {"hex_bad_digit", "$FG", false, 0},
    {"sign_before_hex", "-$1", false, 0},
    {"empty", "", false, 0},
    {"blanks_only", "   ", false, 0},
    {"sign_only", "-", false, 0},
    {"trailing_blank", "1 ", false, 0},
    {"blank_inside", "1 2", false, 0},
    {"letters", "12a", false, 0},
    {"tab_before", "\t1", false, 0},
    {"0x_form", "0x10", false, 0},
    {"non_ascii_digit", "\xd9\xa3", false, 0},
};

class Conversion : public testing::TestWithParam<Case> {};

TEST_P(Conversion, AcceptsExactlyItsForms) {
  const Case& c = GetParam();
  // No row expects 12345, so a write on failure would show.
  std::int32_t got = 12345;
  EXPECT_EQ(TryStrToInt(c.text, &got), c.ok);
  if (c.ok) {
    EXPECT_EQ(got, c.value);
    EXPECT_EQ(StrToInt(c.text), c.value);
  } else {
    EXPECT_EQ(got, 12345);  // untouched on failure
    EXPECT_THROW(StrToInt(c.text), zorv::EConvertError);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, Conversion, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(Conversion, FailureText) {
  try {
    StrToInt("12a");
    FAIL() << "no exception";
  } catch (const zorv::EConvertError& e) {
    EXPECT_EQ(e.message(), "'12a' is not a valid integer value");
  }
}

}  // namespace

namespace {
// A zero byte in the text (pasted, or from a file) must not cut the box's message short.
TEST(Conversion, FailureTextKeepsAZeroByte) {
  // The literal is split because \0 followed directly by 2 would be a single octal escape. The
  // length is given because a plain C string would end at the zero byte.
  const std::string text(
      "1\0"
      "2",
      3);
  try {
    StrToInt(text);
    FAIL() << "no exception";
  } catch (const zorv::EConvertError& e) {
    EXPECT_EQ(e.message(), "'" + text + "' is not a valid integer value");
    // The opening quote, the three bytes of text, then 30 characters from the closing quote
    // onwards.
    EXPECT_EQ(e.message().size(), 1u + 3u + 30u);
  }
}
}  // namespace

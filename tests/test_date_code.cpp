/*
 * Checks the 16-bit date code and the dotted date text in both directions. One table reads codes
 * as text, where a code that is no real date gives the day passed in as today; the other parses
 * text, codes the parts and asks whether they can be stored. The remaining tests take each day
 * from 2000 to 2049 through its code and back and try the calendar check at its edges.
 */
#include <gtest/gtest.h>

#include "protocol/date_code.h"

using namespace zorv;

namespace {

const DateParts kToday{2024, 5, 17};

struct ReadCase {
  const char* name;
  int code;
  const char* text;
};

// The codes fit day * 1000 + decade * 200 + month * 10 + last digit of the year: 2023.11.30 is
// 30000 + 400 + 110 + 3 = 30513. Rows expecting 2024.05.17 hold an impossible month or day, such
// as 1150 with month 15.
const ReadCase kReads[] = {
    {"design_date", 1072, "2002.07.01"},
    {"first_day", 1010, "2000.01.01"},
    {"y2023", 30513, "2023.11.30"},
    {"largest", 31929, "2049.12.31"},
    {"y2005", 11035, "2005.03.11"},
    {"leap_day_2024", 29424, "2024.02.29"},
    {"no_leap_day_2023", 29423, "2024.05.17"},
    {"leap_day_2000", 29020, "2000.02.29"},
    {"zero", 0, "2024.05.17"},
    {"t_15", 1150, "2024.05.17"},
    {"t_95", 1950, "2024.05.17"},
    {"day_32", 32929, "2024.05.17"},
    {"c65535", 65535, "2024.05.17"},
};

class DateRead : public testing::TestWithParam<ReadCase> {};
TEST_P(DateRead, TextOrToday) {
  EXPECT_EQ(DateTextFromCode(static_cast<std::uint16_t>(GetParam().code), kToday), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Codes, DateRead, testing::ValuesIn(kReads),
                         [](const testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

struct WriteCase {
  const char* name;
  const char* text;
  bool parses;
  int code;
  bool storable;
};

// A text can parse and still not be storable: 2050.01.01 gives 2010, which is also the code of
// 2000.01.02, and day 99 gives 99072, which wraps by 65536 to 33536.
const WriteCase kWrites[] = {
    {"design_date", "2002.07.01", true, 1072, true},
    {"short_parts", "2002.7.1", true, 1072, true},
    {"y2015", "2015.12.31", true, 31325, true},
    {"y2049", "2049.12.31", true, 31929, true},
    {"leading_blanks", " 2002. 07. 01", true, 1072, true},
    {"day_99_wraps", "2002.07.99", true, 33536, false},
    {"y2050", "2050.01.01", true, 2010, false},
    {"y1999", "1999.01.01", true, 2819, false},
    {"no_leap_day", "2023.02.29", true, 29423, false},
    {"month_13", "2002.13.01", true, 1132, false},
    {"hex_parts", "$7D2.7.1", true, 1072, true},
    {"one_point", "2002.07", false, 0, false},
    {"no_point", "20020701", false, 0, false},
    {"empty_part", "2002..01", false, 0, false},
    {"third_point", "2002.07.01.", false, 0, false},
    {"trailing_blank", "2002.07.01 ", false, 0, false},
    {"empty", "", false, 0, false},
};

class DateWrite : public testing::TestWithParam<WriteCase> {};
TEST_P(DateWrite, ParsesAndCodes) {
  const WriteCase& c = GetParam();
  DateParts parts;
  ASSERT_EQ(ParseDateText(c.text, &parts), c.parses);
  // In rows that must not parse, code and storable are fillers that are never compared.
  if (!c.parses) return;
  EXPECT_EQ(int(DateCodeFromParts(parts)), c.code);
  EXPECT_EQ(IsStorableDate(parts), c.storable);
}
INSTANTIATE_TEST_SUITE_P(Texts, DateWrite, testing::ValuesIn(kWrites),
                         [](const testing::TestParamInfo<WriteCase>& i) {
                           return std::string(i.param.name);
                         });

// Every storable date reads back as itself: the round trip the instrument relies on. The days
// are counted here with a day-number formula of their own, not with IsCalendarDate.
TEST(DateCode, EveryStorableDateRoundTrips) {
  auto daysFromCivil = [](int y, int m, int d) {
    // January and February count as the end of the year before, which puts the leap day last. Only
    // differences are used: 1 March minus 1 February 2024 is 366 - 337 = 29.
    y -= m <= 2;
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
  };
  int count = 0;
  for (int y = 2000; y <= 2049; ++y)
    for (int m = 1; m <= 12; ++m) {
      const int inMonth =
          (m == 12 ? daysFromCivil(y + 1, 1, 1) : daysFromCivil(y, m + 1, 1)) - daysFromCivil(y, m, 1);
      for (int d = 1; d <= 31; ++d) {
        const DateParts parts{y, m, d};
        EXPECT_EQ(IsStorableDate(parts), d <= inMonth) << y << "." << m << "." << d;
        if (d > inMonth) continue;
        ++count;
        EXPECT_EQ(DateTextFromCode(DateCodeFromParts(parts), kToday), FormatDate(parts));
      }
    }
  EXPECT_EQ(count, daysFromCivil(2050, 1, 1) - daysFromCivil(2000, 1, 1));
}

TEST(DateCode, FormatsWithLiteralPoints) { EXPECT_EQ(FormatDate({2024, 3, 5}), "2024.03.05"); }

TEST(DateCode, CalendarChecks) {
  EXPECT_TRUE(IsCalendarDate(2000, 2, 29));
  // 2100 lies outside the years of the round trip, so the century rule is tested only here.
  EXPECT_FALSE(IsCalendarDate(2100, 2, 29));
  EXPECT_FALSE(IsCalendarDate(2024, 0, 1));
  EXPECT_FALSE(IsCalendarDate(2024, -7, 1));
  EXPECT_FALSE(IsCalendarDate(2024, 4, 31));
  EXPECT_FALSE(IsCalendarDate(2024, 4, 0));
}

}  // namespace

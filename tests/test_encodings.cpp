/*
 * Checks how words and info texts become bytes and come back. Words are tried in both byte orders;
 * texts go between UTF-8 and a one-byte code page whose pairs here agree with Windows-1250, in a
 * field of 53 bytes filled up with zeros. The tables cover single characters, field lengths and
 * texts that the code page cannot hold.
 */
#include <gtest/gtest.h>

#include "protocol/encodings.h"

using namespace zorv;

namespace {

// 258 is 0x0102, so its two bytes differ and a swapped order shows: 02 01 with the low byte first,
// 01 02 with the high byte first.
TEST(Encodings, WordOrders) {
  EXPECT_EQ(LowByteFirst(1000), (WordBytes{0xE8, 0x03}));     // coefficient, dates
  EXPECT_EQ(HighByteFirst(1000), (WordBytes{0x03, 0xE8}));    // serial number
  EXPECT_EQ(HighByteFirst(0x1234), (WordBytes{0x12, 0x34}));  // checksum
  EXPECT_EQ(LowByteFirst(258), (WordBytes{0x02, 0x01}));
  EXPECT_EQ(HighByteFirst(258), (WordBytes{0x01, 0x02}));
  EXPECT_EQ(LowByteFirst(1072), (WordBytes{0x30, 0x04}));
  const std::uint8_t b[] = {0x12, 0x34};
  EXPECT_EQ(FromHighByteFirst(b), std::uint16_t(0x1234));
  EXPECT_EQ(FromLowByteFirst(b), std::uint16_t(0x3412));
}

// Every non-zero byte comes in as one character and goes out as the same byte.
TEST(Encodings, EveryByteRoundTrips) {
  // Zero is left out because it ends a text and so cannot come back as a character.
  for (int b = 1; b <= 255; ++b) {
    const std::uint8_t byte = static_cast<std::uint8_t>(b);
    const std::string text = InfoTextFromBytes(&byte, 1);
    EXPECT_EQ(Utf8Length(text), 1u) << b;
    EXPECT_TRUE(InfoTextEncodable(text)) << b;
    EXPECT_EQ(InfoTextToField(text)[0], byte) << b;
  }
}

// Byte, UTF-8 of its character: the Polish letters, the euro, and the five undefined bytes.
struct Mapping {
  std::uint8_t byte;
  const char* utf8;
};
// An undefined byte maps to the control character of the same number: 0x81 becomes U+0081, which
// is C2 81 in UTF-8.
class CodePage : public testing::TestWithParam<Mapping> {};
TEST_P(CodePage, BothWays) {
  const std::uint8_t b = GetParam().byte;
  EXPECT_EQ(InfoTextFromBytes(&b, 1), GetParam().utf8);
  EXPECT_EQ(InfoTextToField(GetParam().utf8)[0], b);
}
INSTANTIATE_TEST_SUITE_P(Bytes, CodePage,
                         testing::Values(Mapping{0xB3, "ł"}, Mapping{0xA3, "Ł"}, Mapping{0xF3, "ó"},
                                         Mapping{0xB9, "ą"}, Mapping{0x9F, "ź"}, Mapping{0x8F, "Ź"},
                                         Mapping{0xBF, "ż"}, Mapping{0xAF, "Ż"}, Mapping{0x80, "€"},
                                         Mapping{0xFF, "˙"}, Mapping{0x41, "A"}, Mapping{0x81, "\xC2\x81"},
                                         Mapping{0x83, "\xC2\x83"}, Mapping{0x88, "\xC2\x88"},
                                         Mapping{0x90, "\xC2\x90"}, Mapping{0x98, "\xC2\x98"}));

TEST(Encodings, PolishWord) { EXPECT_EQ(InfoTextToField("Łódź")[0], std::uint8_t(0xA3)); }

// At 52 one zero is left after the text; at 53 there is none, so the reader has to stop at the
// size it is given.
class Field53 : public testing::TestWithParam<int> {};
TEST_P(Field53, ZeroPaddedNoTerminatorAt53) {
  const int length = GetParam();
  const std::string text(static_cast<std::size_t>(length), 'A');
  const InfoTextField f = InfoTextToField(text);
  for (int i = 0; i < 53; ++i) EXPECT_EQ(f[i], std::uint8_t(i < length ? 'A' : 0)) << i;
  EXPECT_EQ(InfoTextFromBytes(f.data(), f.size()), text);
}
INSTANTIATE_TEST_SUITE_P(Lengths, Field53, testing::Values(0, 5, 52, 53));

TEST(Encodings, ReadStopsAtFirstZero) {
  const std::uint8_t bytes[] = {'A', 'B', 0, 'C'};
  EXPECT_EQ(InfoTextFromBytes(bytes, 4), "AB");
  EXPECT_EQ(InfoTextFromBytes(bytes + 2, 2), "");
}

struct Encodable {
  const char* name;
  // A std::string, because the "zero" row holds a NUL that a plain C string would lose. The last
  // two rows are a lead byte without its continuation and a two-byte form of '/', neither of them
  // valid UTF-8.
  std::string text;
  bool encodable;
};
class EncodableText : public testing::TestWithParam<Encodable> {};
TEST_P(EncodableText, OnlyWhatTheCodePageHolds) {
  EXPECT_EQ(InfoTextEncodable(GetParam().text), GetParam().encodable);
}
INSTANTIATE_TEST_SUITE_P(
    Texts, EncodableText,
    testing::Values(Encodable{"polish", "Zażółć gęślą jaźń", true}, Encodable{"euro", "€", true},
                    Encodable{"cyrillic", "Ж", false}, Encodable{"emoji", "😀", false},
                    Encodable{"chinese", "中", false}, Encodable{"zero", std::string(1, '\0'), false},
                    Encodable{"invalid_utf8", "\xC5", false}, Encodable{"overlong", "\xC0\xAF", false}),
    [](const testing::TestParamInfo<Encodable>& i) { return std::string(i.param.name); });

}  // namespace

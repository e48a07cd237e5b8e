/*
 * Converts the info text between the instrument's single-byte characters and UTF-8. Reading maps
 * each byte through kHighHalf to a code point and appends its UTF-8 form. Writing decodes the
 * UTF-8 first and then searches the same table backwards, so one table serves both directions.
 * InfoTextEncodable tells beforehand whether a text survives that trip; InfoTextToField itself
 * reports no failure and substitutes or cuts instead.
 */
#include "protocol/encodings.h"

#include <algorithm>
#include <vector>

namespace zorv {

namespace {

// Windows-1250, bytes 0x80..0xFF.
constexpr char32_t kHighHalf[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

char32_t CharOfByte(std::uint8_t b) { return b < 0x80 ? b : kHighHalf[b - 0x80]; }

// 0 for a character without a byte (U+0000 has none either: it ends the field).
std::uint8_t ByteOfChar(char32_t c) {
  if (c == 0) return 0;
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  // The table's entries are distinct, so the first match is the only one.
  for (int i = 0; i < 128; ++i)
    if (kHighHalf[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  return 0;
}

// Three bytes are the longest form needed, as the largest table entry is U+2122. Byte 0xA5 becomes
// U+0104 and goes out as 0xC4 0x84.
void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Code points of a UTF-8 text; false when it is no valid UTF-8 (overlong forms and surrogates
// included).
bool DecodeUtf8(const std::string& text, std::vector<char32_t>* chars) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    int extra = 0;
    char32_t c = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      c = b & 0x07;
    } else {
      // A continuation byte in lead position, or a lead byte of 0xF8 and above, ends up here.
      return false;
    }
    // The last continuation byte sits at i + extra, so this keeps the loop below inside the text.
    if (extra > 0 && i + static_cast<std::size_t>(extra) >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // The smallest value allowed for each length rejects overlong forms: 0xC0 0x80 decodes to 0
    // with one extra byte, which is below 0x80.
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    // Characters are stored as they are decoded, so after a failure the vector still holds the
    // valid part before the bad sequence.
    chars->push_back(c);
    i += 1 + static_cast<std::size_t>(extra);
  }
  return true;
}

}  // namespace

std::string InfoTextFromBytes(const std::uint8_t* bytes, std::size_t length) {
  std::string text;
  // The length is tested before the byte is read, because a full field has no terminating zero.
  for (std::size_t i = 0; i < length && bytes[i] != 0; ++i) AppendUtf8(&text, CharOfByte(bytes[i]));
  return text;
}

bool InfoTextEncodable(const std::string& text) {
  std::vector<char32_t> chars;
  if (!DecodeUtf8(text, &chars)) return false;
  return std::all_of(chars.begin(), chars.end(), [](char32_t c) { return ByteOfChar(c) != 0; });
}

InfoTextField InfoTextToField(const std::string& text) {
  InfoTextField field{};
  std::vector<char32_t> chars;
  DecodeUtf8(text, &chars);  // an invalid tail is dropped; the window's validator lets none in
  // The limit counts characters, not UTF-8 bytes, since each character takes one byte in the
  // field. Characters past the 53rd are dropped, and unused places keep the zeros from the
  // initialisation.
  for (std::size_t i = 0; i < chars.size() && i < field.size(); ++i) {
    const std::uint8_t b = ByteOfChar(chars[i]);
    // ByteOfChar also returns 0 for U+0000 itself, so that case is told apart here and stays 0
    // instead of becoming "?".
    field[i] = b != 0 || chars[i] == 0 ? b : static_cast<std::uint8_t>('?');
  }
  return field;
}

// The count is all or nothing: when decoding fails anywhere, the result is the byte length of the
// whole text.
std::size_t Utf8Length(const std::string& text) {
  std::vector<char32_t> chars;
  if (DecodeUtf8(text, &chars)) return chars.size();
  return text.size();
}

}  // namespace zorv

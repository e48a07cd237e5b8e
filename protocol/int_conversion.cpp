/*
 * Parses decimal or $hex text by hand into 32 bits, checking the limit after each digit so the
 * 64-bit accumulator cannot overflow. TryStrToInt reports failure by its result and leaves *value
 * untouched; StrToInt wraps it and throws.
 */
#include "protocol/int_conversion.h"

namespace zorv {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool TryStrToInt(const std::string& text, std::int32_t* value) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  // Empty and all-blank texts fail here, before text[i] is looked at.
  if (i == n) return false;

  if (text[i] == '$') {
    ++i;
    if (i == n) return false;
    std::uint64_t pattern = 0;
    for (; i < n; ++i) {
      const int d = HexDigit(text[i]);
      if (d < 0) return false;
      pattern = pattern * 16 + static_cast<unsigned>(d);
      if (pattern > 0xFFFFFFFFu) return false;
    }
    *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern));
    return true;
  }

  // A sign belongs to decimal only: "-$10" fails at the "$".
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i == n) return false;
  // The negative limit is one larger, so "-2147483648" passes while "2147483648" does not.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t magnitude = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) return false;
  }
  *value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

std::int32_t StrToInt(const std::string& text) {
  std::int32_t value = 0;
  if (!TryStrToInt(text, &value)) throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

}  // namespace zorv

#pragma once
// The one integer conversion that every numeric text goes through: range cells, coefficient,
// serial number and the parts of a date. Texts are UTF-8.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace zorv {

// Raised for a text that is no integer; its message is what the default error box shows.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message), message_(message) {}
  // Whole, also when the text held a zero byte (what() ends there).
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Leading blanks, then [+|-]decimal digits (signed 32-bit) or $hex digits (a 32-bit pattern, so
// $FFFFFFFF is -1). Nothing may follow the digits.
bool TryStrToInt(const std::string& text, std::int32_t* value);

// As TryStrToInt, but raises EConvertError("'<text>' is not a valid integer value").
std::int32_t StrToInt(const std::string& text);

}  // namespace zorv

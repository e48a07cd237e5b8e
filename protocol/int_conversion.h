#pragma once
// The one integer conversion that every numeric text of the window goes through: range cells,
// coefficient, serial number and the parts of a date.
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace zorv {

// Raised for a text that is no integer; its message is what the default error box shows.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// Leading blanks, then [+|-]decimal digits (signed 32-bit) or $hex digits (a 32-bit pattern, so
// $FFFFFFFF is -1). Nothing may follow the digits.
bool TryStrToInt(const QString& text, std::int32_t* value);

// As TryStrToInt, but raises EConvertError("'<text>' is not a valid integer value").
std::int32_t StrToInt(const QString& text);

}  // namespace zorv

// Every numeric text of the window goes through TryStrToInt and StrToInt: any bytes, read as
// Latin-1 and as UTF-8, must convert exactly as the model says, and StrToInt must raise
// EConvertError with the message the default error box shows exactly when the model rejects.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_models.h"
#include "protocol/int_conversion.h"

namespace {

void CheckText(const QString& text) {
  const std::optional<std::int32_t> expected = fuzz::ModelStrToInt(text);

  std::int32_t value = 0;
  const bool ok = zorv::TryStrToInt(text.toStdString(), &value);
  fuzz::Expect(ok == expected.has_value(), "TryStrToInt accepts exactly what the model accepts", text);
  if (ok) fuzz::Expect(value == *expected, "TryStrToInt value", text + QStringLiteral(" -> %1").arg(value));

  try {
    const std::int32_t converted = zorv::StrToInt(text.toStdString());
    fuzz::Expect(expected.has_value(), "StrToInt raised nothing for a text the model rejects", text);
    fuzz::Expect(converted == *expected, "StrToInt value", text + QStringLiteral(" -> %1").arg(converted));
  } catch (const zorv::EConvertError& error) {
    fuzz::Expect(!expected.has_value(), "StrToInt raised for a text the model accepts", text);
    const QString message = QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value");
    fuzz::Expect(QString::fromStdString(error.message()) == message, "EConvertError message",
                 QString::fromStdString(error.message()));
    fuzz::Expect(std::strcmp(error.what(), message.toStdString().c_str()) == 0, "EConvertError what()",
                 QString::fromUtf8(error.what()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const auto length = static_cast<qsizetype>(size);
  CheckText(QString::fromLatin1(bytes, length));
  CheckText(QString::fromUtf8(bytes, length));
  return 0;
}

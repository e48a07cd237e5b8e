// The checksum the instrument stores: CRC-16/X-25 over the active curves block, the range table,
// the count byte and the coefficient, all as the window shows them now.
#include "app/Unit1.h"
#include "protocol/int_conversion.h"

std::uint16_t TForm1::CalcCrc16(const std::uint8_t* data, std::uint16_t length) {
  return zorv::CalcCrc16(data, length);
}

std::uint16_t TForm1::ParameterCrc() {
  zorv::RangeBytes ranges{};
  // Read column by column but stored row by row: the first bad cell in column order is reported.
  for (int c = 0; c <= 15; ++c) {
    for (int r = 0; r <= 7; ++r) {
      const QString text = zakresy->Cells(c + 1, r + 1).remove(QLatin1Char(' '));
      try {
        ranges[16 * r + c] = static_cast<std::uint8_t>(zorv::StrToInt(text));
      } catch (const zorv::EConvertError&) {
        ShowError(QStringLiteral("Wrong range format (number expected)"));
        zakresy->SetRow(r + 1);
        zakresy->SetCol(c + 1);
        zakresy->setFocus();
        throw;
      }
    }
  }
  const auto countByte = static_cast<std::uint8_t>(RangeCount() + 1);
  std::int32_t coefficient = 0;
  try {
    coefficient = zorv::StrToInt(wklb->text());
  } catch (const zorv::EConvertError&) {
    ShowError(QStringLiteral("Wrong callibration coefficient (number expected)"));
    wklb->setFocus();
    throw;
  }
  const zorv::ChecksumImage image = zorv::BuildChecksumImage(RefData, ranges, countByte, coefficient);
  return CalcCrc16(image.data(), static_cast<std::uint16_t>(image.size()));
}

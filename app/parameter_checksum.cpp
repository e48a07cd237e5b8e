// The checksum the instrument stores: CRC-16/X-25 over the active curves block, the range table,
// the count byte and the coefficient, all as the window shows them now.
#include "app/Unit1.h"
#include "protocol/int_conversion.h"

std::uint16_t TForm1::CalcCrc16(const std::uint8_t* data, std::uint16_t length) {
  return zorv::CalcCrc16(data, length);
}

std::uint16_t TForm1::ParameterCrc() {
  zorv::ParameterSet set;
  zorv::TextFailure failure;
  if (!zorv::SetFromTexts(Texts(), zorv::TextRules::Checksum, &set, &failure)) {
    ShowTextFailure(failure);
    throw zorv::EConvertError(failure.conversionMessage);
  }
  const zorv::ChecksumImage image = zorv::ChecksumImageOf(set, RefData);
  return CalcCrc16(image.data(), static_cast<std::uint16_t>(image.size()));
}

void TForm1::CompareDeviceCrc(const QString& mismatch) {
  if (ParameterCrc() == DeviceCrc)
    platform_.Beep();
  else
    platform_.MessageBox(this, mismatch, QStringLiteral("Informacja"), zorv::BoxIcon::Information,
                         zorv::BoxButtons::Ok);
}

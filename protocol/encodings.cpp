#include "protocol/encodings.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

namespace zorv {

namespace {
constexpr char kCodePage[] = "windows-1250";
}

QString InfoTextFromBytes(const std::uint8_t* bytes, std::size_t length) {
  const auto end = std::find(bytes, bytes + length, std::uint8_t{0});
  QStringDecoder decoder(kCodePage);
  return decoder.decode(QByteArray(reinterpret_cast<const char*>(bytes), end - bytes));
}

bool InfoTextEncodable(const QString& text) {
  if (text.contains(QChar(0))) return false;
  QStringEncoder encoder(kCodePage, QStringConverter::Flag::Stateless);
  const QByteArray bytes = encoder.encode(text);
  if (encoder.hasError()) return false;
  // One byte per character, and back to the same text: no substitute went in.
  QStringDecoder decoder(kCodePage);
  return bytes.size() == text.size() && QString(decoder.decode(bytes)) == text;
}

InfoTextField InfoTextToField(const QString& text) {
  InfoTextField field{};
  QStringEncoder encoder(kCodePage, QStringConverter::Flag::Stateless);
  const QByteArray bytes = encoder.encode(text);
  std::copy_n(bytes.constData(), std::min<std::size_t>(bytes.size(), field.size()), field.begin());
  return field;
}

}  // namespace zorv

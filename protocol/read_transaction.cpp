// "Read parameters": nine read commands in a fixed order, each echoed by the instrument and
// followed by its fixed-length payload; the first wrong answer ends the read.
#include <functional>

#include "app/Unit1.h"
#include "protocol/date_code.h"
#include "protocol/encodings.h"

class ParameterReader {
 public:
  explicit ParameterReader(TForm1& form) : form_(form) {}

  bool ReadDate(char letter) {
    if (!Exchange(static_cast<std::uint8_t>(letter), 1, zorv::kDateBytes)) return false;
    const std::uint16_t code = zorv::FromLowByteFirst(buffer_);
    QLineEdit* field = letter == 'w' ? form_.datwytw : letter == 's' ? form_.datserw : form_.datchar;
    field->setText(zorv::DateTextFromCode(code, form_.platform_.Today()));
    return true;
  }

  bool ReadRangeCount() {
    // The echo and the count byte come in one read of two.
    if (!Exchange(zorv::kReadRangeCount, 2, 0)) return false;
    form_.ilzakres->setValue(buffer_[1] - 1);  // the spin box's own limits apply
    return true;
  }

  bool ReadRangeTable() {
    if (!Exchange(zorv::kReadRangeTable, 1, zorv::kRangeEntries)) return false;
    // One repaint of the grid for all 128 cells, not one per cell.
    form_.zakresy->setUpdatesEnabled(false);
    for (int c = 1; c <= 16; ++c)
      for (int r = 1; r <= 8; ++r)
        form_.zakresy->SetCells(c, r, QString::number(buffer_[(r - 1) * 16 + (c - 1)]));
    form_.zakresy->setUpdatesEnabled(true);
    return true;
  }

  bool ReadCoefficient() {
    if (!Exchange(zorv::kReadCoefficient, 1, zorv::kWordBytes)) return false;
    form_.wklb->setText(QString::number(zorv::FromLowByteFirst(buffer_)));
    return true;
  }

  bool ReadSerialNo() {
    if (!Exchange(zorv::kReadSerialNo, 1, zorv::kWordBytes)) return false;
    form_.sno->setText(QString::number(zorv::FromHighByteFirst(buffer_)));
    return true;
  }

  bool ReadInfoText() {
    if (!Exchange(zorv::kReadInfoText, 1, zorv::kInfoTextBytes)) return false;
    buffer_[zorv::kInfoTextBytes] = 0;
    form_.txt->setText(zorv::InfoTextFromBytes(buffer_, zorv::kInfoTextBytes));
    return true;
  }

  bool ReadCrc() {
    if (!Exchange(zorv::kReadCrc, 1, zorv::kWordBytes)) return false;
    form_.DeviceCrc = zorv::FromHighByteFirst(buffer_);
    return true;
  }

 private:
  // Sends the letter and checks its echo; then takes the payload, over the echo, from buffer_[0].
  bool Exchange(std::uint8_t letter, std::size_t echoBytes, std::size_t payloadBytes) {
    buffer_[0] = letter;
    transferred_ = static_cast<std::int32_t>(zorv::PortWrite(form_.ComHandle, buffer_, 1));
    transferred_ = static_cast<std::int32_t>(zorv::PortRead(form_.ComHandle, buffer_, echoBytes));
    if (transferred_ != static_cast<std::int32_t>(echoBytes) || buffer_[0] != letter) return false;
    if (payloadBytes == 0) return true;
    transferred_ = static_cast<std::int32_t>(zorv::PortRead(form_.ComHandle, buffer_, payloadBytes));
    return transferred_ == static_cast<std::int32_t>(payloadBytes);
  }

  TForm1& form_;
  std::uint8_t buffer_[129]{};
  std::int32_t transferred_ = 0;
};

bool TForm1::ReadParameters() {
  if (!OpenPort(static_cast<std::uint8_t>(comport->currentIndex()))) {
    ClosePort();
    return false;
  }
  ParameterReader reader(*this);
  const struct {
    char letter;
    std::function<bool()> run;
  } steps[] = {
      {'w', [&] { return reader.ReadDate('w'); }},    {'s', [&] { return reader.ReadDate('s'); }},
      {'d', [&] { return reader.ReadDate('d'); }},    {'z', [&] { return reader.ReadRangeCount(); }},
      {'p', [&] { return reader.ReadRangeTable(); }}, {'k', [&] { return reader.ReadCoefficient(); }},
      {'n', [&] { return reader.ReadSerialNo(); }},   {'t', [&] { return reader.ReadInfoText(); }},
      {'c', [&] { return reader.ReadCrc(); }},
  };
  for (const auto& step : steps) {
    if (!step.run()) {
      // Shown while the port is still open; closed once the box is dismissed.
      ShowError(QStringLiteral("Device is not responding (code %1)").arg(QLatin1Char(step.letter)));
      ClosePort();
      return false;
    }
  }
  ClosePort();
  return true;
}

void TForm1::BitBtn2Click() {
  if (!ReadParameters()) {
    ParamsRead = false;
    return;
  }
  // A failure of the checksum passes on to the default error box; ParamsRead then stays as it was.
  if (ParameterCrc() == DeviceCrc)
    platform_.Beep();
  else
    platform_.MessageBox(
        this, QStringLiteral("Data read from device but wrong CRC or table of callibration is out of date"),
        QStringLiteral("Informacja"), zorv::BoxIcon::Information, zorv::BoxButtons::Ok);
  ParamsRead = true;
}

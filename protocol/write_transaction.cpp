// "Write parameters" and "Write with calib.": a validation pass that sends nothing, then one
// write command per parameter, every payload byte (or 32-byte chunk of curves) acknowledged.
#include <QCoreApplication>
#include <functional>

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "protocol/date_code.h"
#include "protocol/encodings.h"
#include "protocol/int_conversion.h"

// Holds one method per write command, each run twice by WriteParameters. With send false a method
// only checks its window field and reports a bad value; with send true it reads the field again,
// repeats the check and transmits. The port must be open before a sending call, and the form must
// outlive the writer. A false result can mean a bad value or a missing acknowledgement, and only
// the bad value has already shown its own message.
class ParameterWriter {
 public:
  explicit ParameterWriter(TForm1& form) : form_(form) {}

  bool WriteDate(char letter, bool send) {
    // Any letter other than 'W' and 'S' selects datchar.
    QLineEdit* field = letter == 'W' ? form_.datwytw : letter == 'S' ? form_.datserw : form_.datchar;
    zorv::DateParts parts;
    // Only a calendar date of 2000..2049 reads back from the instrument as the date sent.
    if (!zorv::ParseDateText(field->text(), &parts) || !zorv::IsStorableDate(parts)) {
      form_.ShowError(QStringLiteral("Wrong date format (yyyy.mm.dd expected)"));
      return false;
    }
    if (!send) return true;
    const zorv::WordBytes payload = zorv::LowByteFirst(zorv::DateCodeFromParts(parts));
    // A chunk size of 1 makes the instrument acknowledge each of the two bytes separately.
    return Transmit(static_cast<std::uint8_t>(letter), payload.data(), payload.size(), 1);
  }

  bool WriteRangeCount(bool send) {
    if (!send) return true;
    const auto count = static_cast<std::uint8_t>(form_.RangeCount() + 1);
    return Transmit(zorv::kWriteRangeCount, &count, 1, 1);
  }

  bool WriteRangeTable(bool send) {
    // Done in the checking pass as well, so whatever the cell held cannot fail the check. Because
    // the grid itself is changed, ParameterCrc, which reads the grid later, covers the same 0 that
    // is sent.
    form_.zakresy->SetCells(1, 1, QStringLiteral("0"));
    zorv::RangeBytes ranges{};
    // Column by column, the order ParameterCrc also uses, so with several bad cells the topmost
    // one in the leftmost bad column is reported.
    for (int c = 0; c <= 15; ++c) {
      for (int r = 0; r <= 7; ++r) {
        const QString text = form_.zakresy->Cells(c + 1, r + 1).remove(QLatin1Char(' '));
        std::int32_t value = 0;
        // Above 255 the instrument would store another number than the cell shows.
        if (!zorv::TryStrToInt(text, &value) || value < 0 || value > 255) {
          form_.ShowError(QStringLiteral("Wrong range format (number expected)"));
          // Only the cell is selected here; WriteParameters moves the keyboard focus to the grid
          // afterwards.
          form_.zakresy->SetRow(r + 1);
          form_.zakresy->SetCol(c + 1);
          return false;
        }
        ranges[16 * r + c] = static_cast<std::uint8_t>(value);
      }
    }
    if (!send) return true;
    return Transmit(zorv::kWriteRangeTable, ranges.data(), ranges.size(), 1);
  }

  bool WriteInfoText(bool send) {
    if (!send) return true;
    const zorv::InfoTextField field = zorv::InfoTextToField(form_.txt->text());
    return Transmit(zorv::kWriteInfoText, field.data(), field.size(), 1);
  }

  bool WriteCoefficient(bool send) {
    std::int32_t v = 0;
    if (!WordValue(form_.wklb, &v)) return false;
    if (!send) return true;
    const zorv::WordBytes payload = zorv::LowByteFirst(v);
    return Transmit(zorv::kWriteCoefficient, payload.data(), payload.size(), 1);
  }

  bool WriteSerialNo(bool send) {
    std::int32_t v = 0;
    if (!WordValue(form_.sno, &v)) return false;
    if (!send) return true;
    const zorv::WordBytes payload = zorv::HighByteFirst(v);
    return Transmit(zorv::kWriteSerialNo, payload.data(), payload.size(), 1);
  }

  bool WriteCurves(bool send) {
    if (!send) return true;
    // The block's size has to be a multiple of kCurvesChunk, because SendAcked sends whole chunks
    // only.
    return Transmit(zorv::kWriteCurves, form_.RefData.data(), form_.RefData.size(), zorv::kCurvesChunk);
  }

  bool WriteCrc(bool send) {
    if (!send) return true;
    // ParameterCrc has already shown its message and set the focus when it throws, so the
    // exception only needs to become a failed step.
    try {
      // Recorded before it is sent, so DeviceCrc holds it even when the instrument fails here.
      form_.DeviceCrc = form_.ParameterCrc();
    } catch (const zorv::EConvertError&) {
      return false;
    }
    const zorv::WordBytes payload = zorv::HighByteFirst(form_.DeviceCrc);
    return Transmit(zorv::kWriteCrc, payload.data(), payload.size(), 1);
  }

 private:
  // 0..65535 is what two bytes can carry. *v can already hold the rejected number when the result
  // is false, so callers must not use it then.
  bool WordValue(QLineEdit* field, std::int32_t* v) {
    if (!zorv::TryStrToInt(field->text(), v) || *v < 0 || *v > 65535) {
      form_.ShowError(QStringLiteral("Wrong value (number expected)"));
      return false;
    }
    return true;
  }

  // The letter goes alone with no echo; the first byte read after it acknowledges the first chunk.
  bool Transmit(std::uint8_t letter, const std::uint8_t* payload, std::size_t length, std::size_t chunk) {
    buffer_[0] = letter;
    zorv::PortWrite(form_.ComHandle, buffer_, 1);
    return form_.SendAcked(form_.ComHandle, payload, static_cast<int>(length), static_cast<int>(chunk));
  }

  TForm1& form_;
  std::uint8_t buffer_[129]{};
};

// The loop ends only when sent equals total exactly, so total must be a multiple of chunkSize. A
// total of 0 succeeds without touching the port.
bool TForm1::SendAcked(zorv::PortHandle port, const std::uint8_t* data, int total, int chunkSize) {
  int sent = 0;
  while (sent != total) {
    zorv::PortWrite(port, data + sent, static_cast<std::size_t>(chunkSize));
    // Each chunk waits for its acknowledgement: the instrument stores as it goes and has no buffer.
    std::uint8_t answer = 0;
    // No answer and a wrong answer both stop the transfer; chunks acknowledged before that are not
    // taken back.
    if (zorv::PortRead(port, &answer, 1) != 1 || answer != zorv::kAck) return false;
    sent += chunkSize;
    // A curves chunk advances the bar by 8 and a single byte by 1; the maximums set by the button
    // handlers rely on these weights.
    ProgressCount += chunkSize > 1 ? 8 : 1;
    Form2->ShowPosition(ProgressCount);
  }
  return true;
}

// Opens the port, runs all checks, then sends, and closes the port and hides the progress window
// on each way out. Since no command goes out before the last check has passed, a bad field leaves
// the instrument's parameters as they were. A failure while sending is different: the commands
// already acknowledged stay written.
bool TForm1::WriteParameters(bool WithCurves) {
  if (!OpenPort(static_cast<std::uint8_t>(comport->currentIndex()))) {
    Form2->hide();
    ClosePort();
    return false;
  }
  ParameterWriter writer(*this);

  const struct {
    std::function<bool(bool)> step;
    QWidget* focus;
  } checks[] = {
      {[&](bool s) { return writer.WriteDate('W', s); }, datwytw},
      {[&](bool s) { return writer.WriteDate('S', s); }, datserw},
      {[&](bool s) { return writer.WriteDate('D', s); }, datchar},
      {[&](bool s) { return writer.WriteRangeCount(s); }, nullptr},
      {[&](bool s) { return writer.WriteRangeTable(s); }, zakresy},
      {[&](bool s) { return writer.WriteInfoText(s); }, nullptr},
      {[&](bool s) { return writer.WriteCoefficient(s); }, wklb},
      {[&](bool s) { return writer.WriteSerialNo(s); }, sno},
  };
  for (const auto& check : checks) {
    if (!check.step(false)) {
      // The range count and the info text have no widget here because their steps always succeed
      // when send is false.
      if (check.focus) check.focus->setFocus();
      ClosePort();
      Form2->hide();
      return false;
    }
  }

  // The checksum goes last, after the parameters it covers. It has no entry among the checks, as
  // it is computed from fields checked there.
  const struct {
    char letter;
    std::function<bool(bool)> step;
  } commands[] = {
      {'W', [&](bool s) { return writer.WriteDate('W', s); }},
      {'S', [&](bool s) { return writer.WriteDate('S', s); }},
      {'D', [&](bool s) { return writer.WriteDate('D', s); }},
      {'Z', [&](bool s) { return writer.WriteRangeCount(s); }},
      {'N', [&](bool s) { return writer.WriteSerialNo(s); }},
      {'K', [&](bool s) { return writer.WriteCoefficient(s); }},
      {'T', [&](bool s) { return writer.WriteInfoText(s); }},
      {'P', [&](bool s) { return writer.WriteRangeTable(s); }},
      {'B', [&](bool s) { return writer.WriteCurves(s); }},
      {'C', [&](bool s) { return writer.WriteCrc(s); }},
  };
  for (const auto& command : commands) {
    // Without curves the 'B' command is skipped, but the checksum sent afterwards still covers
    // RefData.
    if (command.letter == 'B' && !WithCurves) continue;
    if (!command.step(true)) {
      // The letter in the message names the command that failed. The box is shown before the port
      // is closed.
      ShowError(QStringLiteral("Device is not responding  (code %1)").arg(QLatin1Char(command.letter)));
      ClosePort();
      Form2->hide();
      return false;
    }
  }
  Form2->hide();
  ClosePort();
  return true;
}

namespace {
// Resets only the window; the callers set ProgressCount to 0 themselves, and SendAcked counts on
// from there.
void StartProgress(int maximum) {
  Form2->ShowNow();
  Form2->postep->setValue(0);
  Form2->postep->setMaximum(maximum);
}
}  // namespace

void TForm1::BitBtn3Click() {
  ProgressCount = 0;
  // One step per acknowledged byte: three dates 6, count 1, serial number 2, coefficient 2, info
  // text 53, range table 128 and checksum 2 make 194.
  StartProgress(194);
  if (WriteParameters(false))
    platform_.MessageBox(this, QStringLiteral("Data written to device"), QStringLiteral("Informacja"),
                         zorv::BoxIcon::Information, zorv::BoxButtons::Ok);
  Form2->hide();
}

void TForm1::BitBtn4Click() {
  ProgressCount = 0;
  // The 194 single bytes plus the curves: 7680 bytes in chunks of 32 are 240 chunks at 8 steps
  // each, so 194 + 1920 = 2114.
  StartProgress(2114);
  if (WriteParameters(true))
    platform_.MessageBox(this, QStringLiteral("Data (including callibration curves) written to device"),
                         QStringLiteral("Informacja"), zorv::BoxIcon::Information, zorv::BoxButtons::Ok);
  Form2->hide();
}

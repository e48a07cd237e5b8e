// "Write parameters" and "Write with calib.": every edited field is checked before anything is
// sent, then the session writes the set command by command and the progress window follows the
// acknowledged chunks.
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "link/termination_signals.h"

namespace {

// Shown by the system to a user who logs off or shuts down while a write runs.
const QString kWriteInProgress = QStringLiteral("Writing the parameters to the ZORV 9000 instrument");

class WriteObserver : public zorv::SessionObserver {
 public:
  WriteObserver(std::int32_t* progressCount, int total) : progressCount_(progressCount), total_(total) {}
  // Between an acknowledgement and the next chunk only the count moves, so the next byte leaves
  // at once; the bar takes the position, and a paint when one is due, once that chunk is on its
  // way and its acknowledgement some bytes' time off. It never shows more than was acknowledged.
  void ChunkAcknowledged(const zorv::Step&, std::size_t, int units) override {
    *progressCount_ = units;
    // Nothing follows the last one.
    if (units == total_) Form2->ShowPosition(units);
  }
  void ChunkSent(const zorv::Step&, std::size_t, int units) override {
    Form2->ShowPosition(units);
    Form2->PaintDue();
  }

 private:
  std::int32_t* progressCount_;
  int total_;
};

}  // namespace

bool TForm1::WriteParameters(bool WithCurves) {
  if (!OpenPort(static_cast<std::uint8_t>(comport->currentIndex()))) {
    Form2->hide();
    ClosePort();
    return false;
  }
  zorv::ParameterTexts texts = Texts();
  // Range 0 is always sent as 0; its cell shows that from the check of the range table on.
  texts.ranges[0] = "0";
  zorv::ParameterSet set;
  zorv::TextFailure failure;
  const bool valid = zorv::SetFromTexts(texts, zorv::TextRules::Write, &set, &failure);
  const bool datesPassed =
      valid || (failure.field != zorv::Field::ManufactureDate && failure.field != zorv::Field::ServiceDate &&
                failure.field != zorv::Field::CurvesDate);
  if (datesPassed) zakresy->SetCells(RangeColumn(0), RangeRow(0), QStringLiteral("0"));
  if (!valid) {
    // Nothing was sent; the port is released before the box, so it is free while the box is up.
    ClosePort();
    ShowTextFailure(failure);
    Form2->hide();
    return false;
  }
  // The checksum of what goes out; once the checks above passed it is what ParameterCrc gives.
  set.crc = zorv::ChecksumOf(set, RefData);
  WriteObserver observer(&ProgressCount, zorv::WriteProgressTotal(WithCurves));
  // A termination signal, or the end of the user's session, stops the write once the chunk in
  // flight is acknowledged, so the instrument is left between chunks. Meanwhile the system is
  // asked to let the write finish.
  platform_.HoldSessionEnd(this, kWriteInProgress);
  const zorv::Outcome outcome = session_.Write(set, WithCurves ? &RefData : nullptr, &observer, [this] {
    return zorv::TerminationRequested() || platform_.SessionEndRequested();
  });
  platform_.ReleaseSessionEnd(this);
  // A write that ended early: the bar stands where the last acknowledgement put it.
  Form2->ShowPosition(ProgressCount);
  KeepWriteRecord(set, WithCurves, outcome);
  // DeviceCrc takes the new checksum just before C goes out, so also when C fails.
  if (outcome.ok() || outcome.command == zorv::kWriteCrc) DeviceCrc = set.crc;
  if (!outcome.ok()) {
    // Released before the box, so that the port is free while the technician reads it.
    ClosePort();
    // A stop asked for by a signal is no fault of the instrument.
    if (outcome.kind != zorv::FailureKind::Stopped)
      ShowError(
          QStringLiteral("Device is not responding  (code %1)").arg(QLatin1Char(char(outcome.command))));
    Form2->hide();
    return false;
  }
  Form2->hide();
  ClosePort();
  return true;
}

namespace {
void StartProgress(int maximum) {
  Form2->ShowNow();
  Form2->postep->setValue(0);
  Form2->postep->setMaximum(maximum);
}
}  // namespace

void TForm1::BitBtn3Click() {
  ProgressCount = 0;
  StartProgress(zorv::WriteProgressTotal(false));
  if (WriteParameters(false))
    platform_.MessageBox(this, QStringLiteral("Data written to device"), QStringLiteral("Informacja"),
                         zorv::BoxIcon::Information, zorv::BoxButtons::Ok);
  Form2->hide();
}

void TForm1::BitBtn4Click() {
  ProgressCount = 0;
  StartProgress(zorv::WriteProgressTotal(true));
  if (WriteParameters(true))
    platform_.MessageBox(this, QStringLiteral("Data (including callibration curves) written to device"),
                         QStringLiteral("Informacja"), zorv::BoxIcon::Information, zorv::BoxButtons::Ok);
  Form2->hide();
}

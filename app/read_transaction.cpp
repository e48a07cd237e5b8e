// "Read parameters": the session's nine read commands; each field is shown the moment its answer
// is complete, so a read that fails leaves what came before it on the screen.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include "app/Unit1.h"

namespace {

// A field is filled once the next command has gone out, while its answer is on the line. The
// window is painted there only where the line hides it: before a long answer (the range table's
// 129 bytes, the info text's 54), and only when the read so far has gone at the line's pace; a
// paint of the grid costs a few milliseconds, more than a short answer or an exchange with a
// virtual instrument takes. The last field (the checksum) has no control and is taken at once;
// what is left unpainted the event loop paints when the read ends.
class ReadObserver : public zorv::SessionObserver {
 public:
  using Show = std::function<void(zorv::Field, const zorv::ParameterSet&)>;
  ReadObserver(QWidget* window, Show show) : window_(window), show_(std::move(show)) { started_.start(); }
  void StepDone(const zorv::Step& step, const zorv::ParameterSet& set) override {
    onLine_ += 1 + step.echoBytes + step.payloadBytes;
    if (step.letter == zorv::kReadSteps.back().letter) {
      show_(step.fills, set);
      return;
    }
    pending_ = &step;
  }
  void CommandSent(const zorv::Step& step, const zorv::ParameterSet& set) override {
    if (!pending_) return;
    show_(pending_->fills, set);
    pending_ = nullptr;
    const double answerMs = double(step.echoBytes + step.payloadBytes) * kByteMs;
    const bool linePaced = double(started_.elapsed()) >= 0.5 * double(onLine_) * kByteMs;
    if (answerMs < kLongAnswerMs || !linePaced) return;
    // Only the window's paint request is delivered, no input: no click can start a second
    // transaction meanwhile.
    QCoreApplication::sendPostedEvents(window_, QEvent::UpdateRequest);
  }

 private:
  static constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;  // 9600 baud 8N1
  static constexpr double kLongAnswerMs = 40;
  QWidget* window_;
  Show show_;
  const zorv::Step* pending_ = nullptr;  // points into the session's own table
  std::size_t onLine_ = 0;               // bytes of the steps done, both ways
  QElapsedTimer started_;
};

}  // namespace

bool TForm1::ReadParameters() {
  if (!OpenPort(static_cast<std::uint8_t>(comport->currentIndex()))) {
    ClosePort();
    return false;
  }
  zorv::ParameterSet set;
  ReadObserver observer(window(),
                        [this](zorv::Field field, const zorv::ParameterSet& s) { ShowField(field, s); });
  const zorv::Outcome outcome = session_.Read(&set, &observer);
  if (!outcome.ok()) {
    // Released before the box: while the technician reads it, another program may take the port.
    ClosePort();
    ShowError(QStringLiteral("Device is not responding (code %1)").arg(QLatin1Char(char(outcome.command))));
    return false;
  }
  ClosePort();
  KeepReadRecord(set);
  return true;
}

void TForm1::BitBtn2Click() {
  if (!ReadParameters()) {
    ParamsRead = false;
    return;
  }
  // A failure of the checksum passes on to the default error box; ParamsRead then stays as it was.
  CompareDeviceCrc(
      QStringLiteral("Data read from device but wrong CRC or table of callibration is out of date"));
  ParamsRead = true;
}

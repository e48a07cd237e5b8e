// What the window paints while a transaction runs against the paced virtual instrument: the
// progress bar never ahead of the acknowledgements the instrument has sent, never backwards, full
// at the end; a read's fields painted while the read is still on the line; no event other than
// the paint delivered in the middle of a transaction.
#include <QtTest>
#include <chrono>
#include <vector>

#include "tests/support/sim_fixture.h"

using Clock = std::chrono::steady_clock;
using zorv::sim::TraceEntry;

namespace {

zorv::sim::HostOptions Paced() {
  zorv::sim::HostOptions o;
  o.pace = true;
  return o;
}

struct Painted {
  int position;
  Clock::time_point time;
  int acksSent;  // acknowledgements the instrument had sent when the paint began
};

// Records every paint of a widget with the time it happened and the bar's position then.
class PaintRecorder : public QObject {
 public:
  PaintRecorder(QWidget* widget, std::function<int()> acksSent, std::function<void()> onPaint = nullptr)
      : widget_(widget), acksSent_(std::move(acksSent)), onPaint_(std::move(onPaint)) {
    widget->installEventFilter(this);
  }
  std::vector<Painted> paints;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Paint) {
      const auto* bar = qobject_cast<QProgressBar*>(widget_);
      paints.push_back({bar ? bar->value() : -1, Clock::now(), acksSent_ ? acksSent_() : 0});
      if (onPaint_) onPaint_();
    }
    return false;
  }

 private:
  QWidget* widget_;
  std::function<int()> acksSent_;
  std::function<void()> onPaint_;
};

// Counts the events of one type that reach an object, with the time of the first.
class Arrival : public QObject {
 public:
  Arrival(QObject* target, QEvent::Type type) : type_(type) { target->installEventFilter(this); }
  int count = 0;
  Clock::time_point first{};

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_ && count++ == 0) first = Clock::now();
    return false;
  }

 private:
  QEvent::Type type_;
};

// Acknowledgements the instrument has sent so far. The host writes a byte and enters it in its
// trace under one lock, so whatever the tool has read is in the trace by the time we hold it.
int AcksSent(const zorv::sim::PtyHost& host) {
  int n = 0;
  for (const TraceEntry& e : host.trace())
    if (e.direction == TraceEntry::Direction::ToTool && e.byte == zorv::kAck) ++n;
  return n;
}

// The position after each acknowledged chunk, worked out from the protocol: one unit a byte, eight
// for a 32-byte chunk of curves (the 192 parameter bytes first, the two checksum bytes last).
std::vector<int> AcknowledgedPositions(bool withCurves) {
  std::vector<int> positions;
  int units = 0;
  for (int i = 0; i < 192; ++i) positions.push_back(++units);
  if (withCurves)
    for (int i = 0; i < 7680 / 32; ++i) positions.push_back(units += 8);
  for (int i = 0; i < 2; ++i) positions.push_back(++units);
  return positions;
}

}  // namespace

class TestProgressPaint : public QObject {
  Q_OBJECT
 private slots:
  void writePaintsOnlyAcknowledgedPositions_data() {
    QTest::addColumn<bool>("withCurves");
    QTest::newRow("Write parameters") << false;
    QTest::newRow("Write with calib.") << true;
  }
  void writePaintsOnlyAcknowledgedPositions() {
    QFETCH(bool, withCurves);
    SimFixture f(zorv::sim::FactoryMemory(), RefFile::Matching, Paced());
    TForm1& w = *f.form;
    // The window takes the instrument's values, so that the write is valid.
    w.BitBtn2->setEnabled(true);
    QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
    QCOMPARE(f.platform.beeps, 1);
    f.platform.clear();
    QCoreApplication::processEvents();

    QList<int> set;
    connect(f.form2->postep, &QProgressBar::valueChanged, [&](int v) { set << v; });
    // A click on "Read parameters" posted at the first paint must wait until the write is over.
    Arrival posted(w.BitBtn2, QEvent::User);
    bool postedOne = false;
    PaintRecorder bar(
        f.form2->postep, [&] { return AcksSent(f.host); },
        [&] {
          if (postedOne || f.form2->postep->value() == 0) return;
          postedOne = true;
          QCoreApplication::postEvent(w.BitBtn2, new QEvent(QEvent::User));
        });
    f.host.clearTrace();
    QPushButton* button = withCurves ? w.BitBtn4 : w.BitBtn3;
    button->setEnabled(true);
    QTest::mouseClick(button, Qt::LeftButton);
    const Clock::time_point returned = Clock::now();
    QCOMPARE(f.platform.boxTexts().size(), 1);
    QCOMPARE(f.platform.boxes[0].caption, QStringLiteral("Informacja"));

    const int total = zorv::WriteProgressTotal(withCurves);
    const std::vector<int> acknowledged = AcknowledgedPositions(withCurves);
    QCOMPARE(int(acknowledged.size()), withCurves ? 434 : 194);
    QCOMPARE(acknowledged.back(), total);
    // Every acknowledged position is set on the bar, in order.
    QCOMPARE(std::vector<int>(set.begin(), set.end()), acknowledged);

    QCOMPARE(AcksSent(f.host), int(acknowledged.size()));
    QVERIFY(!bar.paints.empty());
    int last = 0, during = 0;
    for (const Painted& p : bar.paints) {
      if (p.time > returned) break;  // the event loop's own paints after the write
      // Never ahead: at most the positions whose acknowledgement had left the instrument.
      const int allowed = p.acksSent == 0 ? 0 : acknowledged[std::size_t(p.acksSent) - 1];
      QVERIFY2(p.position <= allowed,
               qPrintable(QStringLiteral("painted %1 with %2 acknowledged").arg(p.position).arg(allowed)));
      QVERIFY2(p.position >= last, qPrintable(QStringLiteral("%1 after %2").arg(p.position).arg(last)));
      QVERIFY(p.position == 0 ||
              std::find(acknowledged.begin(), acknowledged.end(), p.position) != acknowledged.end());
      if (p.position > 0 && p.position < total) ++during;
      last = p.position;
    }
    // Full at the end, painted before the window went away; and painted on the way there (the
    // wire takes at least 0.41 s, a frame is due every 40 ms).
    QCOMPARE(last, total);
    QVERIFY2(during >= 5, qPrintable(QStringLiteral("%1 paints on the way").arg(during)));
    QVERIFY(!f.form2->isVisible());
    QVERIFY(postedOne);
    QCOMPARE(posted.count, 0);
    QCoreApplication::processEvents();
    QCOMPARE(posted.count, 1);
  }

  // The fields show while the read is still on the line; nothing but the paint is delivered then.
  void readPaintsFieldsWhileOnTheLine() {
    SimFixture f(zorv::sim::FactoryMemory(), RefFile::Matching, Paced());
    TForm1& w = *f.form;
    w.datwytw->setText("x");
    w.txt->setText("x");
    QCoreApplication::processEvents();
    // The first paint that shows the date read, and when it came.
    QString shownAtPaint;
    Clock::time_point shownAt{};
    Arrival posted(w.BitBtn2, QEvent::User);
    PaintRecorder date(w.datwytw, nullptr, [&] {
      if (!shownAtPaint.isNull() || w.datwytw->text() == QStringLiteral("x")) return;
      shownAtPaint = w.datwytw->text();
      shownAt = Clock::now();
      QCoreApplication::postEvent(w.BitBtn2, new QEvent(QEvent::User));
    });
    f.host.clearTrace();
    w.BitBtn2->setEnabled(true);
    QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
    QCOMPARE(f.platform.beeps, 1);
    QVERIFY(f.platform.boxes.isEmpty());

    // The last byte the instrument sent ends the read.
    Clock::time_point lastAnswer{};
    for (const TraceEntry& e : f.host.trace())
      if (e.direction == TraceEntry::Direction::ToTool) lastAnswer = e.time;
    QCOMPARE(shownAtPaint, w.datwytw->text());
    QVERIFY(shownAt < lastAnswer);
    QCOMPARE(posted.count, 0);
    QCoreApplication::processEvents();
    QCOMPARE(posted.count, 1);
  }
};

QTEST_MAIN(TestProgressPaint)
#include "test_progress_paint.moc"

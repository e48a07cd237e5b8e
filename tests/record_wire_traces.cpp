// Every byte the window exchanges with the instrument, for each transaction and each fault the
// virtual instrument can inject at each step. With ZORV_RECORD_WIRE_TRACES=1 it writes the
// traces to tests/data/wire_traces.txt; otherwise it checks the window against that file, which
// the session's own trace test reads as well.
#include <QFile>
#include <QtTest>
#include <map>
#include <string>
#include <vector>

#include "sim/instrument.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/wire_trace_cases.h"

using wire::Action;
using wire::TraceCase;

namespace {

void Prepare(TForm1& w) {
  const wire::WindowTexts& t = wire::kWriteTexts;
  w.datwytw->setText(QString::fromUtf8(t.dates[0]));
  w.datserw->setText(QString::fromUtf8(t.dates[1]));
  w.datchar->setText(QString::fromUtf8(t.dates[2]));
  w.ilzakres->setValue(t.rangeCount);
  for (int n = 0; n < 128; ++n) w.zakresy->SetCells(n % 16 + 1, n / 16 + 1, QString::number(t.Range(n)));
  w.wklb->setText(QString::fromUtf8(t.coefficient));
  w.sno->setText(QString::fromUtf8(t.serialNo));
  w.txt->setText(QString::fromUtf8(t.infoText));
}

// Runs one case on the window and returns its traffic.
std::string Run(const TraceCase& c) {
  SimFixture f(wire::ReadMemory());
  TForm1& w = *f.form;
  Prepare(w);
  f.host.setFault(c.fault);
  f.host.clearTrace();
  switch (c.action) {
    case Action::Read:
      w.BitBtn2Click();
      break;
    case Action::Write:
      w.BitBtn3Click();
      break;
    case Action::WriteWithCurves:
      w.BitBtn4Click();
      break;
    case Action::Probe:
      w.Timer1Timer();
      break;
    case Action::Disconnect:
      w.swoffClick();
      break;
    case Action::Close:
      w.exitbtnClick();
      break;
  }
  return wire::QuietTraffic(f.host, [] { QTest::qWait(5); });
}

}  // namespace

class RecordWireTraces : public QObject {
  Q_OBJECT
 private slots:
  void window_data() {
    QTest::addColumn<int>("index");
    const auto cases = wire::Cases();
    for (std::size_t i = 0; i < cases.size(); ++i) QTest::newRow(cases[i].name.c_str()) << int(i);
  }
  void window() {
    QFETCH(int, index);
    const TraceCase c = wire::Cases()[std::size_t(index)];
    const std::string traffic = Run(c);
    if (qEnvironmentVariableIntValue("ZORV_RECORD_WIRE_TRACES") == 1) {
      recorded_[c.name] = traffic;
      return;
    }
    std::string error;
    const auto expected = wire::LoadTraces(ZORV_WIRE_TRACES, &error);
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY2(expected.count(c.name) == 1, c.name.c_str());
    QCOMPARE(QString::fromStdString(traffic), QString::fromStdString(expected.at(c.name)));
  }
  void cleanupTestCase() {
    if (recorded_.empty()) return;
    QFile out(QStringLiteral(ZORV_WIRE_TRACES));
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(wire::kTraceFileHeader);
    for (const auto& c : wire::Cases())
      out.write(QByteArray::fromStdString("case " + c.name + "\n" + recorded_[c.name] + "\n"));
  }

 private:
  std::map<std::string, std::string> recorded_;
};

QTEST_MAIN(RecordWireTraces)
#include "record_wire_traces.moc"

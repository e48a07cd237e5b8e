// The service record of the window's transactions, written after each from its result. The
// instrument and the screen never wait for it to succeed.
#include <QFile>
#include <iostream>

#include "app/Unit1.h"

namespace {

// Label10 names the reference file whose curves are in RefData, once one was loaded.
std::string ReferenceFileOf(const QLabel* label) {
  const QString prefix = QStringLiteral("Reference file: ");
  const QString text = label->text();
  return text.startsWith(prefix) ? QFile::encodeName(text.mid(prefix.size())).toStdString() : std::string();
}

void Failed(const std::string& why) {
  std::cerr << "zorv9000: the service record was not written: " << why << std::endl;
}

}  // namespace

void TForm1::KeepReadRecord(const zorv::ParameterSet& set) {
  zorv::TransactionFacts facts;
  facts.port = portDevice_;
  facts.command = "Read parameters";
  const std::uint16_t expected = zorv::ChecksumOf(set, RefData);
  facts.reference = zorv::ReferenceVerdict{ReferenceFileOf(Label10), expected, expected == set.crc};
  std::string why;
  if (!records_.RecordRead(QFile::encodeName(platform_.RecordsFolder()).toStdString(), set, facts, nullptr,
                           &why))
    Failed(why);
}

void TForm1::KeepWriteRecord(const zorv::ParameterSet& sent, bool WithCurves, const zorv::Outcome& outcome) {
  zorv::TransactionFacts facts;
  facts.port = portDevice_;
  facts.command = WithCurves ? "Write with calib." : "Write parameters";
  if (WithCurves) facts.curves = zorv::CurvesRecord{ReferenceFileOf(Label10), zorv::CurvesCrc(RefData)};
  std::string why;
  if (!records_.RecordWrite(QFile::encodeName(platform_.RecordsFolder()).toStdString(), sent, outcome, facts,
                            nullptr, &why))
    Failed(why);
}

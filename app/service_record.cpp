// The service record of the window's transactions. What a record needs from the window is taken
// at once; the record itself is made and synced on the record queue's thread, so that neither the
// instrument nor the screen waits for the disk, and one that cannot be written changes nothing.
#include <QFile>
#include <exception>
#include <iostream>

#include "app/Unit1.h"

namespace {

void Failed(const std::string& why) {
  std::cerr << "zorv9000: the service record was not written: " << why << std::endl;
}

// Runs on the record queue's thread: a failure of any kind ends up on stderr, never further.
template <typename Keep>
void Reported(const Keep& keep) {
  try {
    std::string why;
    if (!keep(&why)) Failed(why);
  } catch (const std::exception& e) {
    Failed(e.what());
  }
}

}  // namespace

void TForm1::KeepReadRecord(const zorv::ParameterSet& set) {
  zorv::TransactionFacts facts;
  facts.port = portDevice_;
  facts.command = "Read parameters";
  const std::string folder = QFile::encodeName(platform_.RecordsFolder()).toStdString();
  const std::string reference = QFile::encodeName(RefFile).toStdString();
  recordQueue_.Post([this, folder, set, facts, reference, curves = RefData]() mutable {
    const std::uint16_t expected = zorv::ChecksumOf(set, curves);
    facts.reference = zorv::ReferenceVerdict{reference, expected, expected == set.crc};
    Reported([&](std::string* why) { return records_.RecordRead(folder, set, facts, nullptr, why); });
  });
}

void TForm1::KeepWriteRecord(const zorv::ParameterSet& sent, bool WithCurves, const zorv::Outcome& outcome) {
  zorv::TransactionFacts facts;
  facts.port = portDevice_;
  facts.command = WithCurves ? "Write with calib." : "Write parameters";
  const std::string folder = QFile::encodeName(platform_.RecordsFolder()).toStdString();
  const std::string reference = WithCurves ? QFile::encodeName(RefFile).toStdString() : std::string();
  recordQueue_.Post([this, folder, sent, WithCurves, outcome, facts, reference, curves = RefData]() mutable {
    if (WithCurves) facts.curves = zorv::CurvesRecord{reference, zorv::CurvesCrc(curves)};
    Reported(
        [&](std::string* why) { return records_.RecordWrite(folder, sent, outcome, facts, nullptr, why); });
  });
}

void TForm1::WaitForRecords() { recordQueue_.Drain(); }

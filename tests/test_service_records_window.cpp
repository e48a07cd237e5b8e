// The window's service records against a virtual instrument: a read and a write leave theirs,
// a write without a read before goes under the serial number written, a failing write records the
// commands that went out, and a records folder that cannot be written changes nothing the window
// shows or sends.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QtTest>

#include <cstdio>
#include <fstream>

#include "records/service_record.h"
#include "tests/support/sim_fixture.h"

using zorv::sim::Fault;
using zorv::sim::FaultKind;
using zorv::sim::Memory;

namespace {

// The window writes its records beside its work; once they are all written, those of `serialNo`.
std::vector<zorv::RecordEntry> Records(SimFixture& f, const char* serialNo) {
  // Without this wait the list could be taken while a record is still being written, and the
  // counts in the tests would depend on timing.
  f.form->WaitForRecords();
  return zorv::ListRecords(f.platform.recordsFolder.toStdString(), serialNo);
}

// Reads the command list back from the record's JSON as one string: "Kp1" means that K went out
// partly with one chunk acknowledged, and a command that is neither whole nor partly sent gets
// "n".
std::string Summary(const nlohmann::json& commands) {
  std::string text;
  for (const auto& c : commands) {
    const std::string sent = c["sent"];
    text += std::string(text.empty() ? "" : " ") + c["command"].get<std::string>() +
            (sent == "whole"    ? "w"
             : sent == "partly" ? "p" + std::to_string(c["acknowledged"].get<int>())
                                : "n");
  }
  return text;
}

// A disabled button ignores mouse events, so it is enabled first, whatever state the window has
// left it in.
void Click(QPushButton* button) {
  button->setEnabled(true);
  QTest::mouseClick(button, Qt::LeftButton);
}

// Standard error into a file while it lives.
class CapturedStderr {
 public:
  // Works on descriptor 2 rather than on one stream, so output from anywhere in the process lands
  // in the file. Flushing first sends text that is still buffered to where it belonged before.
  CapturedStderr() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  // Call it once: it puts the old standard error back and closes the file. The flush has to come
  // before the switch, or buffered text would miss the file, and the rewind is needed because the
  // writes moved the shared file position to the end.
  std::string Text() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::rewind(file_);
    std::string text;
    // c is an int because EOF lies outside the values of a byte.
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    std::fclose(file_);
    return text;
  }

 private:
  std::FILE* file_;
  int saved_ = -1;
};

// A file-size limit stands in for a full disk; SIGXFSZ is ignored as a shell's ulimit leaves it.
class FileSizeLimit {
 public:
  // With `on` false neither the limit nor the signal is touched, so a good and a broken session
  // can run through the same code.
  explicit FileSizeLimit(bool on) : on_(on) {
    if (!on_) return;
    struct sigaction ignore {};
    // By default SIGXFSZ ends the process. Ignored, it lets the oversized write fail with an error
    // that the program can handle.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &oldAction_);
    getrlimit(RLIMIT_FSIZE, &old_);
    // Only the soft limit is lowered. The hard one stays as it was, so the destructor may raise
    // the soft limit again without special rights.
    rlimit small = old_;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    if (!on_) return;
    // The limit goes first and the signal action second, so at no moment is a low limit in force
    // with the default action.
    setrlimit(RLIMIT_FSIZE, &old_);
    sigaction(SIGXFSZ, &oldAction_, nullptr);
  }

 private:
  bool on_;
  rlimit old_{};
  struct sigaction oldAction_ {};
};

}  // namespace

class TestServiceRecordsWindow : public QObject {
  Q_OBJECT
 private slots:
  void readLeavesARecord() {
    SimFixture f;
    Click(f.form->BitBtn2);
    QCOMPARE(f.platform.beeps, 1);
    const auto records = Records(f, "4711");
    QCOMPARE(records.size(), std::size_t{1});
    const zorv::RecordEntry& r = records[0];
    QVERIFY(r.set);
    const Memory m = zorv::sim::FactoryMemory();
    QCOMPARE(r.set->coefficient, m.coefficient);
    QCOMPARE(r.set->serialNo, std::uint16_t{4711});
    QCOMPARE(r.set->crc, m.crc);
    QCOMPARE(r.what, std::string("read"));
    QCOMPARE(r.frontEnd, std::string("zorv9000"));
    QCOMPARE(r.command, std::string("Read parameters"));
    QCOMPARE(r.port, f.host.devicePath());
    // The file is parsed again from disk, so the verdict on the reference file is checked as it
    // was stored.
    const nlohmann::json doc = nlohmann::json::parse(std::ifstream(r.path));
    QCOMPARE(doc["source"]["reference"]["agrees"].get<bool>(), true);
    QCOMPARE(doc["source"]["reference"]["file"].get<std::string>(),
             f.ProgramFile("zorv5000.bin").toStdString());
  }

  void writeGoesUnderTheSerialNumberLastRead_data() {
    QTest::addColumn<bool>("readFirst");
    QTest::addColumn<QString>("folder");
    QTest::newRow("read before") << true << "4711";
    QTest::newRow("no read before: the number written") << false << "258";
  }
  void writeGoesUnderTheSerialNumberLastRead() {
    QFETCH(bool, readFirst);
    QFETCH(QString, folder);
    SimFixture f;
    TForm1& w = *f.form;
    if (readFirst) Click(w.BitBtn2);
    // 258 is 0x0102 and 4660 is 0x1234, so the halves of both numbers differ. After a read, 258 is
    // a new number for the instrument known as 4711.
    w.sno->setText("258");
    w.wklb->setText("4660");
    Click(w.BitBtn4);
    QCOMPARE(f.platform.boxTexts().last(),
             QStringLiteral("Data (including callibration curves) written to device"));
    const auto records = Records(f, folder.toUtf8().constData());
    // After a read the folder 4711 holds the read and the write; without one, folder 258 holds the
    // write alone. The list is ordered by time, so in both rows the last entry is the write.
    QCOMPARE(records.size(), std::size_t(readFirst ? 2 : 1));
    const zorv::RecordEntry& r = records.back();
    QCOMPARE(r.what, std::string("write"));
    QCOMPARE(r.result, std::string("complete"));
    QCOMPARE(r.command, std::string("Write with calib."));
    QCOMPARE(r.set->serialNo, std::uint16_t{258});
    QCOMPARE(r.set->coefficient, std::uint16_t{4660});
    // The expected checksum comes from the instrument after the write, since the changed
    // coefficient is part of the sum and the factory's value no longer fits.
    QCOMPARE(r.set->crc, f.host.memory().crc);
    QCOMPARE(Summary(r.record["commands"]), std::string("Ww Sw Dw Zw Nw Kw Tw Pw Bw Cw"));
    QCOMPARE(r.record["curves"]["crc"].get<int>(),
             int(zorv::CalcCrc16(zorv::sim::FactoryMemory().curves.data(), zorv::kCurvesBytes)));
    QCOMPARE(r.serialFrom.has_value(), readFirst);
    if (readFirst) QCOMPARE(*r.serialTo, std::uint16_t{258});
  }

  void failingWriteRecordsWhatWentOut() {
    SimFixture f;
    Click(f.form->BitBtn2);
    // Chunk 1 is K's second: the first is acknowledged and the second refused, which gives "Kp1"
    // below and leaves T, P and C unsent. This button's write has no B in its list, as it sends no
    // curves.
    f.host.setFault(Fault{FaultKind::WrongAck, 'K', 1});
    Click(f.form->BitBtn3);
    QCOMPARE(f.platform.boxTexts().last(), QStringLiteral("Device is not responding  (code K)"));
    const auto records = Records(f, "4711");
    QCOMPARE(records.size(), std::size_t{2});
    QCOMPARE(records[1].result, std::string("failed"));
    QCOMPARE(Summary(records[1].record["commands"]), std::string("Ww Sw Dw Zw Nw Kp1 Tn Pn Cn"));
    QCOMPARE(records[1].record["failure"]["kind"].get<std::string>(), std::string("wrong acknowledgement"));
  }

  // The same clicks with a good folder and a broken one: the boxes, beeps, fields and every byte
  // on the wire are the same; the reason goes to stderr.
  void unwritableFolderChangesNothing_data() {
    QTest::addColumn<bool>("fileInPlace");
    QTest::addColumn<bool>("sizeLimit");
    QTest::newRow("a file in its place") << true << false;
    QTest::newRow("disk full") << false << true;
  }
  void unwritableFolderChangesNothing() {
    QFETCH(bool, fileInPlace);
    QFETCH(bool, sizeLimit);
    // What one session showed, sent and left in the instrument; the good and the broken session
    // are compared field by field.
    struct Seen {
      QStringList boxes;
      int beeps = 0;
      QString serial, coefficient;
      QByteArray wire;
      Memory memory;
      std::string err;
      std::size_t records = 0;
    };
    // Runs the same clicks each time, on a fixture of its own. `broken` switches on only the
    // obstacle that the current row names.
    auto session = [&](bool broken) {
      SimFixture f;
      if (broken && fileInPlace) {
        std::ofstream(f.platform.recordsFolder.toStdString()) << "not a folder";
      }
      Seen seen;
      CapturedStderr err;
      {
        // The limit holds for every file of the process, the one capturing standard error
        // included, so all that is printed under it has to fit into 1000 bytes.
        FileSizeLimit limit(broken && sizeLimit);
        Click(f.form->BitBtn2);
        f.form->wklb->setText("4660");
        Click(f.form->BitBtn3);
        // Makes the third transaction fail at the info text's fourth chunk, so the comparison
        // covers a failing write as well as a read and a complete write.
        f.host.setFault(Fault{FaultKind::NoAck, 'T', 3});
        Click(f.form->BitBtn4);
        // Has to stay inside the block: records still being written after the limit was lifted
        // would succeed.
        f.form->WaitForRecords();
      }
      seen.err = err.Text();
      seen.boxes = f.platform.boxTexts();
      seen.beeps = f.platform.beeps;
      seen.serial = f.form->sno->text();
      seen.coefficient = f.form->wklb->text();
      seen.wire = f.Sent();
      seen.memory = f.host.memory();
      seen.records = Records(f, "4711").size();
      return seen;
    };
    const Seen good = session(false);
    const Seen bad = session(true);
    // A read, a write and a failed write leave a record each.
    QCOMPARE(good.records, std::size_t{3});
    QCOMPARE(bad.records, std::size_t{0});
    QCOMPARE(bad.boxes, good.boxes);
    QCOMPARE(good.boxes.size(), 2);  // the write's box, then the failure's
    QCOMPARE(bad.beeps, good.beeps);
    QCOMPARE(bad.serial, good.serial);
    QCOMPARE(bad.coefficient, good.coefficient);
    QCOMPARE(bad.wire, good.wire);
    QVERIFY(bad.memory == good.memory);
    QVERIFY2(good.err.find("service record") == std::string::npos, good.err.c_str());
    // One reason for each of the three transactions.
    std::size_t reasons = 0;
    // Searches on from one character past the last match, so each message is counted once.
    for (std::size_t at = 0;
         (at = bad.err.find("zorv9000: the service record was not written: ", at)) != std::string::npos; ++at)
      ++reasons;
    QVERIFY2(reasons == 3, bad.err.c_str());
  }
};

QTEST_MAIN(TestServiceRecordsWindow)
#include "test_service_records_window.moc"

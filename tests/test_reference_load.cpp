// The curves block from zorv5000.bin at start-up and from any reference file on demand.
#include <sys/stat.h>
#include <QtTest>

#include "tests/support/sim_fixture.h"

namespace {
// A reference file whose block is `fill` + i, with a header of `header` bytes.
QString MakeRef(const QString& path, int size, std::uint8_t fill, char header = 'H') {
  // The array starts as all header bytes, and the loop then overwrites everything from offset 384
  // on. A size of 383 or less never enters the loop, so such a file holds header bytes only, and
  // size 0 gives an empty file.
  QByteArray data(size, header);
  // The sum is cut to one byte: with fill 9 the first block byte is 9 + 384 = 393, stored as 137.
  for (int i = 384; i < size; ++i) data[i] = char(fill + i);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(data);
  return path;
}
// Builds the block a file from MakeRef should load as, so its formula has to stay in step with the
// loop there. Index 0 here is file offset 384, hence the + 384. The 7680 bytes end at offset 8064,
// so the tail of a 9000-byte file is left out of the comparison.
zorv::CurvesBlock BlockOf(std::uint8_t fill) {
  zorv::CurvesBlock b{};
  for (int i = 0; i < 7680; ++i) b[i] = std::uint8_t(fill + i + 384);
  return b;
}
}  // namespace

// Each slot builds its own fixture, so no loaded block, label or recorded box carries over from
// one test or data row to the next.
class TestReferenceLoad : public QObject {
  Q_OBJECT
 private slots:
  // The sizes sit at the edges of the layout: 384 header bytes plus 7680 block bytes make 8064,
  // the smallest file accepted. One byte less is refused, while a longer file loads without
  // complaint.
  void startUp_data() {
    QTest::addColumn<int>("size");  // -1 none, -2 a folder, -3 a FIFO
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << -1 << "Missing zorv5000.bin file";
    QTest::newRow("folder") << -2 << "Missing zorv5000.bin file";
    QTest::newRow("fifo") << -3 << "Missing zorv5000.bin file";
    QTest::newRow("empty") << 0 << "The size of zorv5000.bin is incorrect";
    QTest::newRow("383") << 383 << "The size of zorv5000.bin is incorrect";
    QTest::newRow("8063") << 8063 << "The size of zorv5000.bin is incorrect";
    QTest::newRow("8064") << 8064 << "";
    QTest::newRow("9000") << 9000 << "";
  }
  void startUp() {
    QFETCH(int, size);
    QFETCH(QString, message);
    // The file has to exist before the form does its start-up load, so it is made in the callback
    // and not after the constructor returns. Size -1 matches none of the conditions, which leaves
    // the folder without the file.
    FormFixture f(QByteArray(), true, [size](FormFixture& ff) {
      const QString path = ff.ProgramFile("zorv5000.bin");
      if (size == -2) QDir().mkdir(path);
      // A plain blocking open of a FIFO for reading waits until a writer turns up, and none does
      // here. A loader that opened it that way would hang the test instead of reporting the file
      // as missing.
      if (size == -3) mkfifo(QFile::encodeName(path).constData(), 0600);
      if (size >= 0) MakeRef(path, size, 9);
    });
    TForm1& w = *f.form;
    // An empty message marks the rows that must load: no box at all, the path in the label and the
    // block in place.
    if (message.isEmpty()) {
      QVERIFY(f.platform.boxes.isEmpty());
      QCOMPARE(w.Label10->text(), QStringLiteral("Reference file: ") + f.ProgramFile("zorv5000.bin"));
      QVERIFY(w.refData() == BlockOf(9));
    } else {
      QCOMPARE(f.platform.boxTexts(), QStringList{message});
      QCOMPARE(f.platform.boxes[0].caption, QStringLiteral("Error"));
      QCOMPARE(f.platform.boxes[0].icon, zorv::BoxIcon::Error);
      QCOMPARE(w.Label10->text(), QStringLiteral("Brak pliku referencyjnego"));
      QVERIFY(w.refData() == zorv::CurvesBlock{});  // a short file leaves it all zero
    }
  }

  // zorv5000.bin in the program's folder, the user's data folder and a system data folder:
  // the first file that opens is loaded; a broken one is reported, not skipped.
  void startUpPlaces_data() {
    QTest::addColumn<QList<int>>("sizes");  // per place: -1 no file, -2 a folder, else the size
    QTest::addColumn<int>("loaded");        // the place loaded from, or -1
    QTest::addColumn<QString>("message");
    QTest::addColumn<QList<int>>("listed");  // the places the box's details list
    QTest::newRow("user data only") << QList<int>{-1, 8064, -1} << 1 << "" << QList<int>{};
    QTest::newRow("system data only") << QList<int>{-1, -1, 9000} << 2 << "" << QList<int>{};
    // All three places hold a good file here, so only the fill of the loaded block and the path in
    // the label tell which one was taken.
    QTest::newRow("beside the program first") << QList<int>{8064, 8064, 8064} << 0 << "" << QList<int>{};
    QTest::newRow("user before system") << QList<int>{-1, 8064, 8064} << 1 << "" << QList<int>{};
    QTest::newRow("a folder is passed over") << QList<int>{-2, -2, 8064} << 2 << "" << QList<int>{};
    // The folder in the middle place counts as a place tried, so it is listed with the two that
    // hold nothing.
    QTest::newRow("nowhere") << QList<int>{-1, -2, -1} << -1 << "Missing zorv5000.bin file"
                             << QList<int>{0, 1, 2};
    // The third place has a good file, yet nothing is loaded: the 8063-byte file opens, and that
    // ends the search. The details then name that file alone.
    QTest::newRow("short file in user data")
        << QList<int>{-1, 8063, 8064} << -1 << "The size of zorv5000.bin is incorrect" << QList<int>{1};
  }
  void startUpPlaces() {
    QFETCH(QList<int>, sizes);
    QFETCH(int, loaded);
    QFETCH(QString, message);
    QFETCH(QList<int>, listed);
    // Filled inside the callback and read after it. Index i is the place number the columns
    // "loaded" and "listed" refer to, so the paths must be added in search order.
    QStringList paths;
    FormFixture f(QByteArray(), true, [&](FormFixture& ff) {
      ff.platform.dataDirs = {ff.dir.filePath("home/.local/share/zorv9000"),
                              ff.dir.filePath("usr/share/zorv9000")};
      const QStringList dirs = QStringList{ff.platform.programDir} + ff.platform.dataDirs;
      for (int i = 0; i < dirs.size(); ++i) {
        QDir().mkpath(dirs[i]);
        paths << dirs[i] + QStringLiteral("/zorv5000.bin");
        if (sizes[i] == -2) QDir().mkdir(paths[i]);
        // The fill depends on the place: 1, 11 and 21 for places 0, 1 and 2. A block loaded from
        // the wrong place therefore fails the comparison with BlockOf(10 * loaded + 1).
        if (sizes[i] >= 0) MakeRef(paths[i], sizes[i], std::uint8_t(10 * i + 1));
      }
    });
    TForm1& w = *f.form;
    if (loaded >= 0) {
      QVERIFY(f.platform.boxes.isEmpty());
      QCOMPARE(w.Label10->text(), QStringLiteral("Reference file: ") + paths[loaded]);
      QVERIFY(w.refData() == BlockOf(std::uint8_t(10 * loaded + 1)));
      return;
    }
    QCOMPARE(f.platform.boxTexts(), QStringList{message});
    QCOMPARE(f.platform.boxes[0].caption, QStringLiteral("Error"));
    QCOMPARE(f.platform.boxes[0].icon, zorv::BoxIcon::Error);
    // Checked in both directions: a listed path must appear in the details, and a path that is not
    // listed must be absent.
    for (int i = 0; i < paths.size(); ++i)
      QCOMPARE(f.platform.boxes[0].details.contains(paths[i]), listed.contains(i));
    if (listed.size() > 1) {
      // In the order they were tried, one a line.
      QVERIFY(f.platform.boxes[0].details.endsWith(paths.join(QLatin1Char('\n'))));
    }
    QCOMPARE(w.Label10->text(), QStringLiteral("Brak pliku referencyjnego"));
    QVERIFY(w.refData() == zorv::CurvesBlock{});
  }

  void startUpBoxComesBeforeTheWindowShows() {
    // Starts as true so that the test also fails if the callback never runs.
    bool visibleAtBox = true;
    FormFixture f(QByteArray(), false);
    // The callback is set after the form is built and before show(), so a box raised during
    // construction would miss it and leave the flag true.
    f.platform.onBox = [&](const RecordedBox&) {
      // A Qt widget already counts as visible while its show event is handled, before anything is
      // on screen, so the native window's exposure is asked as well. windowHandle() can still be
      // null at that point.
      visibleAtBox = f.form->isVisible() && f.form->windowHandle() && f.form->windowHandle()->isExposed();
    };
    f.form->show();
    QCOMPARE(f.platform.boxTexts(), QStringList{QStringLiteral("Missing zorv5000.bin file")});
    QVERIFY(!visibleAtBox);
  }

  void onDemand() {
    FormFixture f;
    TForm1& w = *f.form;
    // Start-up found no file and raised its box; dropping that record lets the checks below see
    // only what the button causes.
    f.platform.clear();
    const QString good = MakeRef(f.dir.filePath("a.bin"), 8064, 1);
    // A different header byte and 936 bytes past the block: neither may keep the file from
    // loading.
    const QString other = MakeRef(f.dir.filePath("b.bin"), 9000, 2, 'X');
    const QString shortFile = MakeRef(f.dir.filePath("short.bin"), 8063, 3);
    QDir(f.dir.path()).mkdir("folder.bin");

    f.platform.openAnswers = {QString()};  // cancelled
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    QCOMPARE(f.platform.dialogs.size(), 1);
    const zorv::OpenDialogSettings& first = f.platform.dialogs[0];
    QCOMPARE(first.title, QStringLiteral("Wczytaj plik referencyjny"));
    QCOMPARE(first.filter, QStringLiteral("pliki referencyjne zorv (*.bin)"));
    QCOMPARE(first.defaultSuffix, QStringLiteral("bin"));
    QCOMPARE(first.fileName, QStringLiteral("zorv5000.bin"));
    QVERIFY(f.platform.boxes.isEmpty());
    QCOMPARE(w.Label10->text(), QStringLiteral("Brak pliku referencyjnego"));

    f.platform.openAnswers = {good};
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    QVERIFY(f.platform.boxes.isEmpty());  // no read yet: no comparison, no sound
    QCOMPARE(f.platform.beeps, 0);
    QCOMPARE(w.Label10->text(), QStringLiteral("Reference file: ") + good);
    QVERIFY(w.refData() == BlockOf(1));

    // On demand, a short file, a folder and a missing file all give the same size message, unlike
    // start-up, which has a separate one for a missing file.
    for (const QString& bad : {shortFile, f.dir.filePath("folder.bin"), f.dir.filePath("gone.bin")}) {
      f.platform.clear();
      f.platform.openAnswers = {bad};
      QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
      QCOMPARE(f.platform.boxTexts(),
               QStringList{QStringLiteral("Incorrect size of reference file: ") + bad});
      QCOMPARE(f.platform.boxes[0].caption, QStringLiteral("Error"));
      QVERIFY(w.refData() == BlockOf(1));  // the earlier block stays active
      QCOMPARE(w.Label10->text(), QStringLiteral("Reference file: ") + good);
    }

    // The dialog starts from the file chosen last, loaded or not.
    f.platform.openAnswers = {QString()};
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    // The last name tried in the loop was gone.bin, which failed to load, and it is still the one
    // offered.
    QCOMPARE(f.platform.dialogs.last().fileName, f.dir.filePath("gone.bin"));

    f.platform.clear();
    f.platform.openAnswers = {other};
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    QVERIFY(w.refData() == BlockOf(2));
    QCOMPARE(w.Label10->text(), QStringLiteral("Reference file: ") + other);
  }

  void comparedAfterARead() {
    SimFixture f;
    TForm1& w = *f.form;
    // A disabled button ignores clicks, so it is enabled by hand before the read is started.
    w.BitBtn2->setEnabled(true);
    QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
    QCOMPARE(f.platform.beeps, 1);
    // A finished read is what makes the next load compare its block; in onDemand nothing had been
    // read, so a load gave neither beep nor box.
    QVERIFY(w.paramsRead());

    // The instrument's own curves again: only the beep.
    const QString same = f.dir.filePath("same.bin");
    // The file is written from the simulated instrument's own memory, so it agrees with what was
    // just read.
    zorv::sim::WriteReferenceFile(f.host.memory().curves, same.toStdString());
    f.platform.clear();
    f.platform.openAnswers = {same};
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    QVERIFY(f.platform.boxes.isEmpty());
    QCOMPARE(f.platform.beeps, 1);

    // Other curves: the box, with the new block active and named.
    const QString other = MakeRef(f.dir.filePath("other.bin"), 8064, 77);
    f.platform.clear();
    f.platform.openAnswers = {other};
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    QCOMPARE(f.platform.boxTexts(),
             QStringList{QStringLiteral(
                 "Reference data laded but wrong CRC or table of callibration is out of date")});
    QCOMPARE(f.platform.boxes[0].caption, QStringLiteral("Informacja"));
    QCOMPARE(f.platform.boxes[0].icon, zorv::BoxIcon::Information);
    QCOMPARE(f.platform.beeps, 0);
    // A mismatch only informs: the new block replaces the old one all the same.
    QVERIFY(w.refData() == BlockOf(77));
    QCOMPARE(w.Label10->text(), QStringLiteral("Reference file: ") + other);
  }

  // A checksum that cannot be computed after a load: its own message, then the default error box.
  void checksumFailureAfterLoad() {
    SimFixture f;
    TForm1& w = *f.form;
    w.BitBtn2->setEnabled(true);
    QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
    QVERIFY(w.paramsRead());
    // Column 7, row 2 gets two blanks. The expected error quotes '' and not the blanks, so the
    // cell's text is trimmed before it is converted.
    w.zakresy->SetCells(7, 2, "  ");
    const QString other = MakeRef(f.dir.filePath("other.bin"), 8064, 5);
    f.platform.clear();
    f.platform.openAnswers = {other};
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    QCOMPARE(f.platform.boxTexts(), (QStringList{QStringLiteral("Wrong range format (number expected)"),
                                                 QStringLiteral("'' is not a valid integer value")}));
    QCOMPARE(f.platform.boxes[1].caption, QStringLiteral("ZORV 9000"));
    QCOMPARE(f.platform.boxes[1].icon, zorv::BoxIcon::Error);
    QCOMPARE(f.platform.beeps, 0);
    // The load is complete before the checksum is tried, so the failure does not bring back the
    // earlier block or label.
    QVERIFY(w.refData() == BlockOf(5));
    QCOMPARE(w.Label10->text(), QStringLiteral("Reference file: ") + other);
    // The focus and the selected cell lead the user to the entry that has to be corrected.
    QCOMPARE(QApplication::focusWidget(), w.zakresy);
    QCOMPARE(w.zakresy->Col(), 7);
    QCOMPARE(w.zakresy->Row(), 2);

    // The coefficient's own message when the ranges are fine.
    w.zakresy->SetCells(7, 2, "22");
    w.wklb->setText("");
    f.platform.clear();
    f.platform.openAnswers = {other};
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    QCOMPARE(f.platform.boxTexts(),
             (QStringList{QStringLiteral("Wrong callibration coefficient (number expected)"),
                          QStringLiteral("'' is not a valid integer value")}));
    QCOMPARE(QApplication::focusWidget(), w.wklb);
  }
};

// Creates the QApplication that the widgets need and runs the slots. The moc output is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestReferenceLoad)
#include "test_reference_load.moc"

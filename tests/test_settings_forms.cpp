// zorv9000.ini in every form a service laptop may hold it, through a start and a Close of the
// window: the port shown, and afterwards the content, inode, mode, owner and file type of the
// path and of whatever it leads to, and the one line on stderr when nothing could be written.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <QtTest>

#include <cstdio>

#include "tests/support/form_fixture.h"

namespace {

enum class Shape { File, HardLinks, LinkToFile, LinkToFifo, LinkToDevice, Fifo, Folder };

struct Row {
  const char* name;
  Shape shape;
  QByteArray content;  // of the regular file, where there is one
  mode_t mode;
  bool otherOwner;  // given to another user and group first (root only)
  int shown;        // the port the window starts on
  int chosen;       // the port chosen before Close
  QByteArray after;
  bool replaced;  // a new inode at the file (written beside and renamed)
};

const QByteArray kBig = QByteArray(50 << 20, ';') + '\n';
const QByteArray kLongLine = QByteArray(2 << 20, 'x') + '\n';

const Row kRows[] = {
    {"50 MB, section at the end", Shape::File, kBig + "[PORT]\nCOM=1\n[LAST]\nkept=yes\n", 0644, false, 1, 3,
     kBig + "[PORT]\nCOM=3\n[LAST]\nkept=yes\n", true},
    {"50 MB, unchanged", Shape::File, kBig + "[PORT]\nCOM=1\n[LAST]\nkept=yes\n", 0644, false, 1, 1,
     kBig + "[PORT]\nCOM=1\n[LAST]\nkept=yes\n", false},
    {"2 MB line before [PORT]", Shape::File, kLongLine + "[PORT]\nCOM=2\n", 0600, false, 2, 0,
     kLongLine + "[PORT]\nCOM=0\n", true},
    {"2 MB line, unchanged", Shape::File, kLongLine + "[PORT]\nCOM=2\n", 0600, false, 2, 2,
     kLongLine + "[PORT]\nCOM=2\n", false},
    {"CRLF, unchanged", Shape::File, "[DEVICES]\r\nCOM1=/dev/x\r\n[PORT]\r\nCOM=1\r\n", 0644, false, 1, 1,
     "[DEVICES]\r\nCOM1=/dev/x\r\n[PORT]\r\nCOM=1\r\n", false},
    {"CRLF, changed", Shape::File, "[DEVICES]\r\nCOM1=/dev/x\r\n[PORT]\r\nCOM=1\r\n", 0644, false, 1, 2,
     "[DEVICES]\r\nCOM1=/dev/x\r\n[PORT]\r\nCOM=2\r\n", true},
    {"CRLF, no section yet", Shape::File, "[DEVICES]\r\nCOM1=/dev/x\r\n", 0644, false, 0, 0,
     "[DEVICES]\r\nCOM1=/dev/x\r\n\r\n[PORT]\r\nCOM=0\r\n", true},
    {"mode 000, other owner, unchanged", Shape::File, "[PORT]\nCOM=2\n", 0000, true, 2, 2, "[PORT]\nCOM=2\n",
     false},
    {"mode 000, other owner, changed", Shape::File, "[PORT]\nCOM=2\n", 0000, true, 2, 1, "[PORT]\nCOM=1\n",
     true},
    {"two hard links", Shape::HardLinks, "[PORT]\nCOM=0\n; both names\n", 0640, false, 0, 3,
     "[PORT]\nCOM=3\n; both names\n", false},
    {"symlink to a regular file", Shape::LinkToFile, "[PORT]\nCOM=3\n", 0640, false, 3, 1, "[PORT]\nCOM=1\n",
     true},
    {"symlink to a FIFO", Shape::LinkToFifo, {}, 0600, false, 0, 2, {}, false},
    {"symlink to a character device", Shape::LinkToDevice, {}, 0600, false, 0, 2, {}, false},
    {"FIFO in its place", Shape::Fifo, {}, 0600, false, 0, 2, {}, false},
    {"folder in its place", Shape::Folder, {}, 0700, false, 0, 2, {}, false},
};

struct Node {
  bool exists = false;
  mode_t mode = 0;  // type and permissions
  ino_t inode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  nlink_t links = 0;
  QByteArray content;
};

Node Look(const QString& path, bool follow) {
  Node n;
  struct stat s {};
  const QByteArray name = QFile::encodeName(path);
  if ((follow ? stat(name.constData(), &s) : lstat(name.constData(), &s)) != 0) return n;
  n = {true, s.st_mode, s.st_ino, s.st_uid, s.st_gid, s.st_nlink, {}};
  if (S_ISREG(s.st_mode)) {
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) n.content = f.readAll();
  }
  return n;
}

QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// What the window prints on stderr while it closes.
struct StderrCapture {
  explicit StderrCapture(const QString& file) : path(file) {
    std::fflush(stderr);
    saved = dup(2);
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    ::close(fd);
  }
  QByteArray Take() {
    std::fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QString path;
  int saved;
};

}  // namespace

class TestSettingsForms : public QObject {
  Q_OBJECT
 private slots:
  void startAndClose_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(kRows)); ++i) QTest::newRow(kRows[i].name) << i;
  }
  void startAndClose() {
    QFETCH(int, row);
    const Row& r = kRows[row];
    if (r.otherOwner && geteuid() != 0) QSKIP("only root can give a file to another user");
    QString file;  // the regular file or the other node the path leads to
    bool mknodRefused = false;
    FormFixture f(QByteArray(), true, [&](FormFixture& ff) {
      const QString folder = QFileInfo(ff.platform.settingsPath).absolutePath();
      QVERIFY(QDir().mkpath(folder));
      const QString path = ff.platform.settingsPath;
      const bool linked =
          r.shape == Shape::LinkToFile || r.shape == Shape::LinkToFifo || r.shape == Shape::LinkToDevice;
      file = linked ? ff.dir.filePath("elsewhere/node") : path;
      QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
      const QByteArray node = QFile::encodeName(file);
      switch (r.shape) {
        case Shape::File:
        case Shape::HardLinks:
        case Shape::LinkToFile: {
          QFile out(file);
          QVERIFY(out.open(QIODevice::WriteOnly));
          QCOMPARE(out.write(r.content), r.content.size());
          out.close();
          if (r.shape == Shape::HardLinks)
            QCOMPARE(link(node.constData(), QFile::encodeName(ff.dir.filePath("other-name.ini")).constData()),
                     0);
          break;
        }
        case Shape::LinkToFifo:
        case Shape::Fifo:
          QCOMPARE(mkfifo(node.constData(), r.mode), 0);
          break;
        case Shape::LinkToDevice:
          // A node of our own with the null device's numbers, never a system node.
          mknodRefused = mknod(node.constData(), S_IFCHR | r.mode, makedev(1, 3)) != 0;
          break;
        case Shape::Folder:
          QVERIFY(QDir().mkpath(file));
          break;
      }
      if (mknodRefused) return;
      QCOMPARE(chmod(node.constData(), r.mode), 0);
      if (r.otherOwner) QCOMPARE(chown(node.constData(), 4660, 4661), 0);
      if (linked) QCOMPARE(symlink(node.constData(), QFile::encodeName(path).constData()), 0);
    });
    if (mknodRefused) QSKIP("mknod not permitted here");
    const QString path = f.platform.settingsPath;
    const Node pathBefore = Look(path, false);
    const Node fileBefore = Look(file, false);
    const QStringList entriesBefore = Entries(QFileInfo(path).absolutePath());
    const QStringList nodeFolderBefore = Entries(QFileInfo(file).absolutePath());

    QCOMPARE(f.form->comport->currentIndex(), r.shown);
    f.form->comport->setCurrentIndex(r.chosen);
    f.platform.clear();  // the start-up load reports the missing reference file
    StderrCapture err(f.dir.filePath("stderr.txt"));
    f.Destroy();
    const QByteArray printed = err.Take();
    QVERIFY(f.platform.boxes.isEmpty());

    const Node pathAfter = Look(path, false);
    const Node fileAfter = Look(file, false);
    QVERIFY(pathAfter.exists);
    QCOMPARE(pathAfter.mode, pathBefore.mode);  // the same type and permissions at the path
    QCOMPARE(fileAfter.mode, fileBefore.mode);
    QCOMPARE(fileAfter.uid, fileBefore.uid);
    QCOMPARE(fileAfter.gid, fileBefore.gid);
    QCOMPARE(fileAfter.links, fileBefore.links);
    QCOMPARE(fileAfter.inode != fileBefore.inode, r.replaced);
    if (file != path) QCOMPARE(pathAfter.inode, pathBefore.inode);  // the link itself stays
    if (S_ISREG(fileBefore.mode)) {
      QCOMPARE(fileAfter.content.size(), r.after.size());
      QVERIFY(fileAfter.content == r.after);
      QVERIFY(printed.isEmpty());
      if (r.shape == Shape::HardLinks)
        QVERIFY(Look(f.dir.filePath("other-name.ini"), false).content == r.after);
      if (r.shape == Shape::File || r.shape == Shape::HardLinks)
        QCOMPARE(Entries(QFileInfo(path).absolutePath()),
                 entriesBefore);  // no temporary left beside it
    } else {
      // Not written; one line says why, naming the path.
      QCOMPARE(printed.count('\n'), 1);
      QVERIFY2(printed.startsWith("zorv9000: settings file " + QFile::encodeName(path)), printed.constData());
      QVERIFY2(printed.contains("not written"), printed.constData());
      QCOMPARE(Entries(QFileInfo(path).absolutePath()), entriesBefore);
      QCOMPARE(Entries(QFileInfo(file).absolutePath()), nodeFolderBefore);
    }

    // The next start comes up on the port stored, or on the first one where none could be.
    f.Create(true);
    QCOMPARE(f.form->comport->currentIndex(), S_ISREG(fileBefore.mode) ? r.chosen : 0);
  }
};

QTEST_MAIN(TestSettingsForms)
#include "test_settings_forms.moc"

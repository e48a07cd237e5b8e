// The core's own Windows-1250 table must read every byte as Qt's codec does, so that what the
// window showed before the core had its table it still shows now.
#include <QStringDecoder>
#include <QtTest>

#include "protocol/encodings.h"

class TestCodePageQt : public QObject {
  Q_OBJECT
 private slots:
  void everyByteAsQtReadsIt() {
    for (int b = 1; b <= 255; ++b) {
      QStringDecoder decoder("windows-1250");
      const QString qt = decoder.decode(QByteArray(1, char(b)));
      const std::uint8_t byte = static_cast<std::uint8_t>(b);
      QCOMPARE(QString::fromStdString(zorv::InfoTextFromBytes(&byte, 1)), qt);
    }
  }
};

QTEST_APPLESS_MAIN(TestCodePageQt)
#include "test_code_page_qt.moc"

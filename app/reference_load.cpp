// The curves block: from the first "zorv5000.bin" found at start-up (beside the program, then in
// the data folders), and from any reference file on demand, after which the instrument's
// checksum is compared again.
#include <QDir>

#include "app/Unit1.h"
#include "refdata/reference_file.h"

namespace {
void SetCaption(QLabel* label, const QString& text) {
  label->setText(text);
  label->adjustSize();
}
}  // namespace

void TForm1::FormShow() {
  const QStringList places = platform_.ReferencePlaces();
  for (const QString& place : places) {
    const QString path = QDir::toNativeSeparators(place);
    // A block reaches RefData only when complete; a short file leaves it all zero.
    switch (zorv::ReadReferenceFile(path.toStdString(), &RefData)) {
      case zorv::ReferenceRead::CannotOpen:
        continue;
      case zorv::ReferenceRead::TooShort:
        // The first file found is the one meant; a broken one does not fall through to the next.
        platform_.MessageBox(this, QStringLiteral("The size of zorv5000.bin is incorrect"),
                             QStringLiteral("Error"), zorv::BoxIcon::Error, zorv::BoxButtons::Ok, path);
        return;
      case zorv::ReferenceRead::Ok:
        RefFile = path;
        SetCaption(Label10, QStringLiteral("Reference file: ") + path);
        // The open dialog starts beside the active file, with its name chosen.
        OpenDialog1.fileName = path;
        return;
    }
  }
  QStringList looked;
  for (const QString& place : places) looked << QDir::toNativeSeparators(place);
  platform_.MessageBox(this, QStringLiteral("Missing zorv5000.bin file"), QStringLiteral("Error"),
                       zorv::BoxIcon::Error, zorv::BoxButtons::Ok,
                       QStringLiteral("Looked for zorv5000.bin in:\n") + looked.join(QLatin1Char('\n')));
}

void TForm1::BitBtn1Click() {
  const QString path = platform_.OpenFile(this, OpenDialog1);
  if (path.isEmpty()) return;
  OpenDialog1.fileName = path;
  if (zorv::ReadReferenceFile(path.toStdString(), &RefStaging) != zorv::ReferenceRead::Ok) {
    ShowError(QStringLiteral("Incorrect size of reference file: ") + path);
    return;
  }
  RefData = RefStaging;
  RefFile = path;
  // The label names the active block's file even when the comparison below fails.
  SetCaption(Label10, QStringLiteral("Reference file: ") + path);
  if (!ParamsRead) return;
  CompareDeviceCrc(
      QStringLiteral("Reference data laded but wrong CRC or table of callibration is out of date"));
}

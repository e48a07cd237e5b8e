// The curves block: from "zorv5000.bin" beside the program at start-up, and from any reference
// file on demand, after which the instrument's checksum is compared again.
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
  const QString path = QDir::toNativeSeparators(platform_.ProgramDir() + QStringLiteral("/zorv5000.bin"));
  // A block reaches RefData only when complete; a short file leaves it all zero.
  switch (zorv::ReadReferenceFile(path, &RefData)) {
    case zorv::ReferenceRead::CannotOpen:
      ShowError(QStringLiteral("Missing zorv5000.bin file"));
      return;
    case zorv::ReferenceRead::TooShort:
      ShowError(QStringLiteral("The size of zorv5000.bin is incorrect"));
      return;
    case zorv::ReferenceRead::Ok:
      SetCaption(Label10, QStringLiteral("Reference file: ") + path);
      return;
  }
}

void TForm1::BitBtn1Click() {
  const QString path = platform_.OpenFile(this, OpenDialog1);
  if (path.isEmpty()) return;
  OpenDialog1.fileName = path;
  if (zorv::ReadReferenceFile(path, &RefStaging) != zorv::ReferenceRead::Ok) {
    ShowError(QStringLiteral("Incorrect size of reference file: ") + path);
    return;
  }
  RefData = RefStaging;
  // The label names the active block's file even when the comparison below fails.
  SetCaption(Label10, QStringLiteral("Reference file: ") + path);
  if (!ParamsRead) return;
  if (ParameterCrc() == DeviceCrc)
    platform_.Beep();
  else
    platform_.MessageBox(
        this, QStringLiteral("Reference data laded but wrong CRC or table of callibration is out of date"),
        QStringLiteral("Informacja"), zorv::BoxIcon::Information, zorv::BoxButtons::Ok);
}

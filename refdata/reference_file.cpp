#include "refdata/reference_file.h"

#include <QFile>
#include <QFileInfo>

namespace zorv {

ReferenceRead ReadReferenceFile(const QString& path, CurvesBlock* block) {
  // A FIFO or a device would block the window in open() or read(); only plain files qualify.
  if (!QFileInfo(path).isFile()) return ReferenceRead::CannotOpen;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return ReferenceRead::CannotOpen;
  if (!file.seek(kRefHeaderBytes)) return ReferenceRead::TooShort;
  CurvesBlock staged{};
  const qint64 got = file.read(reinterpret_cast<char*>(staged.data()), staged.size());
  if (got != static_cast<qint64>(staged.size())) return ReferenceRead::TooShort;
  *block = staged;
  return ReferenceRead::Ok;
}

}  // namespace zorv

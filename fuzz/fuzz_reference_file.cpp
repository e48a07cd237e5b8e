// Reference files of any content and size: the input becomes the file (one per process, written
// anew for each input) and is read into a block that already holds other bytes. A file of at
// least 384 + 7680 bytes gives Ok and exactly its bytes 384 to 8063; a shorter one gives TooShort
// and leaves the block as it was.
#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_models.h"
#include "refdata/reference_file.h"

namespace {

constexpr std::size_t kHeader = 384;
constexpr std::size_t kBlock = 7680;

const QTemporaryDir& Folder() {
  static QTemporaryDir dir;
  return dir;
}

// Plain POSIX: the file is written the same way for every input, whatever Qt does when reading.
void WriteFile(const QByteArray& path, const std::uint8_t* data, std::size_t size) {
  const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  fuzz::Expect(fd >= 0, "reference file created", QString::fromLocal8Bit(path));
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    fuzz::Expect(n > 0, "reference file written", QString::fromLocal8Bit(path));
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Expect(Folder().isValid(), "temporary folder");
  const QString path = Folder().filePath(QStringLiteral("input.bin"));
  WriteFile(QFile::encodeName(path), data, size);

  zorv::CurvesBlock before;
  // A pattern that no run of zero bytes or of the file's own bytes at another offset repeats.
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>(i * 7 + i / 251 + 13);
  zorv::CurvesBlock block = before;

  const zorv::ReferenceRead result = zorv::ReadReferenceFile(path.toStdString(), &block);
  const QString detail = QStringLiteral("%1 bytes").arg(size);
  if (size >= kHeader + kBlock) {
    fuzz::Expect(result == zorv::ReferenceRead::Ok, "a long enough file reads Ok", detail);
    fuzz::Expect(std::memcmp(block.data(), data + kHeader, kBlock) == 0, "the block is bytes 384 to 8063",
                 detail);
  } else {
    fuzz::Expect(result == zorv::ReferenceRead::TooShort, "a short file reads TooShort", detail);
    fuzz::Expect(block == before, "a short file leaves the block untouched", detail);
  }
  return 0;
}

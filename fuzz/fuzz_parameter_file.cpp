// Parameter files and service records of any content: the text is read as `write`, `diff` and
// `restore` read a file, and written to a file (one per process) that the record reader loads
// as `history` does. Neither may crash, and every refusal is a short message of valid UTF-8
// that quotes no raw byte. A text that is taken is valid UTF-8 that the library's own parser
// takes too, and the set it gives comes back unchanged through the file `read -o` writes.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_models.h"
#include "parameter_file/parameter_file.h"
#include "records/service_record.h"

namespace {

// A message for a person: bounded, and text that any terminal shows as it is.
constexpr std::size_t kLongestMessage = 600;

bool IsCleanText(const std::string& text) {
  const QByteArray bytes = QByteArray::fromStdString(text);
  if (QString::fromUtf8(bytes).toUtf8() != bytes) return false;  // Qt's decoder as the model
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') return false;
  return true;
}

void ExpectCleanMessage(const std::string& message, const char* what) {
  fuzz::Expect(message.size() <= kLongestMessage, what, QString::number(message.size()) + " bytes");
  fuzz::Expect(IsCleanText(message), what, QString::fromUtf8(message.c_str()));
}

const QTemporaryDir& Folder() {
  static QTemporaryDir dir;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  zorv::ParameterSet set;
  std::vector<zorv::FileProblem> problems;
  if (zorv::ParameterSetFromText(text, &set, &problems)) {
    const std::string body = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
    const QByteArray bytes = QByteArray::fromStdString(body);
    fuzz::Expect(QString::fromUtf8(bytes).toUtf8() == bytes, "a taken file is UTF-8");
    fuzz::Expect(nlohmann::json::accept(body), "a taken file is JSON to the library as well");
    zorv::ParameterSet back;
    zorv::FileProblem problem;
    const std::string written = zorv::ParameterFileText(set, {});
    fuzz::Expect(zorv::ParameterSetFromText(written, &back, &problem), "the written file is taken",
                 QString::fromStdString(problem.field + ": " + problem.message));
    fuzz::Expect(zorv::Compare(set, back).empty(), "the set comes back through the written file");
  } else {
    fuzz::Expect(!problems.empty(), "a refusal names its problem");
    for (const zorv::FileProblem& p : problems) {
      ExpectCleanMessage(p.field, "the field of a problem");
      ExpectCleanMessage(p.message, "the message of a problem");
    }
  }

  fuzz::Expect(Folder().isValid(), "temporary folder");
  const std::string path = QFile::encodeName(Folder().filePath(QStringLiteral("record.json"))).toStdString();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  zorv::RecordEntry entry;
  std::string error;
  if (!zorv::LoadRecord(path, &entry, &error)) ExpectCleanMessage(error, "the record reader's refusal");
  return 0;
}

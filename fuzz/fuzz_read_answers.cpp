// "Read parameters" against whatever the instrument answers. The window's "COM 1" is a real
// pseudo-terminal; a responder thread holds its master side and answers each command byte the
// tool sends with the next slice of the input. A model of the nine read steps tells which of
// them got their answer in full: only their controls may change, and the first one that did not
// must be named in the one error message.
//
// Input: for each of the commands w s d z p k n t c, a length byte and that many answer bytes
// (echo and payload); where the input ends, the remaining answers are empty.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Unit1.h"
#include "fuzz/fuzz_models.h"
#include "protocol/encodings.h"
#include "tests/support/fake_platform.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSteps = 9;
constexpr char kLetters[] = "wsdzpkntc";
// What each step reads: the echo (for "z" the echo and the count in one read), then the payload.
constexpr std::size_t kEchoBytes[kSteps] = {1, 1, 1, 2, 1, 1, 1, 1, 1};
constexpr std::size_t kPayloadBytes[kSteps] = {2, 2, 2, 0, 128, 2, 2, 53, 2};

std::array<Bytes, kSteps> Slices(const std::uint8_t* data, std::size_t size) {
  std::array<Bytes, kSteps> slices;
  std::size_t at = 0;
  for (Bytes& slice : slices) {
    if (at >= size) break;
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    ++at;
    slice.assign(data + at, data + at + length);
    at += length;
  }
  return slices;
}

enum class Outcome { Complete, WrongEcho, Short };

struct Step {
  Outcome outcome = Outcome::Short;
  Bytes payload;  // for "z" the count byte
};

// The tool's view of the line: the answer to a command is queued behind what earlier answers
// left unread, and each step takes exactly what it asks for from the front. Ends with the first
// step that is not complete.
std::vector<Step> ModelSteps(const std::array<Bytes, kSteps>& slices) {
  std::vector<Step> steps;
  Bytes queue;
  std::size_t front = 0;
  for (std::size_t j = 0; j < kSteps; ++j) {
    queue.insert(queue.end(), slices[j].begin(), slices[j].end());
    Step step;
    if (queue.size() - front < kEchoBytes[j]) {
      steps.push_back(step);
      break;
    }
    const std::uint8_t echo = queue[front];
    if (j == 3) step.payload = {queue[front + 1]};
    front += kEchoBytes[j];
    if (echo != static_cast<std::uint8_t>(kLetters[j])) {
      step.outcome = Outcome::WrongEcho;
      steps.push_back(step);
      break;
    }
    if (queue.size() - front < kPayloadBytes[j]) {
      steps.push_back(step);
      break;
    }
    if (kPayloadBytes[j] > 0)
      step.payload.assign(queue.begin() + front, queue.begin() + front + kPayloadBytes[j]);
    front += kPayloadBytes[j];
    step.outcome = Outcome::Complete;
    steps.push_back(step);
  }
  return steps;
}

// The window's info text for received bytes: up to the first zero, one Windows-1250 character
// per byte, the five bytes the code page leaves open as their C1 control characters.
QString ModelInfoText(const Bytes& bytes) {
  QString text;
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    if (b < 0x80) {
      text += QChar(b);
      continue;
    }
    QStringDecoder decoder("windows-1250");
    const QString one = decoder.decode(QByteArray(1, static_cast<char>(b)));
    fuzz::Expect(one.size() == 1 && one[0] != QChar::ReplacementCharacter, "Windows-1250 maps every byte",
                 QString::number(b));
    text += one;
  }
  return text;
}

// A pseudo-terminal whose slave side stays open here too, so that it keeps its settings between
// reads and the master never sees the tool's close as a hang-up.
struct Line {
  bool Open() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) return false;
    path = name;
    slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return slave >= 0;
  }
  void Close() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
    master = slave = -1;
  }
  int master = -1;
  int slave = -1;
  std::string path;
};

bool ThreadSleeps(pid_t tid) {
  char file[64];
  std::snprintf(file, sizeof file, "/proc/self/task/%d/stat", static_cast<int>(tid));
  const int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char stat[512];
  const ssize_t n = read(fd, stat, sizeof stat - 1);
  close(fd);
  if (n <= 0) return false;
  stat[n] = 0;
  const char* end = std::strrchr(stat, ')');  // the thread's name may hold anything
  return end && end[1] == ' ' && end[2] == 'S';
}

// Answers each command byte from the tool with the next slice. A step the model calls short
// would cost the tool its full time-out (n + 500 ms); the line is hung up instead, which ends the
// tool's read at once with the same bytes.
class Responder {
 public:
  Responder(Line& line, int wake, const std::array<Bytes, kSteps>& slices, const std::vector<Step>& steps,
            pid_t toolThread)
      : line_(line), wake_(wake), slices_(slices), steps_(steps), toolThread_(toolThread) {
    thread_ = std::thread([this] { Run(); });
  }
  void Stop(int wakeWrite) {
    const std::uint8_t b = 1;
    fuzz::Expect(write(wakeWrite, &b, 1) == 1, "wake the responder");
    thread_.join();
    std::uint8_t drain;
    fuzz::Expect(read(wake_, &drain, 1) == 1, "responder woken");
    if (hungUp_) return;
    // Anything the tool sent without waiting for an answer.
    std::uint8_t bytes[64];
    for (;;) {
      pollfd p{line_.master, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
      const ssize_t n = read(line_.master, bytes, sizeof bytes);
      if (n <= 0) break;
      received_.insert(received_.end(), bytes, bytes + n);
    }
  }
  const Bytes& received() const { return received_; }
  bool hungUp() const { return hungUp_; }

 private:
  void Run() {
    std::size_t next = 0;
    for (;;) {
      pollfd fds[2] = {{line_.master, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) return;
      std::uint8_t bytes[64];
      const ssize_t n = read(line_.master, bytes, sizeof bytes);
      if (n <= 0) continue;
      for (ssize_t i = 0; i < n; ++i) {
        received_.push_back(bytes[i]);
        if (next >= kSteps) continue;
        const Bytes& answer = slices_[next];
        std::size_t done = 0;
        while (done < answer.size()) {
          const ssize_t w = write(line_.master, answer.data() + done, answer.size() - done);
          if (w <= 0 && errno != EINTR) break;
          if (w > 0) done += static_cast<std::size_t>(w);
        }
        if (next < steps_.size() && steps_[next].outcome == Outcome::Short) {
          HangUpWhenTaken();
          return;
        }
        ++next;
      }
    }
  }

  // A hang-up throws away what the tool has not read yet: wait until the queue is empty and the
  // tool sleeps in its read again, twice in a row, so that it has taken every byte sent.
  void HangUpWhenTaken() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    int quiet = 0;
    while (quiet < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      int queued = 0;
      const bool empty = ioctl(line_.slave, FIONREAD, &queued) == 0 && queued == 0;
      quiet = empty && ThreadSleeps(toolThread_) ? quiet + 1 : 0;
    }
    close(line_.master);
    line_.master = -1;
    hungUp_ = true;
  }

  Line& line_;
  const int wake_;
  const std::array<Bytes, kSteps>& slices_;
  const std::vector<Step>& steps_;
  const pid_t toolThread_;
  Bytes received_;
  bool hungUp_ = false;
  std::thread thread_;
};

struct Harness {
  std::unique_ptr<QApplication> app;
  QTemporaryDir dir;
  FakePlatform platform;
  Line line;
  std::string settingsFor;  // the device the settings file names
  int wake[2] = {-1, -1};
  std::unique_ptr<TForm1> form;
};

Harness* harness = nullptr;

void WriteSettings(Harness& h) {
  if (h.settingsFor == h.line.path) return;
  QFile f(h.platform.settingsPath);
  fuzz::Expect(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "settings file");
  f.write("[DEVICES]\nCOM1=" + QByteArray::fromStdString(h.line.path) + "\n[PORT]\nCOM=0\n");
  h.settingsFor = h.line.path;
}

// Values that no read can produce, in every control a read writes.
void Prime(TForm1& w) {
  w.datwytw->setText(QStringLiteral("1.1.1"));
  w.datserw->setText(QStringLiteral("2.2.2"));
  w.datchar->setText(QStringLiteral("3.3.3"));
  w.ilzakres->setValue(99);
  for (int c = 1; c <= 16; ++c)
    for (int r = 1; r <= 8; ++r) w.zakresy->SetCells(c, r, QStringLiteral("7"));
  w.wklb->setText(QStringLiteral("5"));
  w.sno->setText(QStringLiteral("6"));
  w.txt->setText(QStringLiteral("before"));
}

QString DateFieldText(const Step* step, const QString& sentinel, const QDate& today) {
  if (!step) return sentinel;
  const fuzz::CodeDate date =
      fuzz::ModelDateOfCode(static_cast<std::uint16_t>(step->payload[0] | step->payload[1] << 8));
  return date.valid ? fuzz::DateText(date.year, date.month, date.day)
                    : fuzz::DateText(today.year(), today.month(), today.day());
}

void CheckWindow(Harness& h, const std::vector<Step>& steps, const Bytes& sent, std::uint16_t crcBefore) {
  TForm1& w = *h.form;
  std::size_t complete = 0;
  while (complete < steps.size() && steps[complete].outcome == Outcome::Complete) ++complete;
  // The step's answer if it was complete, else nothing.
  auto done = [&](std::size_t j) { return j < complete ? &steps[j] : nullptr; };

  const QByteArray letters(kLetters, static_cast<qsizetype>(std::min(complete + 1, kSteps)));
  fuzz::Expect(
      QByteArray(reinterpret_cast<const char*>(sent.data()), static_cast<qsizetype>(sent.size())) == letters,
      "the tool sends the commands up to the first that fails, and nothing else",
      QString::fromLatin1(reinterpret_cast<const char*>(sent.data()), static_cast<qsizetype>(sent.size())));
  fuzz::Expect(w.comHandle() == zorv::kNoPort, "the port is closed after the read");

  const QDate today = h.platform.today;
  fuzz::Expect(w.datwytw->text() == DateFieldText(done(0), "1.1.1", today), "datwytw", w.datwytw->text());
  fuzz::Expect(w.datserw->text() == DateFieldText(done(1), "2.2.2", today), "datserw", w.datserw->text());
  fuzz::Expect(w.datchar->text() == DateFieldText(done(2), "3.3.3", today), "datchar", w.datchar->text());
  const int count = done(3) ? std::clamp(done(3)->payload[0] - 1, 1, 127) : 99;
  fuzz::Expect(w.ilzakres->value() == count, "ilzakres", QString::number(w.ilzakres->value()));
  for (int i = 0; i < 128; ++i) {
    const QString expected = done(4) ? QString::number(done(4)->payload[static_cast<std::size_t>(i)]) : "7";
    fuzz::Expect(w.zakresy->Cells(i % 16 + 1, i / 16 + 1) == expected, "range cell", QString::number(i));
  }
  const Step* k = done(5);
  fuzz::Expect(w.wklb->text() == (k ? QString::number(k->payload[0] + 256 * k->payload[1]) : "5"), "wklb",
               w.wklb->text());
  const Step* n = done(6);
  fuzz::Expect(w.sno->text() == (n ? QString::number(256 * n->payload[0] + n->payload[1]) : "6"), "sno",
               w.sno->text());
  const Step* t = done(7);
  fuzz::Expect(w.txt->text() == (t ? ModelInfoText(t->payload) : "before"), "txt", w.txt->text());
  if (t) {
    // Read and written back unchanged, the text goes out as the bytes that came in.
    zorv::InfoTextField field{};
    std::copy(t->payload.begin(), std::find(t->payload.begin(), t->payload.end(), 0), field.begin());
    fuzz::Expect(zorv::InfoTextToField(w.txt->text().toStdString()) == field,
                 "txt goes back out as it came in", w.txt->text());
  }
  const Step* c = done(8);
  const std::uint16_t crc = c ? static_cast<std::uint16_t>(256 * c->payload[0] + c->payload[1]) : crcBefore;
  fuzz::Expect(w.deviceCrc() == crc, "DeviceCrc", QString::number(w.deviceCrc()));
  fuzz::Expect(w.paramsRead() == (complete == kSteps), "ParamsRead");

  const QList<RecordedBox>& boxes = h.platform.boxes;
  if (complete < kSteps) {
    fuzz::Expect(boxes.size() == 1, "one message for a failed read", h.platform.boxTexts().join(" | "));
    fuzz::Expect(
        boxes[0].text == QStringLiteral("Device is not responding (code %1)").arg(kLetters[complete]),
        "the failing command is named", boxes[0].text);
    fuzz::Expect(boxes[0].caption == "Error" && boxes[0].icon == zorv::BoxIcon::Error, "an error box",
                 boxes[0].caption);
    fuzz::Expect(h.platform.beeps == 0, "no beep after a failed read");
    return;
  }
  // The checksum over the active curves and what was just read.
  Bytes image(w.refData().begin(), w.refData().end());
  image.insert(image.end(), done(4)->payload.begin(), done(4)->payload.end());
  image.push_back(static_cast<std::uint8_t>(count + 1));
  image.push_back(k->payload[0]);
  image.push_back(k->payload[1]);
  if (fuzz::ModelCrc16(image.data(), image.size()) == crc) {
    fuzz::Expect(boxes.isEmpty() && h.platform.beeps == 1, "a matching checksum only beeps",
                 h.platform.boxTexts().join(" | "));
  } else {
    fuzz::Expect(boxes.size() == 1 && h.platform.beeps == 0, "a differing checksum shows one box",
                 h.platform.boxTexts().join(" | "));
    fuzz::Expect(
        boxes[0].text == "Data read from device but wrong CRC or table of callibration is out of date" &&
            boxes[0].caption == "Informacja" && boxes[0].icon == zorv::BoxIcon::Information,
        "the checksum box", boxes[0].text);
  }
}

void Shutdown() {
  if (!harness) return;
  harness->form.reset();
  harness->line.Close();
  close(harness->wake[0]);
  close(harness->wake[1]);
  std::unique_ptr<QApplication> app = std::move(harness->app);
  delete harness;
  harness = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fuzz_read_answers";
  static char* argv[] = {name, nullptr};
  harness = new Harness;
  Harness& h = *harness;
  h.app = std::make_unique<QApplication>(argc, argv);
  fuzz::Expect(h.dir.isValid(), "temporary folder");
  h.platform.settingsPath = h.dir.filePath("zorv9000.ini");
  h.platform.programDir = h.dir.filePath("bin");  // no zorv5000.bin: the curves stay all zero
  fuzz::Expect(pipe2(h.wake, O_CLOEXEC) == 0, "wake pipe");
  fuzz::Expect(h.line.Open(), "pseudo-terminal");
  WriteSettings(h);
  h.form = std::make_unique<TForm1>(h.platform);
  std::atexit(Shutdown);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Harness& h = *harness;
  if (h.line.master < 0) {
    h.line.Close();
    fuzz::Expect(h.line.Open(), "pseudo-terminal");
  }
  WriteSettings(h);
  TForm1& w = *h.form;
  Prime(w);
  h.platform.clear();
  const std::uint16_t crcBefore = w.deviceCrc();

  const std::array<Bytes, kSteps> slices = Slices(data, size);
  const std::vector<Step> steps = ModelSteps(slices);
  Responder responder(h.line, h.wake[0], slices, steps, static_cast<pid_t>(syscall(SYS_gettid)));
  w.BitBtn2->setEnabled(true);
  w.BitBtn2->click();
  responder.Stop(h.wake[1]);

  CheckWindow(h, steps, responder.received(), crcBefore);
  if (responder.hungUp()) {
    h.line.Close();
  } else {
    tcflush(h.line.slave, TCIFLUSH);  // what the last answer left unread
  }
  return 0;
}

#pragma once
// Shared by the fault, hang-up, soak and timing tests: instrument contents and window values that
// differ everywhere, the bytes of a complete write, progress units, sampled fault positions, and a
// fixture whose instrument can be unplugged and plugged in again under the same name.
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "protocol/commands.h"
#include "protocol/date_code.h"
#include "protocol/encodings.h"
#include "protocol/int_conversion.h"
#include "tests/support/sim_fixture.h"

namespace faults {

using zorv::sim::Memory;

const QColor kGreen(0, 128, 0);

inline const QByteArray kReadOrder = QByteArrayLiteral("wsdzpkntc");

// An instrument whose every value differs from the window's start values and from Prime's.
inline Memory Distinct() {
  Memory m = zorv::sim::FactoryMemory();
  m.dateCodes = {1072, 30513, 11035};  // 2002.07.01, 2023.11.30, 2005.03.11
  m.rangeCountByte = 41;               // 40 ranges
  for (int i = 0; i < 128; ++i) m.ranges[i] = static_cast<std::uint8_t>(255 - i);
  m.coefficient = 1000;
  m.serialNo = 258;
  m.infoText = zorv::InfoTextToField("Kalibracja łóą");
  m.crc = 0x2AEB;  // worked out apart from the tool's and the instrument's CRC code
  return m;
}

// Sentinels in every control that a read writes.
inline void Prime(TForm1& w) {
  w.datwytw->setText("1.1.1");
  w.datserw->setText("2.2.2");
  w.datchar->setText("3.3.3");
  w.ilzakres->setValue(99);
  for (int n = 0; n < 128; ++n) w.zakresy->SetCells(n % 16 + 1, n / 16 + 1, "7");
  w.wklb->setText("5");
  w.sno->setText("6");
  w.txt->setText("before");
}

// Per read step: its letter when the control holds what Distinct() sends, '-' when it still holds
// its sentinel (or DeviceCrc its old value), '?' for anything else.
inline QString ReadState(const TForm1& w, std::uint16_t crcBefore) {
  const Memory m = Distinct();
  auto mark = [](char letter, bool read, bool untouched) { return read ? letter : untouched ? '-' : '?'; };
  bool rangesRead = true, rangesUntouched = true;
  for (int n = 0; n < 128; ++n) {
    const QString cell = w.zakresy->Cells(n % 16 + 1, n / 16 + 1);
    rangesRead = rangesRead && cell == QString::number(m.ranges[n]);
    rangesUntouched = rangesUntouched && cell == QLatin1String("7");
  }
  QString s;
  s += mark('w', w.datwytw->text() == "2002.07.01", w.datwytw->text() == "1.1.1");
  s += mark('s', w.datserw->text() == "2023.11.30", w.datserw->text() == "2.2.2");
  s += mark('d', w.datchar->text() == "2005.03.11", w.datchar->text() == "3.3.3");
  s += mark('z', w.ilzakres->value() == 40, w.ilzakres->value() == 99);
  s += mark('p', rangesRead, rangesUntouched);
  s += mark('k', w.wklb->text() == "1000", w.wklb->text() == "5");
  s += mark('n', w.sno->text() == "258", w.sno->text() == "6");
  s += mark('t', w.txt->text() == QString::fromUtf8("Kalibracja łóą"), w.txt->text() == "before");
  s += mark('c', w.deviceCrc() == m.crc, w.deviceCrc() == crcBefore);
  return s;
}

// The window shows FactoryMemory(), as its texts are written by hand.
inline void ShowsFactoryMemory(const TForm1& w) {
  QCOMPARE(w.datwytw->text(), QStringLiteral("2024.03.05"));
  QCOMPARE(w.datserw->text(), QStringLiteral("2024.06.12"));
  QCOMPARE(w.datchar->text(), QStringLiteral("2024.01.20"));
  QCOMPARE(w.ilzakres->value(), 127);
  for (int n = 0; n < 128; ++n) QCOMPARE(w.zakresy->Cells(n % 16 + 1, n / 16 + 1), QString::number(n));
  QCOMPARE(w.wklb->text(), QStringLiteral("1234"));
  QCOMPARE(w.sno->text(), QStringLiteral("4711"));
  QCOMPARE(w.txt->text(), QStringLiteral("ZORV 9000 virtual instrument"));
  QCOMPARE(w.deviceCrc(), std::uint16_t{0xE7ED});  // worked out apart from both CRCs
}

// Window values that differ from the factory memory in every field.
inline void Edit(TForm1& w) {
  w.datwytw->setText("2002.07.01");
  w.datserw->setText("2015.12.31");
  w.datchar->setText("2049.12.31");
  w.ilzakres->setValue(33);
  for (int n = 0; n < 128; ++n) w.zakresy->SetCells(n % 16 + 1, n / 16 + 1, QString::number((n * 3) % 256));
  w.wklb->setText("258");  // 0x0102
  w.sno->setText("4660");  // 0x1234
  w.txt->setText(QString::fromUtf8("Serwis łódź"));
}

// The checksum of Edit()'s values over FactoryMemory()'s curves, worked out apart from the tool's
// and the instrument's CRC code (a bit-by-bit CRC-16/X-25 over the 7811-byte image).
constexpr std::uint16_t kEditedCrc = 0x36E3;

// What a complete write of Edit()'s values stores, with the window's curves (the factory's, whose
// checksum is kEditedCrc).
inline Memory Edited(const zorv::CurvesBlock& curves) {
  Memory m;
  m.dateCodes = {1072, 31325, 31929};
  m.rangeCountByte = 34;
  for (int n = 0; n < 128; ++n) m.ranges[n] = static_cast<std::uint8_t>((n * 3) % 256);
  m.coefficient = 258;
  m.serialNo = 0x1234;
  m.infoText = zorv::InfoTextToField("Serwis łódź");
  m.curves = curves;
  m.crc = kEditedCrc;
  return m;
}

// Curves unlike the factory's, so that a stored "B" shows.
inline Memory OtherCurves(Memory m = zorv::sim::FactoryMemory()) {
  for (std::size_t i = 0; i < m.curves.size(); ++i) m.curves[i] = static_cast<std::uint8_t>(i * 13 + 5);
  m.crc = zorv::sim::MemoryCrc(m);
  return m;
}

// What the window stands for, turned into the instrument's memory by the tool's own conversions;
// the checksum is the instrument's sum. Good for agreement over many cycles, not as an expectation
// of what one write stores: that is written out as literals (Edited).
inline Memory WindowMemory(const TForm1& w) {
  Memory m;
  QLineEdit* dates[] = {w.datwytw, w.datserw, w.datchar};
  for (int i = 0; i < 3; ++i) {
    zorv::DateParts parts;
    if (zorv::ParseDateText(dates[i]->text().toStdString(), &parts))
      m.dateCodes[i] = zorv::DateCodeFromParts(parts);
  }
  m.rangeCountByte = static_cast<std::uint8_t>(w.ilzakres->value() + 1);
  for (int n = 0; n < 128; ++n) {
    std::int32_t v = -1;
    zorv::TryStrToInt(w.zakresy->Cells(n % 16 + 1, n / 16 + 1).remove(QLatin1Char(' ')).toStdString(), &v);
    m.ranges[n] = static_cast<std::uint8_t>(v);
  }
  std::int32_t v = -1;
  zorv::TryStrToInt(w.wklb->text().toStdString(), &v);
  m.coefficient = static_cast<std::uint16_t>(v);
  zorv::TryStrToInt(w.sno->text().toStdString(), &v);
  m.serialNo = static_cast<std::uint16_t>(v);
  m.infoText = zorv::InfoTextToField(w.txt->text().toStdString());
  m.curves = w.refData();
  m.crc = zorv::sim::MemoryCrc(m);
  return m;
}

// The write commands in the order they go out, with their payload lengths.
inline std::vector<std::pair<char, int>> WriteOrder(bool withCurves) {
  std::vector<std::pair<char, int>> order = {{'W', 2}, {'S', 2},  {'D', 2},   {'Z', 1},    {'N', 2},
                                             {'K', 2}, {'T', 53}, {'P', 128}, {'B', 7680}, {'C', 2}};
  if (!withCurves) order.erase(order.begin() + 8);
  return order;
}

inline int ChunkBytes(char letter) { return letter == 'B' ? int(zorv::kCurvesChunk) : 1; }
inline int UnitsPerChunk(char letter) { return letter == 'B' ? 8 : 1; }

// Offset on the line of command `letter` in a complete write.
inline int OffsetOfCommand(char letter, bool withCurves) {
  int offset = 0;
  for (const auto& [l, n] : WriteOrder(withCurves)) {
    if (l == letter) return offset;
    offset += 1 + n;
  }
  return -1;
}

// Progress units acknowledged before command `letter` starts.
inline int UnitsBefore(char letter, bool withCurves) {
  int units = 0;
  for (const auto& [l, n] : WriteOrder(withCurves)) {
    if (l == letter) return units;
    units += n / ChunkBytes(l) * UnitsPerChunk(l);
  }
  return -1;
}

// Every byte of a complete write of `m`: letter, then payload, command by command. The byte
// orders are written out here, not taken from the tool's encoders.
inline QByteArray WriteStream(const Memory& m, bool withCurves) {
  QByteArray s;
  auto bytes = [&s](const auto& b) {
    for (std::uint8_t x : b) s += static_cast<char>(x);
  };
  auto lowFirst = [&s](std::uint16_t v) {
    s += static_cast<char>(v % 256);
    s += static_cast<char>(v / 256);
  };
  auto highFirst = [&s](std::uint16_t v) {
    s += static_cast<char>(v / 256);
    s += static_cast<char>(v % 256);
  };
  const char dateLetters[] = {'W', 'S', 'D'};
  for (int i = 0; i < 3; ++i) {
    s += dateLetters[i];
    lowFirst(m.dateCodes[i]);
  }
  s += 'Z';
  s += static_cast<char>(m.rangeCountByte);
  s += 'N';
  highFirst(m.serialNo);
  s += 'K';
  lowFirst(m.coefficient);
  s += 'T';
  bytes(m.infoText);
  s += 'P';
  bytes(m.ranges);
  if (withCurves) {
    s += 'B';
    bytes(m.curves);
  }
  s += 'C';
  highFirst(m.crc);
  return s;
}

// Per write command: its letter when the instrument holds `written`'s value, '-' when it still
// holds `before`'s, '?' otherwise.
inline QString StoredState(const Memory& stored, const Memory& written, const Memory& before,
                           bool withCurves) {
  QString s;
  for (const auto& [letter, n] : WriteOrder(withCurves)) {
    auto field = [letter = letter](const Memory& m) {
      switch (letter) {
        case 'W':
          return QByteArray::number(m.dateCodes[0]);
        case 'S':
          return QByteArray::number(m.dateCodes[1]);
        case 'D':
          return QByteArray::number(m.dateCodes[2]);
        case 'Z':
          return QByteArray::number(m.rangeCountByte);
        case 'N':
          return QByteArray::number(m.serialNo);
        case 'K':
          return QByteArray::number(m.coefficient);
        case 'T':
          return QByteArray(reinterpret_cast<const char*>(m.infoText.data()), int(m.infoText.size()));
        case 'P':
          return QByteArray(reinterpret_cast<const char*>(m.ranges.data()), int(m.ranges.size()));
        case 'B':
          return QByteArray(reinterpret_cast<const char*>(m.curves.data()), int(m.curves.size()));
        default:
          return QByteArray::number(m.crc);
      }
    };
    s += field(stored) == field(written)  ? QChar(letter)
         : field(stored) == field(before) ? QChar('-')
                                          : QChar('?');
  }
  return s;
}

// Positions 0, 1, the middle and the last, then `randoms` more drawn from a fixed seed; sorted,
// each once. The raw generator output is used, as the standard distributions differ by library.
inline std::vector<int> Sampled(int count, int randoms, std::uint32_t seed) {
  std::vector<int> picks = {0, 1, count / 2, count - 1};
  std::mt19937 generator(seed);
  for (int i = 0; i < randoms; ++i) picks.push_back(static_cast<int>(generator() % std::uint32_t(count)));
  picks.erase(std::remove_if(picks.begin(), picks.end(), [count](int p) { return p < 0 || p >= count; }),
              picks.end());
  std::sort(picks.begin(), picks.end());
  picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
  return picks;
}

// Every position for the short payloads, a sample for the long ones.
inline std::vector<int> Positions(int count, int randoms, std::uint32_t seed) {
  if (count <= 2) {
    std::vector<int> all(count);
    for (int i = 0; i < count; ++i) all[i] = i;
    return all;
  }
  return Sampled(count, randoms, seed);
}

struct LinkDir {
  QTemporaryDir linkDir;
  zorv::sim::HostOptions Options() const {
    zorv::sim::HostOptions options;
    options.linkPath = QDir(linkDir.path()).filePath("ttyZORV").toStdString();
    return options;
  }
};

// "COM 1" names a link in the fixture's own folder, which Replug points at the new device.
struct LinkedSimFixture : LinkDir, SimFixture {
  explicit LinkedSimFixture(const Memory& memory = zorv::sim::FactoryMemory(),
                            RefFile ref = RefFile::Matching)
      : LinkDir(), SimFixture(memory, ref, Options()) {}
};

}  // namespace faults

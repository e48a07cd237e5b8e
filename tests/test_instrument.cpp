#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

#include "sim/instrument.h"

using namespace zorv;
using namespace zorv::sim;

using Bytes = std::vector<std::uint8_t>;
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(zorv::sim::FaultKind)
Q_DECLARE_METATYPE(zorv::sim::Memory)

namespace {

// Values whose two bytes differ, so that a swapped byte order shows.
Memory Sample() {
  Memory m = FactoryMemory();
  m.dateCodes = {0x1234, 0x2345, 0x3456};
  m.rangeCountByte = 43;
  for (std::size_t i = 0; i < kRangeEntries; ++i) m.ranges[i] = static_cast<std::uint8_t>(255 - i);
  m.coefficient = 0xABCD;
  m.serialNo = 0x4711;
  m.infoText.fill('i');
  m.crc = 0x9876;
  return m;
}

Bytes Feed(Instrument& instrument, const Bytes& bytes, bool* hangUp = nullptr) {
  Bytes answer;
  for (std::uint8_t b : bytes) {
    const Reaction r = instrument.Receive(b);
    answer.insert(answer.end(), r.answer.begin(), r.answer.end());
    if (hangUp && r.hangUp) *hangUp = true;
  }
  return answer;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Filled(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

Bytes Counting(std::size_t n, std::uint8_t first) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

}  // namespace

class TestInstrument : public QObject {
  Q_OBJECT

 private slots:
  void readAnswers_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<Bytes>("payload");
    const Memory m = Sample();
    QTest::newRow("w low first") << int('w') << Bytes{0x34, 0x12};
    QTest::newRow("s low first") << int('s') << Bytes{0x45, 0x23};
    QTest::newRow("d low first") << int('d') << Bytes{0x56, 0x34};
    QTest::newRow("z count byte") << int('z') << Bytes{43};
    QTest::newRow("p entry 0 first") << int('p') << Bytes(m.ranges.begin(), m.ranges.end());
    QTest::newRow("k low first") << int('k') << Bytes{0xCD, 0xAB};
    QTest::newRow("n high first") << int('n') << Bytes{0x47, 0x11};
    QTest::newRow("t 53 bytes") << int('t') << Filled(kInfoTextBytes, 'i');
    QTest::newRow("c high first") << int('c') << Bytes{0x98, 0x76};
  }
  void readAnswers() {
    QFETCH(int, command);
    QFETCH(Bytes, payload);
    Instrument instrument(Sample());
    const Bytes expected = Cat({{static_cast<std::uint8_t>(command)}, payload});
    QCOMPARE(Feed(instrument, {static_cast<std::uint8_t>(command)}), expected);
    // Answered the same again: a read leaves nothing behind.
    QCOMPARE(Feed(instrument, {static_cast<std::uint8_t>(command)}), expected);
  }

  void linkBytes() {
    Instrument instrument;
    QCOMPARE(Feed(instrument, {kProbe}), Bytes{kAck});
    QCOMPARE(Feed(instrument, {kDisconnect}), Bytes{kAck});
    instrument.setProbeAnswer({0x03, 0xFF});
    QCOMPARE(Feed(instrument, {kProbe}), (Bytes{0x03, 0xFF}));
  }

  void unknownBytesIgnored() {
    Instrument instrument;
    QCOMPARE(Feed(instrument, {0x00, 0x01, 'x', 'A', 'q', 0xFF, 0x7F}), Bytes{});
    QCOMPARE(instrument.memory(), FactoryMemory());
    QCOMPARE(Feed(instrument, {kProbe}), Bytes{kAck});
  }

  void writeStoredWhenComplete_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<Bytes>("payload");
    QTest::addColumn<Memory>("expected");
    Memory m = FactoryMemory();
    auto row = [&](const char* name, char command, const Bytes& payload, Memory expected) {
      QTest::newRow(name) << int(command) << payload << expected;
    };
    Memory e = m;
    e.dateCodes[0] = 0x1234;
    row("W low first", 'W', {0x34, 0x12}, e);
    e = m;
    e.dateCodes[1] = 0x1234;
    row("S low first", 'S', {0x34, 0x12}, e);
    e = m;
    e.dateCodes[2] = 0x1234;
    row("D low first", 'D', {0x34, 0x12}, e);
    e = m;
    e.rangeCountByte = 0;
    row("Z byte as is", 'Z', {0x00}, e);
    e = m;
    for (std::size_t i = 0; i < kRangeEntries; ++i) e.ranges[i] = static_cast<std::uint8_t>(100 + i);
    row("P entry 0 first", 'P', Counting(kRangeEntries, 100), e);
    e = m;
    e.coefficient = 0x1234;
    row("K low first", 'K', {0x34, 0x12}, e);
    e = m;
    e.serialNo = 0x1234;
    row("N high first", 'N', {0x12, 0x34}, e);
    e = m;
    for (std::size_t i = 0; i < kInfoTextBytes; ++i) e.infoText[i] = static_cast<std::uint8_t>(0xA0 + i);
    row("T 53 bytes", 'T', Counting(kInfoTextBytes, 0xA0), e);
    e = m;
    e.crc = 0x1234;
    row("C high first", 'C', {0x12, 0x34}, e);
  }
  void writeStoredWhenComplete() {
    QFETCH(int, command);
    QFETCH(Bytes, payload);
    QFETCH(Memory, expected);
    Instrument instrument;
    QCOMPARE(Feed(instrument, {static_cast<std::uint8_t>(command)}), Bytes{});
    for (std::size_t i = 0; i < payload.size(); ++i) {
      QCOMPARE(instrument.memory(), FactoryMemory());
      const Reaction r = instrument.Receive(payload[i]);
      QCOMPARE(r.answer, Bytes{kAck});
      QCOMPARE(r.stored, i + 1 == payload.size());
    }
    QCOMPARE(instrument.memory(), expected);
    // Back in command state: the next byte is a command again, not payload.
    QCOMPARE(Feed(instrument, {kProbe}), Bytes{kAck});
  }

  void curvesAcknowledgedPerChunk() {
    Instrument instrument;
    QVERIFY(instrument.Receive(kWriteCurves).answer.empty());
    CurvesBlock block;
    for (std::size_t i = 0; i < kCurvesBytes; ++i) block[i] = static_cast<std::uint8_t>(i * 13 + 7);
    const CurvesBlock before = instrument.memory().curves;
    int acks = 0;
    for (std::size_t i = 0; i < kCurvesBytes; ++i) {
      const Reaction r = instrument.Receive(block[i]);
      const bool chunkEnd = (i + 1) % kCurvesChunk == 0;
      QCOMPARE(r.answer, chunkEnd ? Bytes{kAck} : Bytes{});
      acks += chunkEnd;
      if (i + 1 < kCurvesBytes) QVERIFY(instrument.memory().curves == before);
    }
    QCOMPARE(acks, 240);
    QVERIFY(instrument.memory().curves == block);
    QCOMPARE(instrument.memory().crc, FactoryMemory().crc);  // only "C" changes the checksum
  }

  void faults_data() {
    QTest::addColumn<FaultKind>("kind");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("position");
    QTest::addColumn<Bytes>("input");
    QTest::addColumn<Bytes>("answer");
    QTest::addColumn<bool>("hangUp");
    QTest::addColumn<bool>("stored");
    const Memory m = FactoryMemory();
    const Bytes ranges(m.ranges.begin(), m.ranges.end());
    const Bytes serialWrite{'N', 0x12, 0x34};
    const Bytes curvesWrite = Cat({{'B'}, Filled(kCurvesBytes, 0x55)});
    auto row = [](const char* name, FaultKind kind, int command, int position, const Bytes& input,
                  const Bytes& answer, bool hangUp, bool stored) {
      QTest::newRow(name) << kind << command << position << input << answer << hangUp << stored;
    };
    row("silent probe", FaultKind::Silent, 0, 0, {kProbe}, {}, false, false);
    row("silent read", FaultKind::Silent, 0, 0, {'w'}, {}, false, false);
    row("silent write", FaultKind::Silent, 0, 0, serialWrite, {}, false, false);
    row("silent on one command", FaultKind::Silent, 'k', 0, {'k', 'n'}, {'n', 0x12, 0x67}, false, false);
    row("wrong echo", FaultKind::WrongEcho, 'n', 0, {'n'}, {'N', 0x12, 0x67}, false, false);
    row("wrong echo other command", FaultKind::WrongEcho, 'n', 0, {'k'}, {'k', 0xD2, 0x04}, false, false);
    row("short payload", FaultKind::ShortPayload, 'p', 10, {'p'},
        Cat({{'p'}, Bytes(ranges.begin(), ranges.begin() + 10)}), false, false);
    row("short payload none", FaultKind::ShortPayload, 'k', 0, {'k'}, {'k'}, false, false);
    row("no ack byte 1", FaultKind::NoAck, 'N', 1, serialWrite, {kAck}, false, false);
    row("no ack byte 0 then command", FaultKind::NoAck, 'N', 0, Cat({serialWrite, {kProbe}}), {kAck}, false,
        false);
    row("no ack probe", FaultKind::NoAck, kProbe, 0, {kProbe, 'z'}, {'z', 128}, false, false);
    row("no ack disconnect", FaultKind::NoAck, kDisconnect, 0, {kDisconnect, kProbe}, {kAck}, false, false);
    row("no ack other command", FaultKind::NoAck, 'T', 4, serialWrite, {kAck, kAck}, false, true);
    row("wrong ack", FaultKind::WrongAck, 'N', 1, serialWrite, {kAck, 0x02}, false, false);
    row("wrong ack chunk 0", FaultKind::WrongAck, 'B', 0, curvesWrite, {0x02}, false, false);
    row("wrong ack last chunk", FaultKind::WrongAck, 'B', 239, curvesWrite, Cat({Filled(239, kAck), {0x02}}),
        false, false);
    row("wrong ack probe", FaultKind::WrongAck, kProbe, 0, {kProbe}, {0x02}, false, false);
    row("hang-up on write byte", FaultKind::HangUp, 'N', 1, serialWrite, {kAck}, true, false);
    row("hang-up on read", FaultKind::HangUp, 'n', 5, {'n'}, {}, true, false);
    row("hang-up on probe", FaultKind::HangUp, kProbe, 0, {kProbe}, {}, true, false);
  }
  void faults() {
    QFETCH(FaultKind, kind);
    QFETCH(int, command);
    QFETCH(int, position);
    QFETCH(Bytes, input);
    QFETCH(Bytes, answer);
    QFETCH(bool, hangUp);
    QFETCH(bool, stored);
    Instrument instrument;
    instrument.setFault({kind, static_cast<std::uint8_t>(command), static_cast<std::size_t>(position)});
    bool hungUp = false;
    QCOMPARE(Feed(instrument, input, &hungUp), answer);
    QCOMPARE(hungUp, hangUp);
    QCOMPARE(instrument.memory() != FactoryMemory(), stored);
    // The fault stays until it is cleared.
    bool again = false;
    QCOMPARE(Feed(instrument, input, &again), answer);
    QCOMPARE(again, hangUp);
    instrument.setFault({});
    QCOMPARE(Feed(instrument, {kProbe}), Bytes{kAck});
  }

  // A write taken in full and acknowledged, kept with one payload bit wrong: what a verify must catch.
  void storeAltered_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("position");
    QTest::addColumn<Bytes>("input");
    QTest::addColumn<Bytes>("readCommand");
    QTest::addColumn<Bytes>("readBack");
    QTest::newRow("serial low byte") << int('N') << 1 << Bytes{'N', 0x01, 0x02} << Bytes{'n'}
                                     << Bytes{'n', 0x01, 0x03};
    QTest::newRow("coefficient high byte")
        << int('K') << 1 << Bytes{'K', 0x34, 0x12} << Bytes{'k'} << Bytes{'k', 0x34, 0x13};
    QTest::newRow("other command kept")
        << int('K') << 0 << Bytes{'N', 0x01, 0x02} << Bytes{'n'} << Bytes{'n', 0x01, 0x02};
  }
  void storeAltered() {
    QFETCH(int, command);
    QFETCH(int, position);
    QFETCH(Bytes, input);
    QFETCH(Bytes, readCommand);
    QFETCH(Bytes, readBack);
    Instrument instrument;
    instrument.setFault(
        {FaultKind::StoreAltered, static_cast<std::uint8_t>(command), static_cast<std::size_t>(position)});
    QCOMPARE(Feed(instrument, input), Filled(input.size() - 1, kAck));
    QCOMPARE(Feed(instrument, readCommand), readBack);
  }

  // WrongAck answers with the byte it is given; 0x02 when none is.
  void wrongAckByte_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("wrong");
    QTest::addColumn<Bytes>("input");
    QTest::addColumn<Bytes>("answer");
    const Bytes serialWrite{'N', 0x12, 0x34};
    for (int wrong : {0x02, 0x06, 0xFF}) {
      const auto b = static_cast<std::uint8_t>(wrong);
      QTest::addRow("N byte 1 %02x", wrong) << int('N') << 1 << wrong << serialWrite << Bytes{kAck, b};
      QTest::addRow("B chunk 0 %02x", wrong)
          << int('B') << 0 << wrong << Cat({{'B'}, Filled(kCurvesChunk, 0x55)}) << Bytes{b};
      QTest::addRow("probe %02x", wrong) << int(kProbe) << 0 << wrong << Bytes{kProbe} << Bytes{b};
      QTest::addRow("disconnect %02x", wrong)
          << int(kDisconnect) << 0 << wrong << Bytes{kDisconnect} << Bytes{b};
    }
  }
  void wrongAckByte() {
    QFETCH(int, command);
    QFETCH(int, position);
    QFETCH(int, wrong);
    QFETCH(Bytes, input);
    QFETCH(Bytes, answer);
    QCOMPARE(Fault{}.wrongAck, std::uint8_t{0x02});
    Fault fault{FaultKind::WrongAck, static_cast<std::uint8_t>(command), static_cast<std::size_t>(position)};
    fault.wrongAck = static_cast<std::uint8_t>(wrong);
    Instrument instrument;
    instrument.setFault(fault);
    QCOMPARE(Feed(instrument, input), answer);
    QCOMPARE(instrument.memory(), FactoryMemory());
  }

  void resetFramingDropsHalfCommand() {
    Instrument instrument;
    QCOMPARE(Feed(instrument, {'W', 0x11}), Bytes{kAck});
    instrument.ResetFraming();
    const std::uint16_t code = FactoryMemory().dateCodes[0];
    QCOMPARE(Feed(instrument, {'w'}),
             (Bytes{'w', static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)}));
    QCOMPARE(instrument.memory(), FactoryMemory());
  }

  void factoryMemoryIsConsistent() {
    const Memory m = FactoryMemory();
    QCOMPARE(m.crc, MemoryCrc(m));
    QCOMPARE(m.crc, std::uint16_t{0xE7ED});  // worked out apart from both CRCs
    QCOMPARE(m.rangeCountByte, std::uint8_t{128});
    QCOMPARE(m.dateCodes[0], std::uint16_t{5434});  // 2024.03.05
    QVERIFY(m.curves != CurvesBlock{});
    Memory other = m;
    other.curves[7679] ^= 1;
    QVERIFY(MemoryCrc(other) != m.crc);
  }

  void saveLoadRoundTrip() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath("state").toStdString();
    Memory saved = Sample();
    saved.curves[0] = 0xEE;
    saved.curves[kCurvesBytes - 1] = 0x11;
    std::string error;
    QVERIFY2(SaveMemory(saved, path, &error), error.c_str());
    Memory loaded;
    QVERIFY2(LoadMemory(&loaded, path, &error), error.c_str());
    QCOMPARE(loaded, saved);
  }

  void loadRefusesOtherFiles_data() {
    QTest::addColumn<int>("cut");  // bytes taken off (negative: added) the end of a good file
    QTest::addColumn<bool>("spoilMagic");
    QTest::newRow("one byte short") << 1 << false;
    QTest::newRow("one byte long") << -1 << false;
    QTest::newRow("empty") << 7882 << false;
    QTest::newRow("other magic") << 0 << true;
  }
  void loadRefusesOtherFiles() {
    QFETCH(int, cut);
    QFETCH(bool, spoilMagic);
    QTemporaryDir dir;
    const std::string path = dir.filePath("state").toStdString();
    QVERIFY(SaveMemory(Sample(), path));
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray data = file.readAll();
    file.close();
    QCOMPARE(data.size(), 7882);
    data = cut >= 0 ? data.left(data.size() - cut) : data + QByteArray(-cut, '\0');
    if (spoilMagic) data[0] = 'X';
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
    file.close();
    Memory memory = FactoryMemory();
    std::string error;
    QVERIFY(!LoadMemory(&memory, path, &error));
    QVERIFY(!error.empty());
    QCOMPARE(memory, FactoryMemory());
    QVERIFY(!LoadMemory(&memory, dir.filePath("missing").toStdString()));
  }

  void referenceFileLayout() {
    QTemporaryDir dir;
    const QString path = dir.filePath("zorv5000.bin");
    const CurvesBlock curves = FactoryMemory().curves;
    std::string error;
    QVERIFY2(WriteReferenceFile(curves, path.toStdString(), &error), error.c_str());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    QCOMPARE(data.size(), 8064);
    QVERIFY(data.startsWith("ZORV reference"));
    QCOMPARE(data.mid(384), QByteArray(reinterpret_cast<const char*>(curves.data()), int(curves.size())));
  }
};

QTEST_GUILESS_MAIN(TestInstrument)
#include "test_instrument.moc"

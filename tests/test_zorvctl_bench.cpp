// zorvctl on several virtual instruments at once, as a process: every port's row in the summary,
// the exit code of the whole, each instrument's memory and each one's service records; a bench
// file that leaves fields out; restore matched by serial number; a stop signal mid-write; the
// terminal's lines; and --port all on a fake machine, passing over the ports others hold.
// Expected memories are built here from the instrument's encodings, not taken from the tool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sim/instrument.h"
#include "sim/pty_host.h"
#include "tests/support/cli_fixture.h"
#include "tests/support/fake_machine.h"
#include "tests/support/process.h"

using namespace zorv;
using namespace zorv::sim;
using cli_fixture::Asymmetric;
using cli_fixture::Bytes;
using cli_fixture::ReadText;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Asymmetric() with a serial number and a coefficient of its own, as the instruments of a bench
// differ.
Memory Unit(std::uint16_t serialNo, std::uint16_t coefficient) {
  Memory m = Asymmetric();
  m.serialNo = serialNo;
  m.coefficient = coefficient;
  m.crc = MemoryCrc(m);
  return m;
}

// What the line sets: a range table, its number of ranges and an info text; nothing else.
json BenchFile() {
  json ranges = json::array();
  for (int i = 0; i < 128; ++i) ranges.push_back((i * 11 + 5) % 256);
  return {{"format", 1},
          {"instrument", "ZORV 9000"},
          {"parameters", {{"rangeCount", 63}, {"ranges", ranges}, {"infoText", "Linia 3"}}}};
}

// `m` as the bench file leaves it: the file's fields, entry 0 sent as 0, the rest kept.
Memory AfterBenchFile(Memory m) {
  m.rangeCountByte = 64;
  for (std::size_t i = 0; i < kRangeEntries; ++i)
    m.ranges[i] = static_cast<std::uint8_t>(i == 0 ? 0 : (i * 11 + 5) % 256);
  m.infoText = {};
  const char text[] = "Linia 3";
  std::copy(text, text + 7, m.infoText.begin());
  m.crc = MemoryCrc(m);
  return m;
}

// The summary's rows by port.
std::map<std::string, json> Rows(const std::string& out) {
  std::map<std::string, json> rows;
  const json list = json::parse(out, nullptr, false);
  if (!list.is_array()) return rows;
  for (const json& row : list) rows[row["port"].get<std::string>()] = row;
  return rows;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The table's row of `port`, its columns split where two blanks or more stand between them.
std::vector<std::string> TableRow(const std::string& out, const std::string& port) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, port.size() + 2, port + "  ") != 0) continue;
    std::vector<std::string> columns;
    std::size_t at = 0;
    while (at < line.size()) {
      const std::size_t gap = line.find("  ", at);
      columns.push_back(line.substr(at, gap - at));
      if (gap == std::string::npos) break;
      at = line.find_first_not_of(' ', gap);
    }
    return columns;
  }
  return {};
}

class BenchTest : public cli_fixture::ZorvctlTest {
 protected:
  void SetUp() override {
    ZorvctlTest::SetUp();
    records_ = dir_ + "/data/zorv9000/instruments";
  }
  std::vector<json> Records(std::uint16_t serialNo) const {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(records_ + "/" + std::to_string(serialNo), ec))
      files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    std::vector<json> docs;
    for (const std::string& f : files) docs.push_back(json::parse(ReadText(f)));
    return docs;
  }
  std::string File(const std::string& name, const json& doc) {
    std::ofstream(Path(name)) << doc.dump(2);
    return Path(name);
  }
  std::string Ports(const std::vector<PtyHost*>& sims) const {
    std::string list;
    for (const PtyHost* s : sims) list += (list.empty() ? "" : ",") + s->devicePath();
    return list;
  }
  std::string records_;
};

// ---- all succeed

TEST_F(BenchTest, WriteToThreeInstrumentsKeepsWhatTheFileLeavesOut) {
  const std::vector<Memory> before = {Unit(0x0102, 0x1234), Unit(0x0A0B, 0x2143), Unit(0x1357, 0x0F1E)};
  std::vector<PtyHost*> sims;
  for (const Memory& m : before) sims.push_back(&StartSim(m));
  const std::string ref = Reference(Asymmetric().curves);
  const std::string file = File("bench.json", BenchFile());

  // Repeated and comma-separated at once.
  const ProcessResult r = Run({"write", file, "--port", sims[0]->devicePath() + "," + sims[1]->devicePath(),
                               "--port", sims[2]->devicePath(), "--reference", ref});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  for (std::size_t i = 0; i < sims.size(); ++i) {
    const std::string serial = std::to_string(before[i].serialNo);
    SCOPED_TRACE(serial);
    EXPECT_EQ(sims[i]->memory(), AfterBenchFile(before[i]));
    // Its change list names only what changed on it; its row says it was verified.
    EXPECT_TRUE(Has(r.out, "Changes on " + sims[i]->devicePath() + " (serial no. " + serial +
                               "):\n  rangeCount: 41 -> 63\n"))
        << r.out;
    EXPECT_FALSE(Has(r.out, "serialNo: " + serial + " ->")) << r.out;
    EXPECT_FALSE(Has(r.out, "coefficient: ")) << r.out;
    EXPECT_EQ(TableRow(r.out, sims[i]->devicePath()),
              (std::vector<std::string>{sims[i]->devicePath(), serial, "done", "0", "agrees"}))
        << r.out;
    // Without a terminal, one line per event.
    EXPECT_TRUE(Has(r.err, "zorvctl: " + sims[i]->devicePath() + " (serial no. " + serial + "): writing\n"))
        << r.err;
    // The read before, the write of this instrument's own set, the read-back.
    const std::vector<json> records = Records(before[i].serialNo);
    ASSERT_EQ(records.size(), 3u);
    std::map<std::string, json> byCommand;
    for (const json& doc : records) byCommand[doc["record"]["command"].get<std::string>()] = doc;
    ASSERT_EQ(byCommand.count("write"), 1u);
    const json& write = byCommand["write"];
    EXPECT_EQ(write["record"]["result"], "complete");
    EXPECT_EQ(write["parameters"]["serialNo"], before[i].serialNo);
    EXPECT_EQ(write["parameters"]["coefficient"], before[i].coefficient);
    EXPECT_EQ(write["parameters"]["rangeCount"], 63);
    EXPECT_EQ(write["parameters"]["checksum"], AfterBenchFile(before[i]).crc);
    EXPECT_EQ(write["source"]["port"], sims[i]->devicePath());
    EXPECT_EQ(byCommand["write (verify)"]["parameters"], write["parameters"]);
    EXPECT_EQ(byCommand["write (before)"]["parameters"]["checksum"], before[i].crc);
  }
  EXPECT_TRUE(Has(r.out, "3 of 3 ports done, exit 0\n")) << r.out;
}

// ---- one silent, one hanging up mid-write

TEST_F(BenchTest, EachPortFailsOnItsOwnAndTheWorstCodeIsTheExitCode) {
  PtyHost& good = StartSim(Unit(0x0102, 0x1234));
  PtyHost& silent = StartSim(Unit(0x0A0B, 0x2143));
  PtyHost& hangUp = StartSim(Unit(0x1357, 0x0F1E));
  silent.setFault({FaultKind::Silent, 0, 0});
  hangUp.setFault({FaultKind::HangUp, 'P', 5});
  const std::string ref = Reference(Asymmetric().curves);
  const std::string file = File("bench.json", BenchFile());

  const ProcessResult r =
      Run({"write", file, "--port", Ports({&good, &silent, &hangUp}), "--reference", ref, "--json"},
          std::chrono::seconds(20));
  EXPECT_EQ(r.exitCode, 4) << r.err << r.out;
  std::map<std::string, json> rows = Rows(r.out);
  ASSERT_EQ(rows.size(), 3u) << r.out;

  const json& ok = rows[good.devicePath()];
  EXPECT_EQ(ok["exitCode"], 0);
  EXPECT_EQ(ok["serialNo"], 0x0102);
  EXPECT_EQ(ok["verify"], "agrees");
  EXPECT_EQ(good.memory(), AfterBenchFile(Unit(0x0102, 0x1234)));

  const json& none = rows[silent.devicePath()];
  EXPECT_EQ(none["exitCode"], 3);
  EXPECT_EQ(none["serialNo"], nullptr);
  EXPECT_TRUE(Has(none["result"], "Device is not responding (code ")) << none;
  EXPECT_TRUE(Has(none["messages"].dump(), "no instrument answers on " + silent.devicePath())) << none;
  EXPECT_TRUE(Has(none["messages"].dump(), "nothing was written to the instrument")) << none;
  EXPECT_EQ(silent.memory(), Unit(0x0A0B, 0x2143));

  const json& cut = rows[hangUp.devicePath()];
  EXPECT_EQ(cut["exitCode"], 4);
  EXPECT_EQ(cut["serialNo"], 0x1357);
  EXPECT_TRUE(Has(cut["result"], "(code P): the line hung up")) << cut;
  EXPECT_EQ(cut["verify"], "not verified");
  EXPECT_TRUE(Has(cut["messages"].dump(), "sent completely before it: W S D Z N K T")) << cut;
  const Memory cutMemory = hangUp.memory();
  EXPECT_EQ(cutMemory.rangeCountByte, 64);                            // Z went out before P
  EXPECT_EQ(cutMemory.infoText, AfterBenchFile(cutMemory).infoText);  // and T
  EXPECT_EQ(cutMemory.ranges, Unit(0x1357, 0x0F1E).ranges);           // P stopped after five bytes
  EXPECT_EQ(cutMemory.crc, Unit(0x1357, 0x0F1E).crc);                 // C never went out

  // The failed write is on record as failed, beside the read before it.
  const std::vector<json> records = Records(0x1357);
  ASSERT_EQ(records.size(), 2u);
  for (const json& doc : records)
    if (doc["record"]["what"] == "write") {
      EXPECT_EQ(doc["record"]["result"], "failed");
    }
  EXPECT_TRUE(Records(0x0A0B).empty());
  EXPECT_EQ(Records(0x0102).size(), 3u);
}

// ---- files: refused, one per serial number, restore by serial number

TEST_F(BenchTest, AFileForSeveralPortsMayNotCarryASerialNumber) {
  PtyHost& a = StartSim(Unit(0x0102, 0x1234));
  PtyHost& b = StartSim(Unit(0x0A0B, 0x2143));
  json doc = BenchFile();
  doc["parameters"]["serialNo"] = 0x0505;
  const std::string file = File("serial.json", doc);
  const ProcessResult r =
      Run({"write", file, "--port", Ports({&a, &b}), "--reference", Reference(Asymmetric().curves)});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Has(
      r.err,
      file + ": parameters.serialNo: a file written to several instruments may not carry a serial number"))
      << r.err;
  EXPECT_TRUE(Has(r.err, "nothing was written to the instrument")) << r.err;
  EXPECT_EQ(a.opensSeen() + b.opensSeen(), 0);

  // A field it does carry is checked as in any file, before a port is opened.
  doc = BenchFile();
  doc["parameters"]["ranges"][9] = 300;
  const ProcessResult bad = Run({"write", File("bad.json", doc), "--port", Ports({&a, &b}), "--reference",
                                 Reference(Asymmetric().curves)});
  EXPECT_EQ(bad.exitCode, 1) << bad.err;
  EXPECT_TRUE(Has(bad.err, "parameters.ranges[9]: Wrong range format (number expected): 300")) << bad.err;
  EXPECT_EQ(a.opensSeen() + b.opensSeen(), 0);
}

// Usage errors of the several-port forms: exit 1 before any port is opened.
struct Refusal {
  const char* name;
  std::vector<std::string> args;  // {ports}: two instruments; {ref}, {file}, {record}
  const char* inErr;
};

class BenchRefusalTest : public BenchTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(BenchRefusalTest, NothingIsOpened) {
  PtyHost& a = StartSim(Unit(0x0102, 0x1234));
  PtyHost& b = StartSim(Unit(0x0A0B, 0x2143));
  const std::string ref = Reference(Asymmetric().curves), file = File("bench.json", BenchFile());
  json record = BenchFile();
  record["parameters"]["serialNo"] = 0x0102;
  const std::string recordFile = File("record.json", record);
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args)
    args.push_back(arg == "{ports}"    ? Ports({&a, &b})
                   : arg == "{ref}"    ? ref
                   : arg == "{file}"   ? file
                   : arg == "{record}" ? recordFile
                   : arg == "{out}"    ? Path("one.json")
                                       : arg);
  const ProcessResult r = Run(args);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Has(r.err, GetParam().inErr)) << r.err;
  EXPECT_EQ(a.opensSeen() + b.opensSeen(), 0);
  EXPECT_FALSE(fs::exists(Path("one.json")));
}

INSTANTIATE_TEST_SUITE_P(
    Zorvctl, BenchRefusalTest,
    ::testing::Values(Refusal{"read_into_one_file",
                              {"read", "--port", "{ports}", "-o", "{out}"},
                              "several ports write one file each: name a folder (-o DIR/)"},
                      Refusal{"auto_among_several",
                              {"probe", "--port", "{ports}", "--port", "auto"},
                              "--port auto names no port of several: name each port, or give --port all"},
                      Refusal{"force_on_several",
                              {"restore", "{record}", "--port", "{ports}", "--reference", "{ref}", "--force"},
                              "--force restores one record to one port"},
                      Refusal{"no_reference",
                              {"write", "{file}", "--port", "{ports}"},
                              "the checksum the instrument keeps covers its curves"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(BenchTest, DryRunShowsEachInstrumentsChangesAndWritesNothing) {
  PtyHost& a = StartSim(Unit(0x0102, 0x1234));
  PtyHost& b = StartSim(Unit(0x0A0B, 0x2143));
  json doc = BenchFile();
  doc["parameters"] = {{"coefficient", 0x2143}};  // what b holds already
  const ProcessResult r = Run({"write", File("coefficient.json", doc), "--port", Ports({&a, &b}),
                               "--reference", Reference(Asymmetric().curves), "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(
      Has(r.out, "Changes on " + a.devicePath() + " (serial no. 258):\n  coefficient: 4660 -> 8515\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "Changes on " + b.devicePath() + " (serial no. 2571):\n  none\n")) << r.out;
  EXPECT_EQ(TableRow(r.out, a.devicePath())[2], "dry run: nothing was written");
  EXPECT_EQ(a.memory(), Unit(0x0102, 0x1234));
  EXPECT_EQ(b.memory(), Unit(0x0A0B, 0x2143));
  EXPECT_EQ(Records(0x0102).size(), 1u);  // the read before
}

TEST_F(BenchTest, RestoreTakesEachInstrumentsOwnRecord) {
  const Memory memA = Unit(0x0102, 0x1234), memB = Unit(0x0A0B, 0x2143), memC = Unit(0x1357, 0x0F1E);
  PtyHost& a = StartSim(memA);
  PtyHost& b = StartSim(memB);
  PtyHost& c = StartSim(memC);
  const std::string ref = Reference(Asymmetric().curves);

  // read -o DIR/: one file per serial number.
  ProcessResult r = Run({"read", "--port", Ports({&a, &b}), "-o", Path("sets") + "/", "--reference", ref});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  const std::string fileA = Path("sets/258.json"), fileB = Path("sets/2571.json");
  ASSERT_TRUE(fs::exists(fileA) && fs::exists(fileB)) << r.out;
  EXPECT_EQ(json::parse(ReadText(fileB))["parameters"]["coefficient"], 0x2143);

  // The line changes them; then each gets its own set back, and the stranger none.
  ASSERT_EQ(
      Run({"write", File("bench.json", BenchFile()), "--port", Ports({&a, &b}), "--reference", ref}).exitCode,
      0);
  r = Run({"restore", fileB, fileA, "--port", Ports({&a, &b, &c}), "--reference", ref, "--json"});
  EXPECT_EQ(r.exitCode, 7) << r.err << r.out;
  std::map<std::string, json> rows = Rows(r.out);
  ASSERT_EQ(rows.size(), 3u) << r.out;
  EXPECT_EQ(rows[a.devicePath()]["file"], fileA);
  EXPECT_EQ(rows[b.devicePath()]["file"], fileB);
  EXPECT_EQ(rows[a.devicePath()]["verify"], "agrees");
  EXPECT_EQ(rows[c.devicePath()]["exitCode"], 7);
  EXPECT_EQ(rows[c.devicePath()]["result"], "no record of serial no. 4951 among the 2 records given");
  EXPECT_EQ(a.memory(), memA);
  EXPECT_EQ(b.memory(), memB);
  EXPECT_EQ(c.memory(), memC);
  EXPECT_EQ(Records(0x1357).size(), 1u);  // only the read before
  // Each restore is on the record of its instrument: read, two writes, their reads, the restore's.
  for (std::uint16_t serial : {0x0102, 0x0A0B}) {
    const std::vector<json> records = Records(serial);
    ASSERT_EQ(records.size(), 7u) << serial;
    EXPECT_EQ(records.back()["record"]["command"], "restore (verify)");
    EXPECT_EQ(records.back()["parameters"]["coefficient"], serial == 0x0102 ? 0x1234 : 0x2143);
  }
}

// ---- Ctrl+C

TEST_F(BenchTest, SignalStopsEveryPortBetweenChunks) {
  HostOptions paced;
  paced.pace = true;
  PtyHost& a = StartSim(Unit(0x0102, 0x1234), paced);
  PtyHost& b = StartSim(Unit(0x0A0B, 0x2143), paced);
  const std::string ref = Reference(FactoryMemory().curves);
  ChildProcess child(
      Args({"write", File("bench.json", BenchFile()), "--port", Ports({&a, &b}), "--with-curves", ref}),
      env_);
  // The read (9 letters), then W..P with their payloads, then B and some 40 chunks, on both.
  const std::size_t beforeB = 9 + 8 + 2 + 2 + 2 + 1 + 2 + 2 + 53 + 128;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while ((a.bytesFromTool().size() < beforeB + 1 + 40 * 32 ||
          b.bytesFromTool().size() < beforeB + 1 + 40 * 32) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  child.Signal(SIGINT);
  const ProcessResult r = child.Wait(std::chrono::seconds(20));
  EXPECT_EQ(r.exitCode, 130) << r.err << r.out;
  for (PtyHost* sim : {&a, &b}) {
    SCOPED_TRACE(sim->devicePath());
    const std::string curves = Bytes(sim->bytesFromTool()).substr(beforeB + 1);
    EXPECT_EQ(curves.size() % 32, 0u);
    EXPECT_LT(curves.size(), kCurvesBytes);
    const std::vector<std::string> row = TableRow(r.out, sim->devicePath());
    ASSERT_EQ(row.size(), 5u) << r.out;
    EXPECT_EQ(row[3], "130");
    EXPECT_EQ(row[4], "not verified");
    EXPECT_EQ(sim->memory().crc, (sim == &a ? Unit(0x0102, 0x1234) : Unit(0x0A0B, 0x2143)).crc);  // no C
    EXPECT_EQ(sim->memory().rangeCountByte, 64);  // Z went out
  }
  EXPECT_TRUE(Has(r.out,
                  "stopped by SIGINT: the write ended between two chunks; sent completely: W S D Z N K T P; "
                  "partly sent: B ("))
      << r.out;
  EXPECT_TRUE(Has(r.out, "0 of 2 ports done, exit 130")) << r.out;
}

// ---- on a terminal

TEST_F(BenchTest, ATerminalGetsOneLinePerPortRedrawnInPlace) {
  HostOptions paced;
  paced.pace = true;
  PtyHost& a = StartSim(Unit(0x0102, 0x1234), paced);
  PtyHost& b = StartSim(Unit(0x0A0B, 0x2143), paced);
  ChildProcess child(Args({"read", "--port", Ports({&a, &b})}), env_, true);
  const ProcessResult r = child.Wait();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "\x1b[2A")) << r.err;  // back up over both lines
  // (The terminal ends each line with CR LF.)
  EXPECT_TRUE(Has(r.err, "\r\x1b[K" + a.devicePath() + "  serial no. 258  done\r\n")) << r.err;
  EXPECT_TRUE(Has(r.err, "\r\x1b[K" + b.devicePath() + "  serial no. 2571  done\r\n")) << r.err;
  EXPECT_FALSE(Has(r.err, "zorvctl: " + a.devicePath())) << r.err;  // no event lines
  // The sets, then the table, on stdout.
  EXPECT_TRUE(Has(r.out, "== " + a.devicePath() + " (serial no. 258)\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Calibration coeff.:  8515\n")) << r.out;
}

// ---- --port all

class BenchAllTest : public BenchTest {
 protected:
  void SetUp() override {
    BenchTest::SetUp();
    root_ = dir_ + "/machine";
    machine_ = std::make_unique<FakeMachine>(root_);
    for (int n = 0; n < 4; ++n) {
      UsbSerialSpec adapter = Ftdi("ttyUSB" + std::to_string(n), "1-" + std::to_string(n + 2),
                                   "usb-FTDI_FT232R_USB_UART_B" + std::to_string(n) + "-if00-port0");
      adapter.serial = "B" + std::to_string(n);
      adapter.devNumber = "188:" + std::to_string(n);
      adapter.makeNode = false;
      machine_->AddUsbSerial(adapter);
      HostOptions options;
      options.linkPath = machine_->Dev(adapter.name);
      sims_by_port_.push_back(&StartSim(Unit(static_cast<std::uint16_t>(0x0101 * (n + 1)), 0x1234), options));
      ids_.push_back(machine_->ById(adapter.byId));
    }
    machine_->AddUart("ttyS0", 4);  // a UART with no instrument: a plain file here, it cannot be set up
    env_["ZORVCTL_MACHINE_ROOT"] = root_;
  }
  std::string root_;
  std::unique_ptr<FakeMachine> machine_;
  std::vector<PtyHost*> sims_by_port_;
  std::vector<std::string> ids_;
};

TEST_F(BenchAllTest, AllPassesOverThePortsOthersHold) {
  // One port open in another program, one locked by one as minicom locks it.
  const std::string held = sims_by_port_[1]->slavePath();
  Child holder("zorvholder", [held] { (void)!open(held.c_str(), O_RDWR | O_NOCTTY); });
  Child locker("zorvlocker", [] {});
  char content[16];
  std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(locker.pid));
  // minicom's name for a lock on /dev/pts/7, where the adapter's node leads here: LCK..pts_7.
  std::ofstream(root_ + "/lock/LCK..pts_" + sims_by_port_[3]->slavePath().substr(9)) << content;

  const ProcessResult r = Run({"read", "--port", "all", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  std::map<std::string, json> rows = Rows(r.out);
  ASSERT_EQ(rows.size(), 2u) << r.out;
  EXPECT_EQ(rows[ids_[0]]["serialNo"], 0x0101);
  EXPECT_EQ(rows[ids_[2]]["serialNo"], 0x0303);
  EXPECT_EQ(rows[ids_[2]]["set"]["parameters"]["coefficient"], 0x1234);
  EXPECT_TRUE(sims_by_port_[1]->bytesFromTool().empty());
  EXPECT_TRUE(sims_by_port_[3]->bytesFromTool().empty());
  EXPECT_TRUE(Has(r.err, "passed over: ")) << r.err;
  EXPECT_TRUE(Has(r.err, ids_[1] + " (open in zorvholder (pid ")) << r.err;
  EXPECT_TRUE(Has(r.err, ids_[3] + " (locked by zorvlocker (pid ")) << r.err;
  EXPECT_TRUE(Has(r.err, machine_->Dev("ttyS0") + " (")) << r.err;
}

// The system console with an instrument behind it is still never probed by --port all.
TEST_F(BenchAllTest, AllPassesOverTheSystemConsole) {
  std::filesystem::create_directories(root_ + "/sys/class/tty/console");
  std::ofstream(root_ + "/sys/class/tty/console/active") << "tty0 ttyS0\n";
  ASSERT_EQ(std::remove(machine_->Dev("ttyS0").c_str()), 0);
  HostOptions options;
  options.linkPath = machine_->Dev("ttyS0");
  PtyHost& console = StartSim(Unit(0x0505, 0x1234), options);

  const ProcessResult r = Run({"read", "--port", "all", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(Rows(r.out).size(), 4u) << r.out;
  EXPECT_TRUE(console.bytesFromTool().empty());
  EXPECT_TRUE(Has(r.err, machine_->Dev("ttyS0") + " (the system console, never chosen by itself)")) << r.err;
}

TEST_F(BenchAllTest, AllWithNoAnsweringInstrumentIsExitThree) {
  for (PtyHost* sim : sims_by_port_) sim->setFault({FaultKind::Silent, 0, 0});
  const ProcessResult r = Run({"probe", "--port", "all"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_TRUE(Has(r.err, "--port all: no instrument answers on the detected ports: " + ids_[0])) << r.err;
}

}  // namespace

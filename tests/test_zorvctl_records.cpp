// zorvctl's service records as a process against the virtual instrument: what a read and a write
// leave, a write failing at command k, a records folder that cannot be written (which must change
// nothing on the wire), restore, history and diff with their exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "protocol/checksum.h"
#include "protocol/commands.h"
#include "sim/instrument.h"
#include "sim/pty_host.h"
#include "tests/support/cli_fixture.h"
#include "tests/support/process.h"

using namespace zorv;
using namespace zorv::sim;
using cli_fixture::Asymmetric;
using cli_fixture::Bytes;
using cli_fixture::ReadText;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Fixture for the record tests. Each command runs as a process of its own, so a test learns about
// it through exit code, output, record files and the simulated instrument's memory and byte trace.
class RecordsTest : public cli_fixture::ZorvctlTest {
 protected:
  // The base set-up must come first, because records_ is built from its dir_. This is the folder
  // where the tests expect records when neither the settings file nor --records names another.
  void SetUp() override {
    ZorvctlTest::SetUp();
    records_ = dir_ + "/data/zorv9000/instruments";
  }
  // One instrument's record files, oldest first.
  std::vector<std::string> Records(const std::string& serialNo, const std::string& folder = "") const {
    std::vector<std::string> files;
    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception. Tests rely on that to show that nothing was recorded, so check the size before
    // indexing wherever a missing record is possible.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator((folder.empty() ? records_ : folder) + "/" + serialNo, ec))
      files.push_back(e.path().string());
    // Directory iteration has no defined order. The file names start with a timestamp, so sorting
    // the paths puts them in order of time, and tests can address a record by position, such as
    // [2] for the write.
    std::sort(files.begin(), files.end());
    return files;
  }
  static json Load(const std::string& path) { return json::parse(ReadText(path)); }

  // A parameter file of the set with other values in the fields a service changes.
  std::string Changed(const std::string& from, int coefficient, int serialNo, const std::string& name) {
    // Dropping "record" and "source" turns a service record into a plain parameter file; on a file
    // without them the erase does nothing. Every other key is carried over, so beside the two
    // arguments only ranges[17] differs, 122 becoming 201.
    json doc = Load(from);
    doc.erase("record");
    doc.erase("source");
    doc["parameters"]["coefficient"] = coefficient;
    doc["parameters"]["serialNo"] = serialNo;
    doc["parameters"]["ranges"][17] = 201;
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the path is handed to a zorvctl process.
    std::ofstream(Path(name)) << doc.dump(2);
    return Path(name);
  }

  std::string records_;
};

TEST_F(RecordsTest, ReadAndWriteLeaveTheirRecords) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string ref = Reference(Asymmetric().curves);
  ProcessResult r = Run({"read", "--port", sim.devicePath(), "--reference", ref});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // 258 is 0x0102 and the coefficient 4660 is 0x1234. Their two bytes differ, so a swapped byte
  // order would show: 258 would come out as 0x0201, which is 513.
  std::vector<std::string> files = Records("258");
  ASSERT_EQ(files.size(), 1u);
  json read = Load(files[0]);
  EXPECT_EQ(read["parameters"]["serialNo"], 258);
  EXPECT_EQ(read["parameters"]["coefficient"], 4660);
  EXPECT_EQ(read["parameters"]["manufactureDate"]["code"], 0);
  EXPECT_EQ(read["parameters"]["ranges"][1], 10);
  EXPECT_EQ(read["parameters"]["infoText"]["bytes"].get<std::string>().substr(100, 2), "aa");
  EXPECT_EQ(read["parameters"]["checksum"], MemoryCrc(Asymmetric()));
  EXPECT_EQ(read["source"]["port"], sim.devicePath());
  EXPECT_EQ(read["source"]["tool"], "zorvctl 1.0.0");
  EXPECT_EQ(read["source"]["reference"]["agrees"], true);
  EXPECT_EQ(read["record"]["what"], "read");
  EXPECT_EQ(read["record"]["frontEnd"], "zorvctl");
  EXPECT_EQ(read["record"]["result"], "complete");
  EXPECT_NE(fs::path(files[0]).filename().string().find("_read_"), std::string::npos);

  // A new serial number: the history stays under the number read before the write.
  const std::string file = Changed(files[0], 0x0201, 0x0304, "new.json");
  // The arguments 0x0201 and 0x0304 make the new coefficient 513 and the new serial number 772.
  // The second name must have no folder yet, since the whole write is filed under 258.
  r = Run({"write", file, "--port", sim.devicePath(), "--with-curves", ref});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Records("772").empty());
  files = Records("258");
  ASSERT_EQ(files.size(), 4u);  // the read, the read before the write, the write, the read-back
  // Positions follow time: [0] is the plain read, [1] the state before the write, [2] the write
  // and [3] the read-back. The size assertion above keeps these indexes in range.
  const json before = Load(files[1]), write = Load(files[2]), back = Load(files[3]);
  EXPECT_EQ(before["record"]["command"], "write (before)");
  EXPECT_EQ(write["record"]["what"], "write");
  EXPECT_EQ(write["record"]["result"], "complete");
  EXPECT_EQ(write["record"]["instrument"], 258);
  EXPECT_EQ(write["record"]["serialChange"]["from"], 258);
  EXPECT_EQ(write["record"]["serialChange"]["to"], 772);
  EXPECT_EQ(write["parameters"]["coefficient"], 0x0201);
  // The file given to the write still carries the checksum of the old values, so the record has to
  // show the one that ended up in the instrument.
  EXPECT_EQ(write["parameters"]["checksum"], sim.memory().crc);
  EXPECT_EQ(write["record"]["curves"]["file"], ref);
  EXPECT_EQ(write["record"]["curves"]["crc"], CalcCrc16(Asymmetric().curves.data(), kCurvesBytes));
  std::string letters;
  for (const json& c : write["record"]["commands"]) {
    EXPECT_EQ(c["sent"], "whole") << c;
    letters += c["command"].get<std::string>();
  }
  // The letters must come in the order sent. B, the curves, is there because of --with-curves and
  // goes just before C, the checksum; a write without curves goes from P straight to C.
  EXPECT_EQ(letters, "WSDZNKTPBC");
  EXPECT_EQ(back["record"]["command"], "write (verify)");
  EXPECT_EQ(back["parameters"]["serialNo"], 772);
}

// One way for a write to break off. The fault holds its kind, the command letter it strikes and
// the zero-based position in that command's payload, counted in bytes, or in chunks for B.
struct FailCase {
  const char* name;
  Fault fault;
  bool withCurves;
  const char* sent;  // the record's commands: letter and w / p<acknowledged> / n
};

class FailingWrite : public RecordsTest, public ::testing::WithParamInterface<FailCase> {};

// Checks the failed write's record against an independent witness, the bytes the instrument
// received. The command list is folded into a short summary for comparison with the case, and the
// byte count it implies is compared with the trace.
TEST_P(FailingWrite, RecordsExactlyTheCommandsThatWentOut) {
  const FailCase& c = GetParam();
  PtyHost& sim = StartSim(Asymmetric());
  const std::string ref = Reference(Asymmetric().curves);
  ASSERT_EQ(Run({"read", "--port", sim.devicePath(), "--reference", ref}).exitCode, 0);
  const std::string file = Changed(Records("258")[0], 0x0201, 258, "new.json");
  // The fault is set after the first read, which has to succeed to supply the parameter file.
  // Clearing the trace then leaves just the traffic of the write command, starting with its own
  // read.
  sim.setFault(c.fault);
  sim.clearTrace();
  const ProcessResult r =
      Run({"write", file, "--port", sim.devicePath(), c.withCurves ? "--with-curves" : "--reference", ref});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  const std::vector<std::string> files = Records("258");
  // The first read, the read before the write and the failed write. A write that broke off has no
  // read-back, so there is no fourth record.
  ASSERT_EQ(files.size(), 3u);
  const json write = Load(files[2]);
  EXPECT_EQ(write["record"]["result"], "failed");
  EXPECT_EQ(write["record"]["failure"]["command"], std::string(1, static_cast<char>(c.fault.command)));
  // Takes forms like "Ww Sw Tp5 Pn": W and S went out whole, T had five units acknowledged before
  // it failed, P was never sent.
  std::string summary;
  std::size_t bytes = 0;  // what the record says went out
  for (const json& command : write["record"]["commands"]) {
    const char letter = command["command"].get<std::string>()[0];
    const std::string sent = command["sent"];
    summary += std::string(summary.empty() ? "" : " ") + letter +
               (sent == "whole"    ? "w"
                : sent == "partly" ? "p" + std::to_string(command["acknowledged"].get<int>())
                                   : "n");
    // Curves are acknowledged per chunk, the other payloads per byte, so "acknowledged" has to be
    // scaled by the unit of its command.
    const std::size_t chunk = letter == 'B' ? kCurvesChunk : 1;
    if (sent == "whole") bytes += 1 + PayloadLength(letter);
    // One byte for the letter, then the acknowledged units plus the one whose acknowledgement
    // failed, since that one was on the wire too. Tp5 gives 1 + 6 = 7 bytes, Wp0 gives 2, and Bp3
    // gives 1 + 4 * kCurvesChunk. Commands marked n add nothing.
    if (sent == "partly") bytes += 1 + (command["acknowledged"].get<std::size_t>() + 1) * chunk;
  }
  EXPECT_EQ(summary, c.sent);
  // The wire agrees: the read before it, then exactly those bytes.
  const std::string tool = Bytes(sim.bytesFromTool());
  // The nine lower-case letters are the read that precedes a write. Whatever follows belongs to
  // the write, so an equal size also shows that nothing was sent after the failure.
  EXPECT_EQ(tool.substr(0, 9), "wsdzpkntc");
  EXPECT_EQ(tool.size() - 9, bytes);
}

// Position 5 in T means five bytes acknowledged and the sixth answered wrongly, hence Tp5 with P
// and C unsent. The cases cover the very first byte, the middle of a payload, a curve chunk and
// the last command, after which no n can follow. B is listed in the case with curves alone.
INSTANTIATE_TEST_SUITE_P(
    Records, FailingWrite,
    ::testing::Values(
        FailCase{"info_text_byte_5", {FaultKind::WrongAck, 'T', 5}, false, "Ww Sw Dw Zw Nw Kw Tp5 Pn Cn"},
        FailCase{"first_byte", {FaultKind::NoAck, 'W', 0}, false, "Wp0 Sn Dn Zn Nn Kn Tn Pn Cn"},
        FailCase{"curves_chunk_3", {FaultKind::NoAck, 'B', 3}, true, "Ww Sw Dw Zw Nw Kw Tw Pw Bp3 Cn"},
        FailCase{
            "checksum_second_byte", {FaultKind::WrongAck, 'C', 1}, false, "Ww Sw Dw Zw Nw Kw Tw Pw Cp1"}),
    [](const auto& info) { return std::string(info.param.name); });

// How a records folder can fail: another file in its place, a full disk (a file-size limit with
// SIGXFSZ ignored, as a shell's ulimit gives it), no permission (as another user when root).
struct BrokenFolder {
  const char* name;
  // A regular file stands where the folder should be, so no directory can be created below it.
  bool fileInPlace;
  // Program and arguments put in front of the zorvctl command line; empty runs it directly.
  std::vector<std::string> wrapper;
  bool readOnly = false;  // a folder of mode 0500; root runs zorvctl as nobody, whom it stops
};

class UnwritableRecords : public RecordsTest, public ::testing::WithParamInterface<BrokenFolder> {};

// Runs the same session with a usable folder and with a broken one and compares the two. Exit
// code, standard output, wire traffic and final memory must match; the only difference allowed is
// the warning on standard error.
TEST_P(UnwritableRecords, ChangeNothingButAWarning) {
  const BrokenFolder& c = GetParam();
  // The same read and write, once with a good folder and once with the broken one.
  struct Run_ {
    ProcessResult read, write;
    std::string wire;
    Memory memory;
  };
  // Starts a new instrument with the same memory on each call, so both sessions begin alike. The
  // parameter file is copied afresh under the same name, which keeps messages naming it
  // comparable.
  auto session = [&](const std::string& folder, const std::vector<std::string>& wrapper) {
    PtyHost& sim = StartSim(Asymmetric());
    // Under setpriv the tool runs as another user, who could not open the pseudo-terminal without
    // these permissions.
    if (!wrapper.empty() && wrapper[0] == "/usr/bin/setpriv") chmod(sim.slavePath().c_str(), 0666);
    const std::string ref = Reference(Asymmetric().curves);
    std::ofstream(Path("new.json")) << ReadText(Path("template.json"));
    Run_ out;
    out.read =
        RunUnder(wrapper, {"--records", folder, "read", "--port", sim.devicePath(), "--reference", ref});
    out.write = RunUnder(wrapper, {"--records", folder, "write", Path("new.json"), "--port", sim.devicePath(),
                                   "--reference", ref});
    // The two runs get different pseudo-terminals when tests run side by side.
    for (ProcessResult* r : {&out.read, &out.write}) {
      // Ends because the replacement "PORT" does not contain the device path. Standard error is
      // left as it is, since it is searched for phrases and not compared as a whole.
      for (std::size_t at; (at = r->out.find(sim.devicePath())) != std::string::npos;)
        r->out.replace(at, sim.devicePath().size(), "PORT");
    }
    // Trace and memory are copied out before sims_.clear() destroys the instrument; the reference
    // sim must not be used after that.
    out.wire = Bytes(sim.bytesFromTool());
    out.memory = sim.memory();
    sims_.clear();
    return out;
  };
  {
    // Prepares the parameter file both sessions write, with one changed coefficient so that the
    // write has something to do. This read is recorded in the default folder and so does not count
    // among the four records in "good".
    PtyHost& sim = StartSim(Asymmetric());
    ASSERT_EQ(Run({"read", "--port", sim.devicePath(), "-o", Path("read.json")}).exitCode, 0);
    json doc = json::parse(ReadText(Path("read.json")));
    doc["parameters"]["coefficient"] = 0x0201;
    std::ofstream(Path("template.json")) << doc.dump();
    sims_.clear();
  }
  const Run_ good = session(Path("good"), {});
  // Shows that the comparison session really records: the read, the read before the write, the
  // write and the read-back. Without this, two sessions that both record nothing could look alike.
  ASSERT_EQ(Records("258", Path("good")).size(), 4u);
  std::string broken = Path("broken");
  if (c.fileInPlace) std::ofstream(broken) << "not a folder";
  std::vector<std::string> wrapper = c.wrapper;
  if (c.readOnly) {
    // The folder itself exists and can be entered and listed, but mode 0500 lets nobody create an
    // entry in it, not even its owner.
    broken = Path("broken/instruments");
    fs::create_directories(broken);
    // Root is not held back by permission bits, so the tool has to run as an unprivileged user,
    // here id 65534. The folder is given to that user so that the owner bits of 0500 apply.
    // Without setpriv the case cannot be produced and is skipped.
    if (geteuid() == 0) {
      if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv to drop it";
      // nobody may reach the files of the test, the program and the instrument's port.
      chmod(dir_.c_str(), 0755);
      ASSERT_EQ(chown(broken.c_str(), 65534, 65534), 0);
      wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    chmod(broken.c_str(), 0500);
  }
  const Run_ bad = session(broken, wrapper);
  for (const auto& [g, b] : {std::pair{good.read, bad.read}, std::pair{good.write, bad.write}}) {
    EXPECT_EQ(b.exitCode, g.exitCode) << b.err;
    EXPECT_EQ(b.out, g.out);
    EXPECT_NE(b.err.find("zorvctl: warning: the service record was not written: "), std::string::npos)
        << b.err;
  }
  if (c.readOnly) {
    EXPECT_NE(bad.read.err.find("Permission denied"), std::string::npos) << bad.read.err;
  }
  // Tests the case's own wrapper, not the local variable. The setpriv wrapper is put into the
  // local one alone, so this branch belongs to the file-size limit and not to the permission case.
  if (!c.wrapper.empty()) {
    EXPECT_NE(bad.read.err.find("File too large"), std::string::npos) << bad.read.err;
  }
  EXPECT_EQ(bad.wire, good.wire);
  EXPECT_EQ(bad.memory, good.memory);
  EXPECT_TRUE(Records("258", broken).empty());
  // No half file or temporary file is left.
  std::error_code ec;
  // Directories may have been created before the failure, but no file may remain in them. With a
  // plain file in the folder's place there is nothing to walk.
  if (!c.fileInPlace) {
    for (const auto& e : fs::recursive_directory_iterator(broken, ec)) {
      EXPECT_TRUE(e.is_directory()) << e.path();
    }
  }
}

// In the disk_full case "sh" becomes $0 and the zorvctl command line becomes "$@". The ignored
// signal and the size limit both survive exec. Ignoring SIGXFSZ matters: a write beyond the limit
// then returns "File too large", where the signal's default action would kill the process.
INSTANTIATE_TEST_SUITE_P(
    Records, UnwritableRecords,
    ::testing::Values(
        BrokenFolder{"file_in_its_place", true, {}}, BrokenFolder{"mode_0500", false, {}, true},
        BrokenFolder{"disk_full", false, {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 2; exec \"$@\"", "sh"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordsTest, RestoreBringsTheMemoryBackByteForByte) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string ref = Reference(Asymmetric().curves);
  ASSERT_EQ(Run({"read", "--port", sim.devicePath(), "--reference", ref}).exitCode, 0);
  const std::string record = Records("258")[0];

  // Another set and other curves go in; the record brings back the parameters, then the curves.
  Memory other = FactoryMemory();
  // The other curves go into a file of their own, because ref must still hold the original ones
  // for the restore below.
  const std::string otherRef = Reference(other.curves, "other.bin");
  ProcessResult r = Run({"write", Changed(record, 0x0201, 258, "new.json"), "--port", sim.devicePath(),
                         "--with-curves", otherRef});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Makes sure the memory really differs now; otherwise the final comparison would pass even if
  // the restore did nothing.
  ASSERT_NE(sim.memory(), Asymmetric());

  // The dry run lists the changes from the instrument's value to the record's, 513 (0x0201) back
  // to 4660, and must leave the memory as it was.
  r = Run({"restore", record, "--port", sim.devicePath(), "--dry-run", "--with-curves", ref});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("coefficient: 513 -> 4660"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ranges[17]: 201 -> 122"), std::string::npos) << r.out;
  EXPECT_NE(sim.memory(), Asymmetric());

  r = Run({"restore", record, "--port", sim.devicePath(), "--with-curves", ref});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("verified"), std::string::npos) << r.err;
  // Compares the whole memory, curves included. The curves come from ref by way of --with-curves,
  // the parameters from the record.
  EXPECT_EQ(sim.memory(), Asymmetric());
  // The restore is itself recorded.
  const json last = Load(Records("258").back());
  EXPECT_EQ(last["record"]["command"], "restore (verify)");
}

TEST_F(RecordsTest, RestoreRefusesAnotherSerialNumberUnlessForced) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string ref = Reference(Asymmetric().curves);
  ASSERT_EQ(Run({"read", "--port", sim.devicePath(), "--reference", ref}).exitCode, 0);
  const std::string record = Records("258")[0];
  // Stands for a different unit on the same port. The trace is cleared so that it holds the bytes
  // of the restore alone.
  sim.setMemory(FactoryMemory());  // serial no. 4711
  sim.clearTrace();
  ProcessResult r = Run({"restore", record, "--port", sim.devicePath(), "--with-curves", ref});
  EXPECT_EQ(r.exitCode, 7) << r.err;
  EXPECT_NE(r.err.find("has serial no. 4711"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
  // The refusal needs the instrument's serial number, so a read does take place. The trace must be
  // exactly its nine lower-case letters, with no write command after them.
  EXPECT_EQ(Bytes(sim.bytesFromTool()), "wsdzpkntc");
  EXPECT_EQ(sim.memory(), FactoryMemory());

  r = Run({"restore", record, "--port", sim.devicePath(), "--with-curves", ref, "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With --force the record's serial number goes in as well: the unit that was 4711 now equals the
  // set of 258 in full.
  EXPECT_EQ(sim.memory(), Asymmetric());
}

// One history for a lab: the settings file names a shared folder, --records overrides it.
TEST_F(RecordsTest, FolderFromTheSettingsFileOrTheCommandLine) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string ref = Reference(Asymmetric().curves);
  std::ofstream(Path("config/zorv9000.ini")) << "[PORT]\nCOM=0\n[RECORDS]\nFolder=" << Path("lab") << "\n";
  // Kept for the comparison at the end: the commands may use the settings file but must not
  // rewrite it.
  const std::string settings = ReadText(Path("config/zorv9000.ini"));
  ASSERT_EQ(Run({"read", "--port", sim.devicePath(), "--reference", ref}).exitCode, 0);
  EXPECT_EQ(Records("258", Path("lab")).size(), 1u);
  ASSERT_EQ(Run({"--records", Path("mine"), "read", "--port", sim.devicePath(), "--reference", ref}).exitCode,
            0);
  EXPECT_EQ(Records("258", Path("mine")).size(), 1u);
  // The count in the shared folder stays at one, so --records replaces the configured folder for
  // that run and does not add a second copy.
  EXPECT_EQ(Records("258", Path("lab")).size(), 1u);
  EXPECT_TRUE(Records("258").empty());
  // Run without --records, so history has to find the shared folder through the settings file as
  // well. The record in "mine" is not counted.
  const ProcessResult r = Run({"history"});
  EXPECT_NE(r.out.find("serial no. 258: 1 record, last "), std::string::npos) << r.out;
  EXPECT_EQ(ReadText(Path("config/zorv9000.ini")), settings);
}

TEST_F(RecordsTest, HistoryAndDiff) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string ref = Reference(Asymmetric().curves);
  // An empty history is no error: nothing is printed and the exit code is 0. Asking for a
  // particular serial number without records, further down, gives 1.
  ProcessResult r = Run({"history"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(Run({"read", "--port", sim.devicePath(), "--reference", ref}).exitCode, 0);
  const std::string first = Records("258")[0];
  ASSERT_EQ(
      Run({"write", Changed(first, 0x0201, 258, "new.json"), "--port", sim.devicePath(), "--reference", ref})
          .exitCode,
      0);
  r = Run({"history"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("serial no. 258: 4 records, last "), std::string::npos) << r.out;

  r = Run({"history", "258"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  // Newest first: the read-back, the write with what it changed, the read before it, the first read.
  EXPECT_NE(lines[0].find("  read  complete  no change  ["), std::string::npos) << lines[0];
  // The changed fields are listed by name: ranges and coefficient come from the edited file, and
  // the checksum follows from them. The serial number stayed at 258 and is not listed.
  EXPECT_NE(lines[1].find("  write  complete  ranges, coefficient, checksum  ["), std::string::npos)
      << lines[1];
  EXPECT_NE(lines[3].find("first record"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find(first), std::string::npos) << lines[3];

  r = Run({"history", "258", "--json"});
  ASSERT_EQ(r.exitCode, 0);
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["format"], 1);
  const json list = doc["records"];
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1]["what"], "write");
  EXPECT_EQ(list[1]["changed"], json({"ranges", "coefficient", "checksum"}));
  // The oldest record has nothing before it to be compared with, so the value is null and not an
  // empty list, which would mean "no change".
  EXPECT_EQ(list[3]["changed"], nullptr);
  EXPECT_EQ(list[3]["file"], first);

  r = Run({"history", "999"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no service records of serial no. 999"), std::string::npos) << r.err;

  // diff: records and parameter files alike, field by field.
  const std::string write = Records("258")[2];
  // The exit codes separate three outcomes: 0 for equal, 6 for different, 1 for a file that cannot
  // be read.
  r = Run({"diff", first, write});
  EXPECT_EQ(r.exitCode, 6);
  // Cut off before the checksum line, whose values are not spelled out here. The range entry comes
  // before the coefficient, so the order of the output is checked too.
  EXPECT_EQ(r.out.substr(0, r.out.find("checksum")), "ranges[17]: 122 -> 201\ncoefficient: 4660 -> 513\n");
  // Two reads of an unchanged instrument. Their record and source sections differ, in the command
  // for one, but diff looks at the parameters and finds them equal.
  r = Run({"diff", first, Records("258")[1]});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "");
  r = Run({"diff", first, Path("new.json")});  // a file without a checksum: the checksum is not compared
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_EQ(r.out, "ranges[17]: 122 -> 201\ncoefficient: 4660 -> 513\n");
  r = Run({"diff", "--json", first, write});
  EXPECT_EQ(r.exitCode, 6);
  const json d = json::parse(r.out);
  EXPECT_EQ(d["equal"], false);
  EXPECT_EQ(d["differences"][1]["field"], "coefficient");
  // Typed as in the parameter file, the range table entry by entry.
  EXPECT_EQ(d["format"], 1);
  // The inner braces are key and value pairs, from which nlohmann builds an object. The
  // parentheses around it are needed because the preprocessor would otherwise split the macro's
  // arguments at the commas.
  EXPECT_EQ(d["differences"][0], (json{{"field", "ranges[17]"}, {"a", 122}, {"b", 201}}));
  EXPECT_EQ(d["differences"][1], (json{{"field", "coefficient"}, {"a", 4660}, {"b", 513}}));
  r = Run({"diff", first, Path("missing.json")});
  EXPECT_EQ(r.exitCode, 1);
}

// Splits output at its newlines. A final newline adds no empty entry: "a\nb\n" gives two lines and
// an empty text none, so the size is the number of printed lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One instrument across a serial number change: the write that changed 258 to 772 links the
// records kept under both numbers, for history and for restore.
TEST_F(RecordsTest, HistoryAndRestoreFollowTheInstrumentAcrossASerialChange) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string ref = Reference(Asymmetric().curves);
  ASSERT_EQ(Run({"read", "--port", sim.devicePath(), "--reference", ref}).exitCode, 0);
  const std::string first = Records("258")[0];
  ProcessResult r =
      Run({"write", Changed(first, 0x0201, 772, "new.json"), "--port", sim.devicePath(), "--reference", ref});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A later command knows the instrument by its new number only.
  ASSERT_EQ(Run({"read", "--port", sim.devicePath(), "--reference", ref}).exitCode, 0);
  ASSERT_EQ(Records("772").size(), 1u);
  // The write's read-back still counts under 258, although the instrument answers with 772 by
  // then. Only the later, separate read goes to 772.
  ASSERT_EQ(Records("258").size(), 4u);

  // Either number, with or without leading zeros, must lead to the same joined history. Five
  // records give four lines: the read-back under 258 and the later read under 772 are folded, then
  // come the write, the read before it and the first read.
  for (const char* serial : {"772", "258", "00772"}) {
    r = Run({"history", serial});
    ASSERT_EQ(r.exitCode, 0) << serial << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << serial << "\n" << r.out;  // the two reads alike fold into one line
    EXPECT_NE(lines[0].find(Records("772")[0]), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("no change (2 reads alike since "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("  write  complete  ranges, coefficient, serialNo 258 -> 772, checksum  ["),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[3].find(first), std::string::npos) << lines[3];
    EXPECT_NE(r.err.find("kept under serial no. 258, 772"), std::string::npos) << r.err;
  }

  // The unit's own record of its old number goes back without --force.
  sim.clearTrace();
  // The record says 258 and the instrument says 772. The restore is accepted because the recorded
  // write links the two numbers. The curves were never changed, so the parameters alone bring back
  // the whole memory.
  r = Run({"restore", first, "--port", sim.devicePath(), "--reference", ref});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(sim.memory(), Asymmetric());
  // Another unit still needs it.
  sim.setMemory(FactoryMemory());
  r = Run({"restore", first, "--port", sim.devicePath(), "--reference", ref});
  EXPECT_EQ(r.exitCode, 7) << r.err;
  EXPECT_EQ(sim.memory(), FactoryMemory());
}

TEST_F(RecordsTest, NoRecordKeepsNoneOfAReadOrADryRunButAlwaysOfAWrite) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string ref = Reference(Asymmetric().curves);
  ASSERT_EQ(Run({"--no-record", "read", "--port", sim.devicePath(), "--reference", ref}).exitCode, 0);
  // The option is accepted before and after the command name. It stops the record but not the file
  // asked for with -o, which the write below starts from.
  ASSERT_EQ(
      Run({"read", "--no-record", "--port", sim.devicePath(), "--reference", ref, "-o", Path("set.json")})
          .exitCode,
      0);
  EXPECT_TRUE(Records("258").empty());
  ASSERT_EQ(Run({"--no-record", "probe", "--port", sim.devicePath()}).exitCode, 0);
  const std::string file = Changed(Path("set.json"), 0x0201, 258, "new.json");
  ProcessResult r =
      Run({"--no-record", "write", file, "--port", sim.devicePath(), "--reference", ref, "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Records("258").empty());
  // The same write without --dry-run. The option is overruled with a message, not treated as an
  // error, and the usual three records appear.
  r = Run({"--no-record", "write", file, "--port", sim.devicePath(), "--reference", ref});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("--no-record: a write is always recorded"), std::string::npos) << r.err;
  EXPECT_EQ(Records("258").size(), 3u);  // the read before, the write, the read-back
}

// Files in a shared folder that are no record, or hostile, are named and passed over; what can
// be read is counted, and the newest readable record is the last.
TEST_F(RecordsTest, HistorySkipsAndNamesFilesItCannotRead) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string ref = Reference(Asymmetric().curves);
  ASSERT_EQ(Run({"read", "--port", sim.devicePath(), "--reference", ref}).exitCode, 0);
  ASSERT_EQ(Run({"read", "--port", sim.devicePath(), "--reference", ref}).exitCode, 0);
  const std::string folder = records_ + "/258";
  // The time of the second read, which history has to report as the last one in spite of the
  // later-named files added below.
  const std::string newest = Load(Records("258")[1])["source"]["time"];
  // The year 2999 sorts these names after the real records, so taking the last name as the newest
  // record would pick one of them. Opening a FIFO for reading blocks until a writer appears, hence
  // the time limit on the history runs.
  ASSERT_EQ(mkfifo((folder + "/29991231T000000.000Z_read_x.json").c_str(), 0644), 0);
  std::ofstream(folder + "/29991231T000001.000Z_read_garbage.json") << "\x01garbage{";
  // Well-formed JSON, nested 100000 levels deep. It has to be turned down for its depth, not for a
  // syntax error, and without exhausting the stack.
  std::ofstream(folder + "/29991231T000002.000Z_read_deep.json")
      << "{\"format\": 1, \"record\": " << std::string(100000, '[') << std::string(100000, ']') << "}";
  std::ofstream(folder + "/29991231T000003.000Z_read_set.json") << "{\"format\": 1}";
  fs::create_symlink("/dev/null", folder + "/29991231T000004.000Z_read_link.json");
  // The end of each file name with the reason expected for it. The end is enough, because the
  // message is searched for the name followed directly by ": not read".
  const std::vector<std::pair<std::string, std::string>> skipped = {
      {"x.json", "a FIFO, not a regular file"},
      {"garbage.json", "no JSON"},
      {"deep.json", "nested too deep"},
      {"set.json", "no service record"},
      {"link.json", "a symbolic link, not a regular file"}};

  ProcessResult r = Run({"history"}, std::chrono::seconds(10));
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // An exact match: the five files neither raise the count above 2 nor supply the date.
  EXPECT_EQ(r.out, "serial no. 258: 2 records, last " + newest + "\n");
  for (const auto& [name, why] : skipped)
    EXPECT_NE(r.err.find(name + ": not read (" + why + "), left out"), std::string::npos) << r.err;

  // The leading zero must not make the number octal; 0258 is 258.
  r = Run({"history", "0258"}, std::chrono::seconds(10));
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 2u) << r.out;
  for (const auto& [name, why] : skipped)
    EXPECT_NE(r.err.find(name + ": not read (" + why + "), left out"), std::string::npos) << r.err;

  // Refused as input, not looked up as unknown: a hexadecimal form, the first value beyond 16 bits
  // (65535 is the largest), a negative number, and digits followed by a letter.
  for (const char* bad : {"0x102", "65536", "-1", "25a"}) {
    r = Run({"history", bad});
    EXPECT_EQ(r.exitCode, 1) << bad;
    EXPECT_NE(r.err.find("is no serial number"), std::string::npos) << bad << r.err;
  }
}

}  // namespace

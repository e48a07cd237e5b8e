// zorvctl as a process against the virtual instrument on a pseudo-terminal: every command and
// exit code, the parameter file's round trip, the refusals of bad files, a busy port, a stop
// signal during a write and a hang-up. Expected values are written out here from the
// instrument's encodings, not taken from the tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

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

namespace {

// The literal is split because a hex escape takes every hex digit that follows: without the break,
// the "d" would be read as part of \xB3.
constexpr char kInfo[] =
    "Serwis \xC5\x82\xC3\xB3"
    "d\xC5\xBA";  // "Serwis łódź" in UTF-8

// Now as "2026-12-22T05:40:12Z".
std::string UtcText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // The text is always 20 characters and a terminator. The fixed width lets two such texts be
  // compared as strings to order the times.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The stream is a temporary, so the file is flushed and closed at the end of the statement, before
// a child process is started to read it. Binary mode keeps the bytes as given.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file written by hand, in the short forms a person would use.
json HandWritten() {
  json ranges = json::array();
  // Entry 1 is 6, entry 5 is 26, and from entry 51 on the values wrap at 256. Entry 0 is 0
  // already, as a write would send it, so it adds no difference of its own.
  for (int i = 0; i < 128; ++i) ranges.push_back(i == 0 ? 0 : (i * 5 + 1) % 256);
  // The three dates show the three accepted forms: a plain text, an object with the date, and an
  // object with date and code that must agree. 1072 is 1 * 1000 + 7 * 10 + 2 for 2002.07.01. Many
  // cases below start from this document and spoil one part of it.
  return {{"format", 1},
          {"instrument", "ZORV 9000"},
          {"parameters",
           {{"manufactureDate", "2015.12.31"},
            {"serviceDate", {{"date", "2049.12.31"}}},
            {"curvesDate", {{"date", "2002.07.01"}, {"code", 1072}}},
            {"rangeCount", 41},
            {"ranges", ranges},
            {"coefficient", 4660},
            {"serialNo", 258},
            {"infoText", kInfo}}}};
}

using cli_fixture::ZorvctlTest;

// ---- every command and its exit codes

struct CommandCase {
  // Also becomes the test's name after every other character has been replaced, so two cases must
  // differ in their letters and digits.
  const char* name;
  std::vector<std::string> args;  // {dev}, {ref}, {otherref}, {file} are filled in
  // The last member counts payload bytes or chunks from 0, while the tool's messages count from 1:
  // {NoAck, 'T', 4} is reported as byte 5 of 53, and {WrongAck, 'B', 3} as chunk 4 of 240.
  Fault fault;
  // As the cases show: 1 for wrong usage or an unusable file, 2 when the port cannot be opened, 3
  // when no instrument answers, 4 when a transfer fails after it began, 5 when a read succeeds but
  // the checksum disagrees, and 6 when the read-back differs from what was written.
  int exitCode;
  // Looked for as a part of the output, so a case pins the words that matter and leaves the rest
  // of the text free.
  const char* inErr;  // must appear on stderr
  const char* inOut;  // must appear on stdout
};

// GoogleTest prints a parameter through this operator, so a failure names the case instead of
// dumping its bytes. It has to stand in the namespace of the type to be found.
std::ostream& operator<<(std::ostream& os, const CommandCase& c) { return os << c.name; }

// The shared fixture supplies the simulator and the process helpers, WithParamInterface only the
// parameter, so plain TEST_F tests and table-driven ones run in the same surroundings.
class CommandTest : public ZorvctlTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, ExitCodeAndWords) {
  const CommandCase& c = GetParam();
  PtyHost& sim = StartSim(Asymmetric());
  // Set before the tool starts, so the fault is in place for its very first byte.
  sim.setFault(c.fault);
  const std::string ref = Reference(Asymmetric().curves);
  CurvesBlock other = Asymmetric().curves;
  // One flipped bit keeps the file's length right but changes the checksum computed over it, which
  // is what the case with exit code 5 needs.
  other[100] ^= 0x40;
  const std::string otherRef = Reference(other, "other.bin");
  WriteText(Path("file.json"), HandWritten().dump(2));
  std::vector<std::string> args;
  // Each argument is copied, since the parameter is shared and const. A placeholder is replaced
  // only where it is the whole argument.
  for (std::string a : c.args) {
    if (a == "{dev}") a = sim.devicePath();
    if (a == "{ref}") a = ref;
    if (a == "{otherref}") a = otherRef;
    if (a == "{file}") a = Path("file.json");
    args.push_back(a);
  }
  const ProcessResult r = Run(args);
  // Checked apart from the exit code, so a tool that hangs is told from one that fails.
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, c.exitCode) << "stderr: " << r.err << "\nstdout: " << r.out;
  EXPECT_NE(r.err.find(c.inErr), std::string::npos) << "stderr: " << r.err;
  EXPECT_NE(r.out.find(c.inOut), std::string::npos) << "stdout: " << r.out;
}

const Fault kNone{};
// The altered values follow from Asymmetric() and the hand-written file: serial 258 is 0x0102 and
// byte 1 of N turns it into 259; coefficient 4660 is 0x1234 and byte 0 of K turns it into 4661;
// entry 5 is 5 * 5 + 1 = 26 and comes back as 27. The same altered serial number goes unnoticed
// with --no-verify, which shows that exit code 6 comes from the read-back alone.
INSTANTIATE_TEST_SUITE_P(
    Zorvctl, CommandTest,
    ::testing::Values(
        CommandCase{"version", {"--version"}, kNone, 0, "", "zorvctl 1.0.0"},
        CommandCase{"help names the exit codes", {"--help"}, kNone, 0, "", "6  write: the read-back"},
        CommandCase{"no command", {}, kNone, 1, "a command is required", ""},
        CommandCase{"unknown option", {"read", "--bogus"}, kNone, 1, "--bogus", ""},
        CommandCase{"write without a file", {"write", "--port", "{dev}"}, kNone, 1, "FILE", ""},
        CommandCase{"ports", {"ports"}, kNone, 0, "", "COM4"},
        CommandCase{"ports help tells the latency state", {"ports", "--help"}, kNone, 0, "", "--details"},
        CommandCase{"probe", {"probe", "--port", "{dev}"}, kNone, 0, "answers", ""},
        CommandCase{"probe, silent",
                    {"probe", "--port", "{dev}"},
                    {FaultKind::Silent, 0, 0},
                    3,
                    "no instrument answers",
                    ""},
        CommandCase{"probe, wrong answer",
                    {"probe", "--port", "{dev}"},
                    {FaultKind::WrongAck, kProbe, 0},
                    3,
                    "answered 0x02",
                    ""},
        CommandCase{"probe, no such port",
                    {"probe", "--port", "/dev/zorv-none"},
                    kNone,
                    2,
                    "Unable to open COM port\nDevice: /dev/zorv-none",
                    ""},
        CommandCase{"probe --wait, silent",
                    {"probe", "--port", "{dev}", "--wait", "0.6"},
                    {FaultKind::Silent, 0, 0},
                    3,
                    "no instrument answers",
                    ""},
        CommandCase{"read",
                    {"read", "--port", "{dev}", "--reference", "{ref}"},
                    kNone,
                    0,
                    "",
                    "Serial no.:          258\n"},
        CommandCase{"read shows the coefficient",
                    {"read", "--port", "{dev}", "--reference", "{ref}"},
                    kNone,
                    0,
                    "",
                    "Calibration coeff.:  4660\n"},
        CommandCase{"read, checksum disagrees",
                    {"read", "--port", "{dev}", "--reference", "{otherref}"},
                    kNone,
                    5,
                    "data read, but the stored checksum disagrees with the reference file, or the "
                    "calibration table is out of date",
                    "Info:"},
        CommandCase{"read, reference missing",
                    {"read", "--port", "{dev}", "--reference", "/nonexistent.bin"},
                    kNone,
                    1,
                    "cannot read the reference file /nonexistent.bin: No such file or directory",
                    ""},
        CommandCase{"read, silent",
                    {"read", "--port", "{dev}"},
                    {FaultKind::Silent, 0, 0},
                    3,
                    "Device is not responding (code w): no answer; no instrument answers",
                    ""},
        CommandCase{"read, short k",
                    {"read", "--port", "{dev}"},
                    {FaultKind::ShortPayload, 'k', 1},
                    4,
                    "Device is not responding (code k): the answer came short",
                    ""},
        CommandCase{"read, wrong echo n",
                    {"read", "--port", "{dev}"},
                    {FaultKind::WrongEcho, 'n', 0},
                    4,
                    "Device is not responding (code n): answered 0x4E",
                    ""},
        CommandCase{"read, t unanswered",
                    {"read", "--port", "{dev}"},
                    {FaultKind::Silent, 't', 0},
                    4,
                    "Device is not responding (code t): no answer",
                    ""},
        CommandCase{"write",
                    {"write", "{file}", "--port", "{dev}", "--reference", "{ref}"},
                    kNone,
                    0,
                    "verified",
                    "manufactureDate: no date (code 0) -> 2015.12.31"},
        CommandCase{"write, no reference",
                    {"write", "{file}", "--port", "{dev}"},
                    kNone,
                    1,
                    "Missing zorv5000.bin file",
                    ""},
        CommandCase{"write, T byte 5 unacknowledged",
                    {"write", "{file}", "--port", "{dev}", "--reference", "{ref}"},
                    {FaultKind::NoAck, 'T', 4},
                    4,
                    "Device is not responding  (code T): no acknowledgement for byte 5 of 53\n"
                    "zorvctl: error: sent completely before it: W S D Z N K",
                    ""},
        CommandCase{
            "write, B wrong ack",
            {"write", "{file}", "--port", "{dev}", "--with-curves", "{ref}"},
            {FaultKind::WrongAck, 'B', 3},
            4,
            "Device is not responding  (code B): answered 0x02 instead of the acknowledgement 0x03 for "
            "chunk 4 of 240",
            ""},
        CommandCase{"write, serial stored altered",
                    {"write", "{file}", "--port", "{dev}", "--reference", "{ref}"},
                    {FaultKind::StoreAltered, 'N', 1},
                    6,
                    "serialNo: written 258, read back 259",
                    ""},
        CommandCase{"write, coefficient stored altered",
                    {"write", "{file}", "--port", "{dev}", "--reference", "{ref}"},
                    {FaultKind::StoreAltered, 'K', 0},
                    6,
                    "coefficient: written 4660, read back 4661",
                    ""},
        CommandCase{"write --no-verify misses it",
                    {"write", "{file}", "--port", "{dev}", "--reference", "{ref}", "--no-verify"},
                    {FaultKind::StoreAltered, 'N', 1},
                    0,
                    "data written to the instrument",
                    ""},
        CommandCase{"write, range entry stored altered",
                    {"write", "{file}", "--port", "{dev}", "--reference", "{ref}"},
                    {FaultKind::StoreAltered, 'P', 5},
                    6,
                    "ranges[5]: written 26, read back 27",
                    ""},
        CommandCase{"auto finds no instrument on a machine without ports",
                    {"probe", "--port", "auto"},
                    kNone,
                    3,
                    "--port auto: no",
                    ""},
        CommandCase{"disconnect",
                    {"disconnect", "--port", "{dev}"},
                    kNone,
                    0,
                    "disconnect request sent; the instrument acknowledged it",
                    ""},
        CommandCase{"disconnect, unanswered",
                    {"disconnect", "--port", "{dev}"},
                    {FaultKind::NoAck, kDisconnect, 0},
                    3,
                    "Device is not responding  (code 2(hex))",
                    ""},
        CommandCase{"quiet read says nothing on stderr",
                    {"--quiet", "read", "--port", "{dev}"},
                    kNone,
                    0,
                    "",
                    "Serial no."}),
    [](const ::testing::TestParamInfo<CommandCase>& info) {
      std::string name;
      // GoogleTest accepts only letters, digits and underscores in a test name: "probe, silent"
      // becomes "probe__silent". The cast is needed because isalnum is undefined for negative char
      // values.
      for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// The table above can only look for words that must be there. That nothing at all was printed
// needs an exact comparison.
TEST_F(ZorvctlTest, QuietMeansNothingOnStderrForAGoodRead) {
  PtyHost& sim = StartSim(Asymmetric());
  const ProcessResult r = Run({"--quiet", "read", "--port", sim.devicePath()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}

// As the window's search: probes until the instrument answers, opening the port for each.
TEST_F(ZorvctlTest, ProbeWaitsUntilTheInstrumentAnswers) {
  PtyHost& sim = StartSim(FactoryMemory());
  // The instrument is silent from the start, so the first probes have to fail.
  sim.setFault({FaultKind::Silent, 0, 0});
  // Started without waiting for its end, because the instrument must come to life while the tool
  // is still probing.
  ChildProcess probe(Args({"probe", "--port", sim.devicePath(), "--wait", "10"}), env_);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  sim.clearFault();
  const ProcessResult r = probe.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The port is opened again for each probe, so two opens prove at least one failed attempt before
  // the good one.
  EXPECT_GE(sim.opensSeen(), 2);
  // Well below the 10 s allowed: the tool ends at the first answer instead of using up the whole
  // wait.
  EXPECT_LT(r.seconds, 5.0);
  const std::string sent = Bytes(sim.bytesFromTool());
  // Compared with a text of the same length made of the probe byte alone, so no other command may
  // have slipped in between.
  EXPECT_EQ(sent, std::string(sent.size(), '\x03'));  // probes only
}

// Each hint speaks of what the user gave: a device path is mended where it was named, not in the
// settings file of a COM entry never used; a file that cannot be written or read is named with
// the system's reason.
TEST_F(ZorvctlTest, MessagesSpeakOfWhatWasGiven) {
  PtyHost& sim = StartSim(FactoryMemory());
  const std::string ref = Reference(FactoryMemory().curves);
  WriteText(Path("set.json"), HandWritten().dump(2));
  // A folder with the name of a file exists but cannot be read as one, which must give another
  // reason than a missing file.
  std::filesystem::create_directory(Path("folder.json"));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> inErr;
    // Words that would send the user to the wrong place: hints about the settings file when a
    // device path was given, or the name of a temporary file the user never chose.
    std::vector<std::string> notInErr;
  };
  // /etc/passwd exists but is no serial port, and /dev/nonexistent does not exist: both end with
  // 2, yet the advice differs. The other cases fail over a file and end with 1, although a working
  // instrument is there for those that name a port.
  const std::vector<Case> cases = {
      {{"probe", "--port", "/etc/passwd"},
       2,
       {"zorvctl: error: Unable to open COM port\nDevice: /etc/passwd\n", "This device is no serial port."},
       {"[DEVICES]", "COM1", "settings file"}},
      {{"probe", "--port", "/dev/nonexistent"},
       2,
       {"There is no such device.", "Name a device that is there instead, for example\n  "},
       {"[DEVICES]", "settings file"}},
      {{"read", "--port", sim.devicePath(), "--reference", ref, "-o", "/nonexistent/dir/x.json"},
       1,
       {"zorvctl: error: cannot create a file beside /nonexistent/dir/x.json: No such file or directory"},
       {".tmp"}},
      {{"write", Path("gone.json"), "--port", sim.devicePath()},
       1,
       {"zorvctl: error: cannot read " + Path("gone.json") + ": no such file"},
       {}},
      {{"diff", Path("set.json"), Path("folder.json")},
       1,
       {"zorvctl: error: cannot read " + Path("folder.json") + ": a folder, not a regular file"},
       {}},
      {{"read", "--port", sim.devicePath(), "--reference", Path("folder.json")},
       1,
       {"zorvctl: error: cannot read the reference file " + Path("folder.json") + ": it is a folder"},
       {}},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Run(c.args);
    // The third argument labels the case in a failure message, so every case needs at least three.
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[2] << "\n" << r.err;
    for (const std::string& text : c.inErr)
      EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    for (const std::string& text : c.notInErr)
      EXPECT_EQ(r.err.find(text), std::string::npos) << text << "\n" << r.err;
  }
}

TEST_F(ZorvctlTest, PortsAsJson) {
  const ProcessResult r = Run({"ports", "--json"});
  // Stops the test here on failure, as parsing the output of a failed run would throw and hide the
  // message.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["format"], 1);
  // Must be an ASSERT: the next check reads element 3 of a const array, which nlohmann::json does
  // not guard against an index out of range.
  ASSERT_EQ(doc["entries"].size(), 4u);
  EXPECT_EQ(doc["entries"][3]["entry"], "COM4");
  EXPECT_TRUE(doc["ports"].is_array());
}

// ---- the port as the window names it

TEST_F(ZorvctlTest, ComEntryFromTheSettingsFileAndTheLastUsedPort) {
  PtyHost& sim = StartSim(Asymmetric());
  // One settings file serves both ways of choosing: the name COM3 is looked up under [DEVICES],
  // and the remembered number, which counts from 0, leads to the same entry when no port is given.
  WriteText(Path("config/zorv9000.ini"), "[PORT]\nCOM=2\n[DEVICES]\nCOM3=" + sim.devicePath() + "\n");
  const ProcessResult named = Run({"probe", "--port", "COM3"});
  EXPECT_EQ(named.exitCode, 0) << named.err;
  const ProcessResult last = Run({"probe"});  // [PORT] COM=2 is the third entry
  EXPECT_EQ(last.exitCode, 0) << last.err;
  EXPECT_NE(last.err.find("COM 3 (" + sim.devicePath() + ")"), std::string::npos) << last.err;
  // The listing has to show where the device path comes from, here the settings file.
  const ProcessResult ports = Run({"ports"});
  EXPECT_NE(ports.out.find("COM3  " + sim.devicePath() + "  (settings file)"), std::string::npos)
      << ports.out;
}

// A remembered entry outside the four (a file edited by hand) is "COM 4", as in the window.
TEST_F(ZorvctlTest, RememberedPortOutsideTheFourEntriesIsTheLast) {
  PtyHost& sim = StartSim(Asymmetric());
  // Only COM4 leads to the simulator, so a probe that succeeds proves the number 9 was taken as
  // the last entry.
  WriteText(Path("config/zorv9000.ini"), "[PORT]\nCOM=9\n[DEVICES]\nCOM4=" + sim.devicePath() + "\n");
  const ProcessResult r = Run({"probe"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("COM 4 (" + sim.devicePath() + ")"), std::string::npos) << r.err;
}

TEST_F(ZorvctlTest, DefaultReferenceFromTheUsersDataFolder) {
  PtyHost& sim = StartSim(Asymmetric());
  // mkdir makes one level at a time, so the parent folder has to come first.
  mkdir(Path("data").c_str(), 0700);
  mkdir(Path("data/zorv9000").c_str(), 0700);
  CurvesBlock other = Asymmetric().curves;
  // The last byte of the 7680, so a checksum that stopped short of the end of the block would miss
  // the change.
  other[7679] ^= 1;
  Reference(other, "data/zorv9000/zorv5000.bin");
  const ProcessResult r = Run({"read", "--port", sim.devicePath()});
  // Exit code 5 proves that the file was found and used: a read that is given no reference and
  // finds none ends with 0.
  EXPECT_EQ(r.exitCode, 5) << r.err;
  EXPECT_NE(r.out.find(Path("data/zorv9000/zorv5000.bin")), std::string::npos) << r.out;
}

// ---- the parameter file

TEST_F(ZorvctlTest, ReadWritesTheFileByMeaning) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string ref = Reference(Asymmetric().curves);
  // Taken just before and just after the run, so the time in the file must lie between the two,
  // however slow the machine is.
  const std::string before = UtcText();
  const ProcessResult r = Run({"read", "--port", sim.devicePath(), "--reference", ref, "-o", Path("p.json")});
  const std::string after = UtcText();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With -o the result goes to the file alone; stdout stays empty.
  EXPECT_EQ(r.out, "");
  const json doc = json::parse(ReadText(Path("p.json")));
  EXPECT_EQ(doc["format"], 1);
  const json& p = doc["parameters"];
  // Code 0 is no calendar date, so the date is null and the code has to be kept beside it to write
  // the same value back.
  EXPECT_TRUE(p["manufactureDate"]["date"].is_null());
  EXPECT_EQ(p["manufactureDate"]["code"], 0);
  // The readable form alone where it says everything: the raw one only for what it would lose.
  EXPECT_EQ(p["serviceDate"], json({{"date", "2015.12.31"}}));
  EXPECT_EQ(p["curvesDate"], json({{"date", "2002.07.01"}}));
  EXPECT_EQ(p["rangeCount"], 41);
  EXPECT_EQ(p["ranges"].size(), 128u);
  // 127 * 7 + 3 = 892, and 892 & 0xFF = 124.
  EXPECT_EQ(p["ranges"][127], (127 * 7 + 3) & 0xFF);
  EXPECT_EQ(p["coefficient"], 0x1234);
  EXPECT_EQ(p["serialNo"], 0x0102);
  EXPECT_EQ(p["infoText"]["text"], kInfo);
  // 24 digits are the first 12 bytes: the 11 characters of the text, one byte each, and the zero
  // that ends it. The three Polish letters take one byte here but two in UTF-8.
  EXPECT_EQ(p["infoText"]["bytes"].get<std::string>().substr(0, 24), "53657277697320b3f3649f00");
  // Digits 100 to 105 are bytes 50 to 52, the last three of the field. The 0xAA lies behind the
  // end of the text, so the text alone would lose it; that is why the file carries the bytes as
  // well.
  EXPECT_EQ(p["infoText"]["bytes"].get<std::string>().substr(100, 6), "aa0000");
  EXPECT_EQ(p["checksum"], Asymmetric().crc);
  EXPECT_EQ(doc["source"]["serialNo"], 258);
  EXPECT_EQ(doc["source"]["port"], sim.devicePath());
  EXPECT_EQ(doc["source"]["tool"], "zorvctl 1.0.0");
  EXPECT_EQ(doc["source"]["reference"]["agrees"], true);
  // The time of the read in UTC, to the second; the text's order is the time's.
  const std::string time = doc["source"]["time"];
  EXPECT_EQ(time.size(), before.size()) << time;
  EXPECT_LE(before, time);
  EXPECT_LE(time, after);

  // The same read printed instead of saved has to give the same parameters.
  const ProcessResult printed = Run({"read", "--port", sim.devicePath(), "--json"});
  EXPECT_EQ(json::parse(printed.out)["parameters"], p);
}

TEST_F(ZorvctlTest, RoundTripGivesTheSameMemoryByteForByte) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string ref = Reference(Asymmetric().curves);
  // No reference is given: the parameters can be saved without one.
  ASSERT_EQ(Run({"read", "--port", sim.devicePath(), "-o", Path("p.json")}).exitCode, 0);

  // The parameters alone, onto an instrument with the same curves.
  Memory factory = FactoryMemory();
  factory.curves = Asymmetric().curves;
  // The checksum covers the curves, so it has to be computed again once they have been exchanged;
  // otherwise the starting memory would not be consistent in itself.
  factory.crc = MemoryCrc(factory);
  sim.setMemory(factory);
  ProcessResult r = Run({"write", Path("p.json"), "--port", sim.devicePath(), "--reference", ref});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The whole memory is compared, so the bytes behind the info text, the date without a calendar
  // day and the checksum must all survive the way through the file.
  EXPECT_EQ(sim.memory(), Asymmetric());

  // With the curves, onto a factory instrument.
  sim.setMemory(FactoryMemory());
  // This time the instrument's curves differ too, so only a write that sends B can make the
  // memories equal.
  r = Run({"write", Path("p.json"), "--port", sim.devicePath(), "--with-curves", ref});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(sim.memory(), Asymmetric());
  EXPECT_NE(r.err.find("data (including the calibration curves) written to the instrument"),
            std::string::npos);
}

TEST_F(ZorvctlTest, HandWrittenFileReachesTheInstrument) {
  PtyHost& sim = StartSim(FactoryMemory());
  const std::string ref = Reference(FactoryMemory().curves);
  WriteText(Path("hand.json"), HandWritten().dump());
  const ProcessResult r = Run({"write", Path("hand.json"), "--port", sim.devicePath(), "--reference", ref});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Memory expected = FactoryMemory();
  // Manufacture, service and curves date. A code is day * 1000 + month * 10 + last digit of the
  // year + decade * 200: 2015.12.31 gives 31000 + 120 + 5 + 200 = 31325, and 2049.12.31 gives
  // 31000 + 120 + 9 + 800 = 31929.
  expected.dateCodes = {31325, 31929, 1072};
  // The file's 41 is stored plus one.
  expected.rangeCountByte = 42;
  for (int i = 0; i < 128; ++i)
    expected.ranges[i] = static_cast<std::uint8_t>(i == 0 ? 0 : (i * 5 + 1) % 256);
  expected.coefficient = 0x1234;
  expected.serialNo = 0x0102;
  // Cleared first, so the bytes behind the 11 of the text are expected as zeros and nothing of the
  // factory text may remain.
  expected.infoText = {};
  const std::uint8_t text[] = {'S', 'e', 'r', 'w', 'i', 's', ' ', 0xB3, 0xF3, 'd', 0x9F};
  std::copy(std::begin(text), std::end(text), expected.infoText.begin());
  // Computed last, when every field it covers has its final value.
  expected.crc = MemoryCrc(expected);
  EXPECT_EQ(sim.memory(), expected);
  // The window's command order, every byte acknowledged, then the read-back.
  const std::string tool = Bytes(sim.bytesFromTool());
  const std::string order =
      "wsdzpkntc"
      "W"
      "S"
      "D"
      "Z"
      "N"
      "K"
      "T"
      "P"
      "C"
      "wsdzpkntc";
  std::string letters;
  // Walks from command letter to command letter. Payloads must be skipped because their bytes can
  // look like letters, as the "S" of "Serwis" does.
  for (std::size_t i = 0; i < tool.size();) {
    letters += tool[i];
    const char c = tool[i];
    // Capital letters write and carry a payload; the small ones only ask, so the tool sends
    // nothing after them. W with its two bytes moves the index on by 3, w by 1.
    const std::size_t payload = std::isupper(static_cast<unsigned char>(c)) ? PayloadLength(c) : 0;
    i += 1 + payload;
  }
  // The first read supplies the old values for the list of changes, and the second one is the
  // verification.
  EXPECT_EQ(letters, order);
  // 4711 is the factory serial number, so the left side comes from the instrument and the right
  // side from the file.
  EXPECT_NE(r.out.find("serialNo: 4711 -> 258"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ranges[1]: 1 -> 6"), std::string::npos) << r.out;
}

// Range entry 0 of a file goes out as 0, as the window sends it, and is no change to report.
TEST_F(ZorvctlTest, RangeEntryZeroOfAFileIsWrittenAsZero) {
  PtyHost& sim = StartSim(FactoryMemory());
  const std::string ref = Reference(FactoryMemory().curves);
  json file = HandWritten();
  // Any value but 0 would do: the write must neither send it nor refuse the file over it.
  file["parameters"]["ranges"][0] = 77;
  WriteText(Path("entry0.json"), file.dump());
  const ProcessResult r = Run({"write", Path("entry0.json"), "--port", sim.devicePath(), "--reference", ref});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(sim.memory().ranges[0], 0);
  // The neighbour has changed from its factory value, so the zero above comes from a write that
  // really took place.
  EXPECT_EQ(sim.memory().ranges[1], 6);
  EXPECT_EQ(r.out.find("ranges[0]"), std::string::npos) << r.out;
}

TEST_F(ZorvctlTest, DryRunSendsNothingButTheRead) {
  PtyHost& sim = StartSim(FactoryMemory());
  const std::string ref = Reference(FactoryMemory().curves);
  WriteText(Path("hand.json"), HandWritten().dump());
  // The curves are named as well, so a dry run that sent even a B would show in the bytes below.
  const ProcessResult r =
      Run({"write", Path("hand.json"), "--port", sim.devicePath(), "--with-curves", ref, "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Exactly the nine read letters: they are needed to show the changes, and no capital letter
  // follows them.
  EXPECT_EQ(Bytes(sim.bytesFromTool()), "wsdzpkntc");
  EXPECT_EQ(sim.memory(), FactoryMemory());
  EXPECT_NE(r.out.find("coefficient: 1234 -> 4660"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("curves: from " + ref), std::string::npos) << r.out;
}

// A write with curves takes some 9 s on a real line: a person at a terminal sees it go; a
// script reading stderr gets no bar.
TEST_F(ZorvctlTest, ProgressBarOnlyOnATerminal) {
  PtyHost& sim = StartSim(FactoryMemory());
  const std::string ref = Reference(FactoryMemory().curves);
  WriteText(Path("hand.json"), HandWritten().dump());
  const std::vector<std::string> args =
      Args({"write", Path("hand.json"), "--port", sim.devicePath(), "--with-curves", ref});
  // The third argument gives the child a terminal for its output, which is what the tool's choice
  // to draw a bar depends on.
  ChildProcess onTerminal(args, env_, true);
  const ProcessResult shown = onTerminal.Wait();
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  // 194 parameter bytes and 7680 of curves, the last line with nothing left to wait for.
  EXPECT_NE(shown.err.find("\r[##############################]  7874/7874 bytes, 0 s left"),
            std::string::npos)
      << shown.err;
  ChildProcess onPipe(args, env_);
  const ProcessResult quiet = onPipe.Wait();
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  // Every state of the bar contains this word, so its absence shows that not one redraw reached
  // the pipe.
  EXPECT_EQ(quiet.err.find("bytes"), std::string::npos) << quiet.err;
}

// The progress line as a 50-column terminal receives it, on a line paced at 9600 baud: every
// redraw stays within 49 columns and blanks what the one before left, and the first estimate of
// the time left is the line's time, not a guess from the first few acknowledgements.
TEST_F(ZorvctlTest, ProgressLineFitsErasesAndEstimatesFromTheWire) {
  HostOptions paced;
  // Without pacing the transfer would be over almost at once, leaving too few redraws and no
  // meaningful time to estimate.
  paced.pace = true;
  PtyHost& sim = StartSim(FactoryMemory(), paced);
  const std::string ref = Reference(FactoryMemory().curves);
  WriteText(Path("hand.json"), HandWritten().dump());
  ChildProcess child(Args({"write", Path("hand.json"), "--port", sim.devicePath(), "--with-curves", ref}),
                     env_, true, 50);
  const ProcessResult r = child.Wait();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> redraws;
  // The terminal turns each newline into \r\n; a redraw is a \r of the program's own.
  for (std::size_t at = r.err.find('\r'); at != std::string::npos; at = r.err.find('\r', at + 1))
    if (r.err.compare(at, 2, "\r\n") != 0)
      redraws.push_back(r.err.substr(at + 1, r.err.find_first_of("\r\n", at + 1) - at - 1));
  // Stops here if there are too few, because front() and back() below need a list that is not
  // empty.
  ASSERT_GE(redraws.size(), 10u) << r.err;
  std::size_t onScreen = 0;
  for (const std::string& line : redraws) {
    // Drops the blanks that only erase, leaving what can be seen. For a line of blanks alone, npos
    // + 1 wraps to 0 and the result is empty.
    const std::string drawn = line.substr(0, line.find_last_not_of(' ') + 1);
    // One column less than the terminal has, since a character in the last column can make the
    // cursor wrap and the next \r would then return to the wrong line.
    EXPECT_LE(drawn.size(), 49u) << line;
    // The whole line, blanks included, has to cover what the last redraw left visible: after 48
    // visible characters a line with 45 needs at least 3 blanks.
    EXPECT_GE(line.size(), onScreen) << "leaves characters of the line before: \"" << line << "\"";
    EXPECT_NE(drawn.find(" bytes, "), std::string::npos) << line;
    // Only visible characters have to be covered by the next redraw, so the trailing blanks are
    // not counted.
    onScreen = drawn.size();
  }
  EXPECT_EQ(
      redraws.back().substr(0, redraws.back().find_last_not_of(' ') + 1).substr(redraws.back().find(']')),
      "]  7874/7874 bytes, 0 s left");
  // 7874 payload bytes, 434 acknowledgements (194 bytes, 240 chunks) and ten letters: 8.7 s of line.
  const int first = std::stoi(redraws.front().substr(redraws.front().find("bytes, ") + 7));
  // The first estimate may be off by 40 percent either way: for a run of 10 s it has to lie
  // between 6 and 14.
  EXPECT_GE(first, r.seconds * 0.6) << redraws.front() << " of a write that took " << r.seconds << " s";
  EXPECT_LE(first, r.seconds * 1.4) << redraws.front() << " of a write that took " << r.seconds << " s";
}

// ---- bad files: refused with the field named, and the port never opened

struct BadFile {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything. It changes a
  // fresh copy of the hand-written document.
  void (*spoil)(json*);
  // The path the message has to name, with dots between keys and an index in brackets; "(file)"
  // stands for trouble with the text as a whole.
  const char* field;
  const char* message;
};

std::ostream& operator<<(std::ostream& os, const BadFile& c) { return os << c.name; }

class BadFileTest : public ZorvctlTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFileTest, RefusedBeforeThePortIsOpened) {
  const BadFile& c = GetParam();
  PtyHost& sim = StartSim(FactoryMemory());
  const std::string ref = Reference(FactoryMemory().curves);
  json doc = HandWritten();
  // One change to an otherwise good document, so the refusal can have only this cause.
  c.spoil(&doc);
  // Broken syntax cannot be made by editing a json value, so this case gets its own text; the
  // second comma is its 14th character. The name is turned into a std::string because == on two
  // char pointers would compare addresses.
  WriteText(Path("bad.json"), std::string(c.name) == "no JSON" ? "{\"format\": 1,," : doc.dump());
  const ProcessResult r = Run({"write", Path("bad.json"), "--port", sim.devicePath(), "--with-curves", ref});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(Path("bad.json") + ": " + c.field + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was written to the instrument"), std::string::npos) << r.err;
  // Stricter than the check for bytes: even opening the port and closing it again without sending
  // would fail here.
  EXPECT_EQ(sim.opensSeen(), 0);
  EXPECT_TRUE(sim.bytesFromTool().empty());
  EXPECT_EQ(sim.memory(), FactoryMemory());
}

// Returns a reference into the document, so a change made through it changes the document itself.
json& P(json* doc) { return (*doc)["parameters"]; }

INSTANTIATE_TEST_SUITE_P(
    Zorvctl, BadFileTest,
    ::testing::Values(
        BadFile{"no JSON", [](json*) {}, "(file)",
                "line 1, column 14: ',' where a key in quotes was expected"},
        BadFile{"unknown format", [](json* d) { (*d)["format"] = 2; }, "format", "format 2 is not known"},
        BadFile{"no format", [](json* d) { d->erase("format"); }, "format", "missing"},
        BadFile{"other instrument", [](json* d) { (*d)["instrument"] = "ZORV 8000"; }, "instrument",
                "no parameter set of a ZORV 9000"},
        BadFile{"misspelt key",
                [](json* d) {
                  P(d)["coeficient"] = 1;
                },
                "parameters.coeficient", "unknown key"},
        BadFile{"missing coefficient", [](json* d) { P(d).erase("coefficient"); }, "parameters.coefficient",
                "missing"},
        BadFile{"127 ranges",
                [](json* d) {
                  // Erases by index, here the last of the 128 entries.
                  P(d)["ranges"].erase(127);
                },
                "parameters.ranges", "127 entries, 128 expected"},
        BadFile{"range above 255",
                [](json* d) {
                  P(d)["ranges"][17] = 256;
                },
                "parameters.ranges[17]", "Wrong range format (number expected): 256"},
        BadFile{"range as text",
                [](json* d) {
                  // A text is refused even if it spells a valid number; the file has to hold a
                  // number.
                  P(d)["ranges"][3] = "12";
                },
                "parameters.ranges[3]", "Wrong range format (number expected)"},
        BadFile{"range below 0",
                [](json* d) {
                  P(d)["ranges"][40] = -1;
                },
                "parameters.ranges[40]", "Wrong range format (number expected)"},
        BadFile{"coefficient 65536",
                [](json* d) {
                  P(d)["coefficient"] = 65536;
                },
                "parameters.coefficient", "Wrong value (number expected): 65536"},
        BadFile{"coefficient with a fraction",
                [](json* d) {
                  P(d)["coefficient"] = 12.5;
                },
                "parameters.coefficient", "Wrong value (number expected)"},
        BadFile{"serial number -1",
                [](json* d) {
                  // The field is an unsigned 16-bit number, so a negative value must be refused
                  // rather than wrapped to 65535.
                  P(d)["serialNo"] = -1;
                },
                "parameters.serialNo", "Wrong value (number expected)"},
        BadFile{"no ranges",
                [](json* d) {
                  P(d)["rangeCount"] = 0;
                },
                "parameters.rangeCount", "1..127"},
        BadFile{"128 ranges",
                [](json* d) {
                  P(d)["rangeCount"] = 128;
                },
                "parameters.rangeCount", "1..127"},
        BadFile{"no calendar date",
                [](json* d) {
                  P(d)["serviceDate"]["date"] = "2024.02.30";
                },
                "parameters.serviceDate.date", "Wrong date format (yyyy.mm.dd expected)"},
        BadFile{"date with one point",
                [](json* d) {
                  // The short form is reported under the same ".date" path as the long one.
                  P(d)["manufactureDate"] = "2024.02";
                },
                "parameters.manufactureDate.date", "Wrong date format (yyyy.mm.dd expected)"},
        BadFile{"date after 2049",
                [](json* d) {
                  P(d)["serviceDate"]["date"] = "2050.01.01";
                },
                "parameters.serviceDate.date", "Wrong date format (yyyy.mm.dd expected)"},
        BadFile{"date and code disagree",
                [](json* d) {
                  // The code 1073 would be 2003.07.01, while the date beside it is still
                  // 2002.07.01.
                  P(d)["curvesDate"]["code"] = 1073;
                },
                "parameters.curvesDate", "has the code 1072, not 1073"},
        BadFile{"code out of range",
                [](json* d) {
                  // A null date lets the code stand alone, so the code's own range is what gets
                  // checked.
                  P(d)["curvesDate"] = {{"date", nullptr}, {"code", 65536}};
                },
                "parameters.curvesDate.code", "0..65535"},
        BadFile{"text with no byte",
                [](json* d) {
                  // Characters are counted from 1 and not in bytes: five come before the snowman,
                  // which takes three bytes in UTF-8.
                  P(d)["infoText"] = "Snow \xE2\x98\x83";
                },
                "parameters.infoText", "character 6 (U+2603) has no byte"},
        BadFile{"text of 54 characters",
                [](json* d) {
                  P(d)["infoText"] = std::string(54, 'x');
                },
                "parameters.infoText", "54 characters, at most 53"},
        BadFile{"bytes of the wrong length",
                [](json* d) {
                  // 4 + 100 = 104 digits, one byte short of the field.
                  P(d)["infoText"] = {{"text", "ab"}, {"bytes", "6162" + std::string(100, '0')}};
                },
                "parameters.infoText.bytes", "104 hex digits, 106 (53 bytes) expected"},
        BadFile{"text and bytes disagree",
                [](json* d) {
                  // 4 + 102 = 106 digits is the right length, so only the contents can be refused:
                  // "ab" is 61 62, not 61 63.
                  P(d)["infoText"] = {{"text", "ab"}, {"bytes", "6163" + std::string(102, '0')}};
                },
                "parameters.infoText", "\"text\" and \"bytes\" disagree"},
        BadFile{"checksum out of range",
                [](json* d) {
                  P(d)["checksum"] = 70000;
                },
                "parameters.checksum", "0..65535"}),
    [](const ::testing::TestParamInfo<BadFile>& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// ---- hostile files: what a careless or hostile editor leaves in a file, refused by every
// command that reads one, in a message of a few lines that quotes nothing raw

std::string HandWrittenText() { return HandWritten().dump(2); }

// The hand-written file with the first occurrence of `from` replaced by `to`.
std::string Edited(const std::string& from, const std::string& to) {
  std::string text = HandWrittenText();
  const std::size_t at = text.find(from);
  // EXPECT and not ASSERT, since ASSERT can only be used in functions that return nothing. If the
  // pattern is gone, the text comes back unchanged and the test has already failed.
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string Nested(std::size_t depth) {
  // The brackets are balanced, so the text is valid JSON and the depth is the only reason to
  // refuse it.
  return "{\"format\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
}

struct HostileFile {
  const char* name;
  // Called when the test runs, so the large texts are built only then.
  std::string (*text)();
  const char* message;  // the problem, after "FILE: "
};

std::ostream& operator<<(std::ostream& os, const HostileFile& c) { return os << c.name; }

class HostileFileTest : public ZorvctlTest, public ::testing::WithParamInterface<HostileFile> {};

TEST_P(HostileFileTest, EveryCommandRefusesItAndSendsNothing) {
  const HostileFile& c = GetParam();
  PtyHost& sim = StartSim(FactoryMemory());
  const std::string ref = Reference(FactoryMemory().curves);
  const std::string file = Path("hostile.json");
  WriteText(file, c.text());
  // All the commands here that read a parameter file, so each has to apply the same checks. diff
  // needs no port and gets the bad file on both sides.
  const std::vector<std::vector<std::string>> commands = {
      {"write", file, "--port", sim.devicePath(), "--with-curves", ref},
      {"restore", file, "--port", sim.devicePath(), "--reference", ref},
      {"diff", file, file}};
  for (const std::vector<std::string>& command : commands) {
    const ProcessResult r = Run(command);
    EXPECT_EQ(r.exitCode, 1) << command[0] << ": " << r.err;
    EXPECT_NE(r.err.find(file + ": " + c.message), std::string::npos) << command[0] << ": " << r.err;
    // Keeps the message short whatever the file holds: the value of 100000 digits may be quoted
    // only in part.
    EXPECT_LT(r.err.size(), 1000u) << command[0];
    // The broken byte has to be described, not copied, as it could upset a terminal or a log.
    EXPECT_EQ(r.err.find('\xFF'), std::string::npos) << command[0] << ": a raw byte echoed";
  }
  // Checked after all the commands, so it covers every one of them.
  EXPECT_EQ(sim.opensSeen(), 0);
  EXPECT_TRUE(sim.bytesFromTool().empty());
  EXPECT_EQ(sim.memory(), FactoryMemory());
}

INSTANTIATE_TEST_SUITE_P(
    Zorvctl, HostileFileTest,
    ::testing::Values(
        HostileFile{"number too large for a double", [] { return Edited("4660", "1e400"); },
                    "(file): line 5, column 20: the number \"1e400\" is too large"},
        HostileFile{"negative number too large",
                    [] { return Edited("\"rangeCount\": 41", "\"rangeCount\": -1e400"); },
                    "(file): line 12, column 19: the number \"-1e400\" is too large"},
        HostileFile{"1e309 alone", [] { return std::string("1e309"); },
                    "(file): line 1, column 1: the number \"1e309\" is too large"},
        HostileFile{"nested 50000 deep", [] { return Nested(50000); }, "(file): nested too deep"},
        HostileFile{"nested 100000 deep", [] { return Nested(100000); }, "(file): nested too deep"},
        HostileFile{"a key twice",
                    [] { return Edited("\"serialNo\": 258", "\"serialNo\": 258, \"serialNo\": 772"); },
                    "parameters.serialNo: the key \"serialNo\" is given twice; keep one of them"},
        HostileFile{"a byte that is no UTF-8", [] { return Edited("Serwis", "Serw\xFFis"); },
                    "(file): line 10, column 22: a byte that is no UTF-8 text"},
        HostileFile{"an empty key", [] { return Edited("\"format\": 1", "\"\": 0, \"format\": 1"); },
                    "(the empty key \"\"): unknown key"},
        HostileFile{
            "a long text for a number", [] { return Edited("4660", "\"" + std::string(100000, '7') + "\""); },
            "parameters.coefficient: Wrong value (number expected): \"777777777777777777777777\"... is no "
            "whole number"},
        HostileFile{"a missing colon", [] { return Edited("\"serialNo\": 258", "\"serialNo\" 258"); },
                    "(file): line 143, column 16: a number where ':' after the key was expected"},
        HostileFile{"a trailing comma",
                    [] { return Edited("\"instrument\": \"ZORV 9000\"", "\"instrument\": \"ZORV 9000\",}"); },
                    "(file): line 3, column 29: '}' where a key in quotes was expected"},
        HostileFile{"cut short", [] { return HandWrittenText().substr(0, 40); },
                    "(file): line 3, column 24: a text without its closing quote"},
        HostileFile{"empty", [] { return std::string("  \n"); }, "(file): the file is empty"}),
    [](const ::testing::TestParamInfo<HostileFile>& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(ZorvctlTest, EveryProblemOfAFileIsNamedInOneRun) {
  PtyHost& sim = StartSim(FactoryMemory());
  const std::string ref = Reference(FactoryMemory().curves);
  json doc = HandWritten();
  // Four faults in four fields: a checker that stopped at the first would leave three of them for
  // later runs.
  doc["parameters"]["ranges"][17] = 256;
  doc["parameters"]["coefficient"] = 65536;
  doc["parameters"]["serviceDate"] = "2024.02.30";
  doc["parameters"]["infoText"] = "Snow \xE2\x98\x83";
  WriteText(Path("four.json"), doc.dump(2));
  const ProcessResult r = Run({"write", Path("four.json"), "--port", sim.devicePath(), "--with-curves", ref});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string prefix = "zorvctl: error: " + Path("four.json") + ": ";
  // Each problem must carry the full prefix with program and file name. Their order is not
  // checked.
  for (const char* line :
       {"parameters.infoText: character 6 (U+2603) has no byte",
        "parameters.serviceDate.date: Wrong date format (yyyy.mm.dd expected): \"2024.02.30\" is no calendar "
        "date",
        "parameters.ranges[17]: Wrong range format (number expected): 256 is no whole number 0..255",
        "parameters.coefficient: Wrong value (number expected): 65536 is no whole number 0..65535"})
    EXPECT_NE(r.err.find(prefix + line), std::string::npos) << line << "\n" << r.err;
  EXPECT_NE(r.err.find("nothing was written to the instrument"), std::string::npos) << r.err;
  EXPECT_EQ(sim.opensSeen(), 0);
  EXPECT_TRUE(sim.bytesFromTool().empty());
}

TEST_F(ZorvctlTest, AHandEditOfTheReadableFormsIsWritten) {
  Memory unit = Asymmetric();
  unit.infoText.fill(0);  // no bytes after the text, so the file carries the text alone
  // Copies six characters without a terminator; the zeros filled in above end the text.
  std::memcpy(unit.infoText.data(), "Serwis", 6);
  PtyHost& sim = StartSim(unit);
  const std::string ref = Reference(unit.curves);
  ASSERT_EQ(Run({"read", "--port", sim.devicePath(), "--reference", ref, "-o", Path("unit.json")}).exitCode,
            0);
  std::string text = ReadText(Path("unit.json"));
  // These two ASSERTs guard the edits below: without the text they look for, find would return
  // npos and replace would throw.
  ASSERT_EQ(text.find("\"bytes\""), std::string::npos) << text;
  ASSERT_NE(text.find("\"date\": \"2015.12.31\""), std::string::npos) << text;
  // As a technician edits it: the service date and the info text, nothing else.
  text.replace(text.find("2015.12.31"), 10, "2026.12.24");
  // The quotes belong to the pattern, so exactly the whole value is replaced: 8 characters with
  // them.
  text.replace(text.find("\"Serwis\""), 8, "\"Serwis 24.12.\"");
  WriteText(Path("unit.json"), text);
  const ProcessResult r = Run({"write", Path("unit.json"), "--port", sim.devicePath(), "--reference", ref});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // 24 * 1000 + 12 * 10 + 6 + 2 * 200
  EXPECT_EQ(sim.memory().dateCodes[1], 24526);
  // The conversion stops at the first zero byte, so this also shows that the field is still
  // terminated after the longer text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sim.memory().infoText.data())), "Serwis 24.12.");
}

TEST_F(ZorvctlTest, DisagreeingFormsNameTheOneToDrop) {
  PtyHost& sim = StartSim(FactoryMemory());
  const std::string ref = Reference(FactoryMemory().curves);
  json doc = HandWritten();
  // 2002.07.02 gives 2 * 1000 + 7 * 10 + 2 = 2072, so the code 1072 belongs to the day before.
  doc["parameters"]["curvesDate"] = {{"date", "2002.07.02"}, {"code", 1072}};
  // The bytes spell "ab" and have the full length, so the disagreement with "ac" is the only fault
  // of this field.
  doc["parameters"]["infoText"] = {{"text", "ac"}, {"bytes", "6162" + std::string(102, '0')}};
  WriteText(Path("both.json"), doc.dump(2));
  const ProcessResult r = Run({"write", Path("both.json"), "--port", sim.devicePath(), "--with-curves", ref});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(
      r.err.find("parameters.curvesDate: \"date\" \"2002.07.02\" has the code 2072, not 1072: the date is "
                 "what counts, so drop \"code\""),
      std::string::npos)
      << r.err;
  EXPECT_NE(
      r.err.find("parameters.infoText: \"text\" and \"bytes\" disagree: the text is what counts, so drop "
                 "\"bytes\""),
      std::string::npos)
      << r.err;
  EXPECT_TRUE(sim.bytesFromTool().empty());
}

// ---- reliability

// Waits until the sim has seen `bytes` bytes from the tool, or gives up after ten seconds.
bool WaitForTraffic(const PtyHost& sim, std::size_t bytes) {
  // A steady clock, so a change of the system time can neither shorten nor stretch the limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for a minimum: more bytes may have arrived by the time it returns, so callers must not
  // count on an exact position.
  while (sim.bytesFromTool().size() < bytes) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(ZorvctlTest, SecondProcessOnABusyPortFailsAtOnce) {
  HostOptions paced;
  // At line speed the first write lasts for seconds and still holds the port when the second
  // process tries it.
  paced.pace = true;
  PtyHost& sim = StartSim(FactoryMemory(), paced);
  const std::string ref = Reference(FactoryMemory().curves);
  WriteText(Path("hand.json"), HandWritten().dump());
  ChildProcess first(Args({"write", Path("hand.json"), "--port", sim.devicePath(), "--with-curves", ref}),
                     env_);
  // Bytes on the line prove that the first process has opened the port; without this wait the
  // second one could get there first.
  ASSERT_TRUE(WaitForTraffic(sim, 20));
  const ProcessResult second = Run({"probe", "--port", sim.devicePath()});
  EXPECT_EQ(second.exitCode, 2) << second.err;
  EXPECT_NE(second.err.find(sim.devicePath() + " is busy"), std::string::npos) << second.err;
  // The second process must report the busy port and not wait for it to become free.
  EXPECT_LT(second.seconds, 1.5);
  // The attempt must not have disturbed the write in progress.
  const ProcessResult done = first.Wait();
  EXPECT_EQ(done.exitCode, 0) << done.err;
}

TEST_F(ZorvctlTest, ProcessesOnSeveralPortsWorkSideBySide) {
  HostOptions paced;
  paced.pace = true;
  Memory other = Asymmetric();
  PtyHost& a = StartSim(FactoryMemory(), paced);
  PtyHost& b = StartSim(other, paced);
  ChildProcess readA(Args({"read", "--port", a.devicePath(), "--json"}), env_);
  // Both are started before either is waited for, so the two paced reads overlap.
  ChildProcess readB(Args({"read", "--port", b.devicePath(), "--json"}), env_);
  const ProcessResult ra = readA.Wait();
  const ProcessResult rb = readB.Wait();
  ASSERT_EQ(ra.exitCode, 0) << ra.err;
  ASSERT_EQ(rb.exitCode, 0) << rb.err;
  // The serial numbers differ, so an answer that reached the wrong process would show.
  EXPECT_EQ(json::parse(ra.out)["parameters"]["serialNo"], 4711);
  EXPECT_EQ(json::parse(rb.out)["parameters"]["serialNo"], 258);
}

struct StopCase {
  int signal;
  // 128 plus the signal's number, as a shell reports it: 143 for SIGTERM (15) and 130 for SIGINT
  // (2).
  int exitCode;
  const char* name;
};

class StopTest : public ZorvctlTest, public ::testing::WithParamInterface<StopCase> {};

// The signal comes during the curves: the write ends after the chunk on the wire has been
// acknowledged, with whole chunks only, and C is never sent.
TEST_P(StopTest, SignalMidWriteStopsBetweenChunks) {
  HostOptions paced;
  paced.pace = true;
  PtyHost& sim = StartSim(FactoryMemory(), paced);
  // Other curves than the instrument holds; with the same ones, the check that B stored nothing
  // could not fail.
  const std::string ref = Reference(Asymmetric().curves);
  WriteText(Path("hand.json"), HandWritten().dump());
  ChildProcess child(Args({"write", Path("hand.json"), "--port", sim.devicePath(), "--with-curves", ref}),
                     env_);
  // The read (9 letters), then W..P with their payloads, then B and some 40 chunks.
  const std::size_t beforeB = 9 + 8 + 2 + 2 + 2 + 1 + 2 + 2 + 53 + 128;
  // The sum above is 209, so the letter B is byte 210 and the signal goes out after at least 209 +
  // 1 + 1280 = 1490 bytes, far from the end of the 7680.
  ASSERT_TRUE(WaitForTraffic(sim, beforeB + 1 + 40 * 32));
  child.Signal(GetParam().signal);
  const ProcessResult r = child.Wait();
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
  EXPECT_NE(r.err.find(std::string("stopped by ") + GetParam().name), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("sent completely: W S D Z N K T P; partly sent: B ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" chunks, each acknowledged); not sent: B (the rest) C."), std::string::npos) << r.err;
  // Gives any byte sent too late time to arrive, so that it would appear in the trace taken next.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  const std::vector<TraceEntry> trace = sim.trace();
  std::size_t fromTool = 0, curvesBytes = 0, acksInCurves = 0;
  bool inCurves = false;
  for (const TraceEntry& e : trace) {
    if (e.direction == TraceEntry::Direction::FromTool) {
      // Comes before the line that sets the flag, so the letter B itself is not counted among the
      // curve bytes.
      if (inCurves) ++curvesBytes;
      if (++fromTool == beforeB + 1) inCurves = true;  // the letter B
    } else if (e.direction == TraceEntry::Direction::ToTool && inCurves) {
      // Counts what the instrument sends after B began, one entry for each acknowledgement.
      ++acksInCurves;
    }
  }
  EXPECT_EQ(Bytes(sim.bytesFromTool()).at(beforeB), 'B');
  // A remainder would mean that the write was cut inside a chunk.
  EXPECT_EQ(curvesBytes % 32, 0u) << curvesBytes;
  EXPECT_GE(curvesBytes, 40u * 32);
  EXPECT_LT(curvesBytes, kCurvesBytes);
  // For 41 chunks, 1312 bytes, there must be 41 acknowledgements: one less would mean the tool
  // left without waiting for the last.
  EXPECT_EQ(acksInCurves, curvesBytes / 32);               // the last chunk sent was acknowledged
  EXPECT_EQ(sim.memory().curves, FactoryMemory().curves);  // B stores only when complete
  EXPECT_EQ(sim.memory().crc, FactoryMemory().crc);        // C never went out
  // Commands completed before the stop stay in force: the instrument keeps the new serial number
  // with the old checksum.
  EXPECT_EQ(sim.memory().serialNo, 0x0102);                // N did
  // The tool has to release the port on this way out too.
  EXPECT_FALSE(sim.slaveOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Zorvctl, StopTest, ::testing::Values(StopCase{SIGTERM, 143, "SIGTERM"}, StopCase{SIGINT, 130, "SIGINT"}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

struct HangUpCase {
  const char* name;
  std::vector<std::string> args;
  Fault fault;
  // The part of the message that names the command under way when the line went dead.
  const char* inErr;
};

std::ostream& operator<<(std::ostream& os, const HangUpCase& c) { return os << c.name; }

class HangUpTest : public ZorvctlTest, public ::testing::WithParamInterface<HangUpCase> {};

// The other side goes away mid-command: exit 4 well within that command's time-out.
TEST_P(HangUpTest, ExitFourWithinTheTimeOut) {
  const HangUpCase& c = GetParam();
  PtyHost& sim = StartSim(FactoryMemory());
  sim.setFault(c.fault);
  const std::string ref = Reference(FactoryMemory().curves);
  WriteText(Path("hand.json"), HandWritten().dump());
  std::vector<std::string> args;
  for (std::string a : c.args)
    args.push_back(a == "{dev}"    ? sim.devicePath()
                   : a == "{ref}"  ? ref
                   : a == "{file}" ? Path("hand.json")
                                   : a);
  // An outer limit, so a tool that hangs fails the test instead of blocking it.
  const ProcessResult r = Run(args, std::chrono::seconds(10));
  EXPECT_FALSE(r.timedOut);
  // A probe ends with 4 here too, whereas an instrument that is merely silent gives 3: the loss of
  // the line is told apart from a missing answer.
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("hung up"), std::string::npos) << r.err;
  EXPECT_LT(r.seconds, 2.0);  // the longest time-out here is P's 628 ms
}

// These names are used as they stand for the tests, without the replacement done above, so they
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Zorvctl, HangUpTest,
    ::testing::Values(
        HangUpCase{"read_t", {"read", "--port", "{dev}"}, {FaultKind::HangUp, 't', 0}, "(code t)"},
        HangUpCase{"write_P",
                   {"write", "{file}", "--port", "{dev}", "--reference", "{ref}"},
                   {FaultKind::HangUp, 'P', 5},
                   "(code P)"},
        HangUpCase{"probe", {"probe", "--port", "{dev}"}, {FaultKind::HangUp, kProbe, 0}, "probe"}),
    [](const ::testing::TestParamInfo<HangUpCase>& info) { return std::string(info.param.name); });

}  // namespace

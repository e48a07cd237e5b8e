// The service record on real files in a temporary folder: which commands a write sent, the file
// names, the folder, the instrument a write belongs to, atomic writes that fail cleanly, records
// of several benches merged by time.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef _WIN32
#include "tests/support/file_size_limit.h"
#endif

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "records/service_record.h"
#include "tests/support/temp_folder.h"

using namespace zorv;
namespace fs = std::filesystem;
using Time = std::chrono::system_clock::time_point;

namespace {

// 2026-12-22T05:40:12.345Z
Time At(int secondsAfter = 0, int ms = 345) {
  // The milliseconds replace the default 345 and are not added to it: At(0, 7) is 05:40:12.007 and
  // At(1, 0) is 05:40:13.000.
  return Time(std::chrono::seconds(1797918012 + secondsAfter)) + std::chrono::milliseconds(ms);
}

// A set whose two-byte values have unlike halves, so a swapped byte order would show in a
// comparison. The default serial number 0x0102 is 258 in decimal, which is why the tests look for
// a folder named "258".
ParameterSet Asymmetric(std::uint16_t serialNo = 0x0102) {
  ParameterSet s;
  s.dateCodes = {0, 31325, 1072};
  s.rangeCountByte = 42;
  // Entry 0 stays as ParameterSet starts it. Neighbouring entries differ by 7, so a table shifted
  // by one place would not compare equal; the cast keeps the low byte, so i = 37 gives 262, stored
  // as 6.
  for (std::size_t i = 1; i < kRangeEntries; ++i) s.ranges[i] = static_cast<std::uint8_t>(i * 7 + 3);
  s.coefficient = 0x1234;
  s.serialNo = serialNo;
  s.infoText[0] = 'S';
  // 0xB3, and 0xAA further down, lie outside ASCII and are not UTF-8 text on their own. The round
  // trip compares whole sets, so a record has to give such bytes back unchanged.
  s.infoText[1] = 0xB3;
  s.infoText[50] = 0xAA;
  s.crc = 0xC8EC;
  return s;
}

// Each test gets a fresh folder of its own, so the file counts below start from nothing and tests
// cannot see each other's records.
class TempDir : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on to write to a
  // path that was not created.
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }
  // Lists hidden files too, so a temporary file left behind by a write changes the counts the
  // tests check. With the error code a folder that does not exist gives an empty list instead of
  // an exception.
  std::vector<std::string> Files(const std::string& sub) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ + "/" + sub, ec))
      names.push_back(e.path().filename().string());
    // The directory iterator promises no order; sorting makes the result comparable with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Must stay declared before dir_, which is initialised from it: members are built in the order
  // of their declaration.
  const TempFolder folder_{"records-test-"};
  const std::string dir_ = folder_.path();
};

// The kind, command and chunk are what an Outcome says about where a write ended; the chunk counts
// from 0 within its command.
struct SentCase {
  const char* name;
  FailureKind kind;
  std::uint8_t command;
  std::size_t chunk;
  bool withCurves;
  const char* expected;  // letter and w(hole) / p(artly) acknowledged/of / n(one)
};

// Puts a whole command list into one string, so that a failing case shows every command at once.
// "Tp5/53+1" reads: of the 53 chunks of T, 5 were acknowledged and one more went out without its
// acknowledgement.
std::string Summary(const std::vector<CommandRecord>& commands) {
  std::string text;
  for (const CommandRecord& c : commands) {
    if (!text.empty()) text += ' ';
    text += static_cast<char>(c.letter);
    switch (c.sent) {
      case CommandSent::Whole:
        text += "w";
        break;
      case CommandSent::None:
        text += "n";
        break;
      case CommandSent::Partly:
        text += "p" + std::to_string(c.acknowledged) + "/" + std::to_string(c.chunks) +
                (c.unacknowledgedChunk ? "+1" : "");
        break;
    }
  }
  return text;
}

class CommandsSent : public ::testing::TestWithParam<SentCase> {};

// No keeper and no file take part: the list is worked out from the outcome alone, plus whether the
// write included the curves, which decides if B appears between P and C.
TEST_P(CommandsSent, FromTheOutcome) {
  const SentCase& c = GetParam();
  Outcome o;
  o.kind = c.kind;
  o.command = c.command;
  o.chunk = c.chunk;
  EXPECT_EQ(Summary(CommandsOfWrite(o, c.withCurves)), c.expected);
}

// A refusal at T, chunk 5, means chunks 0 to 4 are in, hence 5 acknowledged and "+1" for the
// refused one. A stop at B, chunk 9, counts that chunk as in, hence 10 and no "+1". A stop at Z,
// chunk 0, makes Z whole, since it has a single chunk. A port that did not open leaves even the
// named command W unsent.
INSTANTIATE_TEST_SUITE_P(
    Records, CommandsSent,
    ::testing::Values(
        SentCase{"complete", FailureKind::None, 0, 0, false, "Ww Sw Dw Zw Nw Kw Tw Pw Cw"},
        SentCase{"complete_with_curves", FailureKind::None, 0, 0, true, "Ww Sw Dw Zw Nw Kw Tw Pw Bw Cw"},
        // The letter and the first byte went out; the byte got no acknowledgement.
        SentCase{"first_byte_unanswered", FailureKind::MissingAck, 'W', 0, false,
                 "Wp0/2+1 Sn Dn Zn Nn Kn Tn Pn Cn"},
        SentCase{"info_text_byte_5_refused", FailureKind::WrongAck, 'T', 5, false,
                 "Ww Sw Dw Zw Nw Kw Tp5/53+1 Pn Cn"},
        SentCase{"hang_up_in_the_curves", FailureKind::HangUp, 'B', 17, true,
                 "Ww Sw Dw Zw Nw Kw Tw Pw Bp17/240+1 Cn"},
        SentCase{"checksum_second_byte", FailureKind::WrongAck, 'C', 1, true,
                 "Ww Sw Dw Zw Nw Kw Tw Pw Bw Cp1/2+1"},
        // A stop comes after an acknowledged chunk: that chunk is in.
        SentCase{"stopped_in_the_curves", FailureKind::Stopped, 'B', 9, true,
                 "Ww Sw Dw Zw Nw Kw Tw Pw Bp10/240 Cn"},
        SentCase{"stopped_after_a_whole_command", FailureKind::Stopped, 'Z', 0, false,
                 "Ww Sw Dw Zw Nn Kn Tn Pn Cn"},
        SentCase{"port_not_open", FailureKind::CannotOpen, 'W', 0, false, "Wn Sn Dn Zn Nn Kn Tn Pn Cn"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordNames, SortByTimeAndCarryHostAndUniquePart) {
  // The space and the slash in the host both become '-'. A slash left as it is would turn the file
  // name into a path with a folder in it.
  EXPECT_EQ(RecordFileName(At(), "read", "bench 3/a", "42-0001-00C0FFEE"),
            "20261222T054012.345Z_read_bench-3-a_42-0001-00C0FFEE.json");
  // Milliseconds are padded to three digits, or 7 would sort after 345. An empty host is replaced
  // by the word "host", so the name keeps its four parts.
  EXPECT_EQ(RecordFileName(At(0, 7), "write", "", "u"), "20261222T054012.007Z_write_host_u.json");
  // Later times sort later whatever the host, down to the millisecond.
  std::vector<std::string> names = {RecordFileName(At(1, 0), "read", "a", "1"),
                                    RecordFileName(At(0, 999), "write", "zz", "1"),
                                    RecordFileName(At(600, 5), "read", "b", "1")};
  // Plain string order has to equal time order. The second name has the greatest host and "write"
  // for its kind, yet comes first, because 12.999 s is compared before either of them.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{names[1], names[0], names[2]}));
}

TEST_F(TempDir, FolderFromSettingsElseXdgDataHomeElseHome) {
  // Stands in for the process environment, so the result does not depend on the machine. The inner
  // lambda holds its own copy of the map, as the parameter is gone once env has returned.
  auto env = [](std::map<std::string, std::string> values) {
    return [values](const std::string& name) -> std::optional<std::string> {
      const auto it = values.find(name);
      return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  // The file does not exist until the end of the test, so the expectations before that are decided
  // by the environment alone.
  const std::string ini = dir_ + "/zorv9000.ini";
#ifdef _WIN32
  // An XDG_DATA_HOME with its drive, else the local application data, else the roaming one.
  EXPECT_EQ(RecordsFolder(ini, env({{"XDG_DATA_HOME", "D:\\d"}, {"LOCALAPPDATA", "C:\\l"}})),
            "D:\\d/zorv9000/instruments");
  // "/d" names no drive, so on Windows it is passed over, and LOCALAPPDATA wins over APPDATA when
  // both are set.
  EXPECT_EQ(
      RecordsFolder(ini, env({{"XDG_DATA_HOME", "/d"}, {"LOCALAPPDATA", "C:\\l"}, {"APPDATA", "C:\\a"}})),
      "C:\\l/zorv9000/instruments");
  EXPECT_EQ(RecordsFolder(ini, env({{"APPDATA", "C:\\a"}, {"HOME", "/h"}})), "C:\\a/zorv9000/instruments");
#else
  EXPECT_EQ(RecordsFolder(ini, env({{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}})), "/d/zorv9000/instruments");
  EXPECT_EQ(RecordsFolder(ini, env({{"HOME", "/h"}})), "/h/.local/share/zorv9000/instruments");
  // A relative XDG_DATA_HOME is passed over as if it were not set, and the folder falls back to
  // the one below HOME.
  EXPECT_EQ(RecordsFolder(ini, env({{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}})),
            "/h/.local/share/zorv9000/instruments");
#endif
  // The temporary stream is destroyed at the end of this statement, which writes the file out
  // before RecordsFolder reads it. The blank after the folder is trimmed, and the configured path
  // is used as it stands, with no "/zorv9000/instruments" added.
  std::ofstream(ini) << "[PORT]\nCOM=1\n[records]\nfolder = /mnt/lab/zorv \n";
  EXPECT_EQ(RecordsFolder(ini, env({{"XDG_DATA_HOME", "/d"}})), "/mnt/lab/zorv");
}

TEST_F(TempDir, ReadRecordRoundTrip) {
  // The fixed clock makes the time in the name and in the record known beforehand.
  RecordKeeper keeper("zorvctl", "zorvctl 1.0.0", [] { return At(); });
  TransactionFacts facts{"/dev/ttyUSB0", "read", ReferenceVerdict{"ref.bin", 0xC8EC, true}, std::nullopt};
  std::string path, error;
  ASSERT_TRUE(keeper.RecordRead(dir_, Asymmetric(), facts, &path, &error)) << error;
  EXPECT_EQ(fs::path(path).parent_path().filename(), "258");
  // Only the start of the name is compared, since the host and the unique part differ from run to
  // run. rfind with position 0 can match only at the beginning.
  EXPECT_EQ(fs::path(path).filename().string().rfind("20261222T054012.345Z_read_", 0), 0u) << path;
  RecordEntry e;
  ASSERT_TRUE(LoadRecord(path, &e, &error)) << error;
  ASSERT_TRUE(e.set);
  EXPECT_EQ(*e.set, Asymmetric());
  // The time inside the record goes down to seconds only; the milliseconds are in the file name.
  EXPECT_EQ(e.time, "2026-12-22T05:40:12Z");
  EXPECT_EQ(e.what, "read");
  EXPECT_EQ(e.result, "complete");
  EXPECT_EQ(e.port, "/dev/ttyUSB0");
  EXPECT_EQ(e.frontEnd, "zorvctl");
  EXPECT_EQ(e.record["instrument"], 258);
  // Nothing but the record itself is left in the folder.
  EXPECT_EQ(Files("258").size(), 1u);
}

// A record in a shared folder may hold anything: one nested 400,000 deep in "record" or a
// hundred thousand deep in "coefficient" (both within the 1 MiB a record may have) is refused by
// name, and the reader's stack survives it.
TEST_F(TempDir, ADeeplyNestedRecordIsRefusedNotFollowed) {
  RecordKeeper keeper("zorvctl", "zorvctl 1.0.0", [] { return At(); });
  TransactionFacts facts{"/dev/ttyUSB0", "read", std::nullopt, std::nullopt};
  std::string path, error;
  ASSERT_TRUE(keeper.RecordRead(dir_, Asymmetric(), facts, &path, &error)) << error;
  std::ifstream in(path);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    const char* from;
    std::size_t depth;
  };
  // Both strings are text as the keeper writes it; 4660 is the 0x1234 of Asymmetric(). The deeper
  // case adds 400,000 opening and 400,000 closing brackets, 800,000 bytes, which with the record
  // itself stays below 1,048,576, so size is not what gets it refused.
  for (const Case& c : {Case{"\"record\": {", 400000}, Case{"\"coefficient\": 4660", 100000}}) {
    std::string text = good;
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    // The key with its quotes and colon is kept and only the value behind it is exchanged.
    const std::string key = std::string(c.from).substr(0, std::string(c.from).find(':') + 1);
    // For "record" the opening brace is part of what is replaced. The added "x" opens a new object
    // that takes over the old members, so the braces still balance and the nesting is the one
    // thing wrong with the file.
    text.replace(at, std::string(c.from).size(),
                 key + " " + std::string(c.depth, '[') + std::string(c.depth, ']') +
                     (key == "\"record\":" ? ", \"x\": {" : ""));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    RecordEntry e;
    error.clear();
    EXPECT_FALSE(LoadRecord(path, &e, &error)) << c.from;
    EXPECT_NE(error.find(path + ": no service record: (file): nested too deep"), std::string::npos) << error;
    // The message must stay short: it may name the file and the reason, but not quote the
    // brackets.
    EXPECT_LT(error.size(), path.size() + 200) << c.from;
  }
}

TEST_F(TempDir, AWriteBelongsToTheInstrumentLastRead) {
  RecordKeeper keeper("zorv9000", "zorv9000 1.0.0", [] { return At(); });
  std::string path, error;
  // Written before any read: under the serial number written.
  ASSERT_TRUE(keeper.RecordWrite(dir_, Asymmetric(0x0304), {}, {}, &path, &error)) << error;
  // 0x0304 is 772 in decimal.
  EXPECT_EQ(fs::path(path).parent_path().filename(), "772");

  // This read fixes the keeper's instrument as 258. The write after it carries 0x1234, 4660, but
  // is filed under 258, with both numbers in the record as the change from one to the other.
  ASSERT_TRUE(keeper.RecordRead(dir_, Asymmetric(0x0102), {}, &path, &error));
  ASSERT_TRUE(keeper.RecordWrite(dir_, Asymmetric(0x1234), {}, {}, &path, &error));
  EXPECT_EQ(fs::path(path).parent_path().filename(), "258");
  RecordEntry e;
  ASSERT_TRUE(LoadRecord(path, &e, &error));
  EXPECT_EQ(e.serialFrom, 258);
  EXPECT_EQ(e.serialTo, 0x1234);
  EXPECT_EQ(e.result, "complete");
  // The new serial number read back, and written again, stays with the same instrument.
  ASSERT_TRUE(keeper.RecordRead(dir_, Asymmetric(0x1234), {}, &path, &error));
  // The keeper has followed the renumbering: an instrument that now answers with 4660 is still the
  // one filed under 258. A lookup by the number just read would start a second folder and split
  // its history.
  EXPECT_EQ(fs::path(path).parent_path().filename(), "258");
  ASSERT_TRUE(keeper.RecordWrite(dir_, Asymmetric(0x2345), {}, {}, &path, &error));
  EXPECT_EQ(fs::path(path).parent_path().filename(), "258");

  // A write that stopped before S took nothing of the new number: the instrument keeps its own.
  RecordKeeper other("zorvctl", "zorvctl 1.0.0", [] { return At(); });
  // A second keeper starts with no instrument, whatever the first one has read, so its own read
  // sets 0x0506.
  ASSERT_TRUE(other.RecordRead(dir_, Asymmetric(0x0506), {}, &path, &error));
  Outcome failed;
  failed.kind = FailureKind::WrongAck;
  // W is the first command of a write, so none of the later ones went out. The default chunk 0
  // means that not even a part of W was acknowledged.
  failed.command = 'W';
  ASSERT_TRUE(other.RecordWrite(dir_, Asymmetric(0x0607), failed, {}, &path, &error));
  ASSERT_TRUE(LoadRecord(path, &e, &error));
  EXPECT_EQ(e.result, "failed");
  EXPECT_EQ(e.record["serialChange"]["written"], false);
  EXPECT_EQ(other.lastRead(), 0x0506);
}

TEST_F(TempDir, ManyWritersAtOnceInOneFolderNeverCollide) {
  // The same millisecond in every record: only the unique part tells them apart.
  std::vector<std::thread> threads;
  std::vector<std::unique_ptr<RecordKeeper>> keepers;
  // All keepers exist before the first thread starts, because the threads index this vector and a
  // push_back could move its elements. Each thread has a keeper to itself, so the unique part must
  // differ between keepers as well as between the records of one.
  for (int t = 0; t < 4; ++t)
    keepers.push_back(std::make_unique<RecordKeeper>("zorvctl", "zorvctl 1.0.0", [] { return At(); }));
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // t is captured by value since the loop goes on changing it while the threads run.
      for (int n = 0; n < 25; ++n) EXPECT_TRUE(keepers[t]->RecordRead(dir_, Asymmetric(), {}));
    });
  for (std::thread& t : threads) t.join();
  // 4 threads with 25 records each give 100 files. A name used twice would lower the count, a
  // temporary file left over would raise it.
  EXPECT_EQ(Files("258").size(), 100u);
}

TEST_F(TempDir, RecordsOfSeveralHostsMergeByTime) {
  RecordKeeper keeper("zorvctl", "zorvctl 1.0.0", [] { return At(); });
  std::string path, error;
  ASSERT_TRUE(keeper.RecordRead(dir_, Asymmetric(), {}, &path, &error));
  std::string text;
  {
    std::ifstream in(path);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The same record as two other benches would have named it, before and after this one.
  std::ofstream(dir_ + "/258/" + RecordFileName(At(-60), "read", "bench-a", "1-0001-00000001")) << text;
  // All three files hold the same text and so the same time inside. The order expected below,
  // 05:39:12, 05:40:12, 05:41:12, can therefore come only from the file names.
  std::ofstream(dir_ + "/258/" + RecordFileName(At(60), "write", "bench-b", "1-0001-00000002")) << text;
  std::ofstream(dir_ + "/258/.20261222T054112.000Z_read_x_1.json.tmp") << text;  // a write in progress
  std::ofstream(dir_ + "/258/notes.txt") << "not a record";
  // Starts at 9 so that the 0 expected below shows that ListRecords sets it.
  std::size_t skipped = 9;
  const std::vector<RecordEntry> records = ListRecords(dir_, "258", &skipped);
  ASSERT_EQ(records.size(), 3u);
  // The unfinished temporary file and the text file are passed over in silence; neither counts as
  // a skipped record.
  EXPECT_EQ(skipped, 0u);
  EXPECT_NE(records[0].name.find("bench-a"), std::string::npos);
  EXPECT_EQ(records[1].path, path);
  EXPECT_NE(records[2].name.find("bench-b"), std::string::npos);
  const std::vector<InstrumentEntry> instruments = ListInstruments(dir_);
  ASSERT_EQ(instruments.size(), 1u);
  EXPECT_EQ(instruments[0].serialNo, "258");
  EXPECT_EQ(instruments[0].records, 3u);
}

TEST_F(TempDir, AFileInThePlaceOfTheFolderFailsAndLeavesNothing) {
  std::ofstream(dir_ + "/records") << "x";
  RecordKeeper keeper("zorvctl", "zorvctl 1.0.0");
  std::string error;
  // No path is wanted here: the null pointer leaves that output out, while the error is still
  // reported.
  EXPECT_FALSE(keeper.RecordRead(dir_ + "/records", Asymmetric(), {}, nullptr, &error));
  EXPECT_NE(error.find(dir_ + "/records"), std::string::npos) << error;
  // The one entry is the plain file made above, so nothing was written beside it either.
  EXPECT_EQ(Files("").size(), 1u);
}

TEST_F(TempDir, AFullDiskLeavesNoHalfFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file-size limit to stand in for a full disk";
#else
  // A file-size limit stands in for a full disk: the write fails with EFBIG half way.
  ASSERT_TRUE(WriteFileAtomically(dir_ + "/258", "first.json", "{}\n", nullptr));
  std::string error;
  bool written = false;
  {
    // The limit lives only within this block, so it is gone before the checks run and list the
    // folder. 5000 bytes against a limit of 1000 make the write break off part way.
    const FileSizeLimit limit(1000);
    written = WriteFileAtomically(dir_ + "/258", "big.json", std::string(5000, 'x'), &error);
  }
  EXPECT_FALSE(written);
  EXPECT_NE(error.find("big.json"), std::string::npos) << error;
  // The list would include a hidden temporary file, so this shows that the broken write removed
  // its own and left the earlier file in place.
  EXPECT_EQ(Files("258"), std::vector<std::string>{"first.json"});
#endif
}

TEST_F(TempDir, AFolderWithoutWritePermissionFails) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's mode does not keep anyone from writing into it on Windows";
#else
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a folder of mode 0500 all the same";
  fs::create_directories(dir_ + "/ro");
  // Mode 0500 lets the folder be entered and listed but lets nothing be created in it.
  chmod((dir_ + "/ro").c_str(), 0500);
  RecordKeeper keeper("zorvctl", "zorvctl 1.0.0");
  std::string error;
  EXPECT_FALSE(keeper.RecordRead(dir_ + "/ro", Asymmetric(), {}, nullptr, &error));
  // Write permission comes back before the fixture cleans up: a file that had been left inside
  // could not be deleted from a folder of mode 0500.
  chmod((dir_ + "/ro").c_str(), 0700);
  EXPECT_TRUE(Files("ro").empty());
#endif
}

TEST(ChangedFields, NamesTheFieldsByTheirKeys) {
  ParameterSet b = Asymmetric();
  b.coefficient = 0x1235;
  // Entry 17 was 17 * 7 + 3 = 122, so 1 is a real change. "ranges" is expected first although the
  // coefficient was changed first: the names come in the order of the fields, and one changed
  // entry names the whole table.
  b.ranges[17] = 1;
  EXPECT_EQ(ChangedFields(Asymmetric(), b), (std::vector<std::string>{"ranges", "coefficient"}));
  EXPECT_TRUE(ChangedFields(b, b).empty());
}

}  // namespace

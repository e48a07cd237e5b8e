// Files read and replaced on real files: what the guarded reader refuses without waiting, what
// the replacing writer never follows or leaves behind, and a records folder and a settings file
// in a user folder with Polish letters (run under Wine too, where the wide-character calls count).
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef _WIN32
#include "tests/support/file_size_limit.h"
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "files/file_replace.h"
#include "files/input_file.h"
#include "records/service_record.h"
#include "settings/profile_file.h"
#include "tests/support/temp_folder.h"

using namespace zorv;
namespace fs = std::filesystem;

namespace {

// "Paweł" in UTF-8, as a user's folder name comes to the core.
const std::string kPolishUser = "Pawe\xC5\x82";

class GuardedFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(fs::u8path(Path(name)), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(fs::u8path(Path(name)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The names in a folder, as the system spells them, in UTF-8.
  std::set<std::string> Names(const std::string& sub = "") const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::u8path(sub.empty() ? dir_ : Path(sub)), ec))
      names.insert(e.path().filename().u8string());
    return names;
  }
  const TempFolder folder_{"guarded-files-"};
  const std::string dir_ = folder_.path();
};

ParameterSet SetOfSerial(std::uint16_t serialNo) {
  ParameterSet s;
  s.rangeCountByte = 42;
  for (std::size_t i = 1; i < kRangeEntries; ++i) s.ranges[i] = static_cast<std::uint8_t>(i * 7 + 3);
  s.coefficient = 0x1234;
  s.serialNo = serialNo;
  s.crc = 0xC8EC;
  return s;
}

TEST_F(GuardedFiles, ReadsARegularFileWholeAndNamesItsLimit) {
  Write("set.json", "{\"a\": 1}\n");
  std::string text, why;
  EXPECT_TRUE(ReadInputFile(Path("set.json"), 9, &text, &why)) << why;
  EXPECT_EQ(text, "{\"a\": 1}\n");
  // One byte over the limit is refused; the reason says the limit.
  EXPECT_FALSE(ReadInputFile(Path("set.json"), 8, &text, &why));
  EXPECT_EQ(why, "larger than 8 bytes");
  EXPECT_FALSE(ReadInputFile(Path("missing.json"), 100, &text, &why));
  EXPECT_EQ(why, "no such file");
  const InputFile first = ReadInputFile(Path("set.json"), InputLimits{4, true, true});
  EXPECT_EQ(first.status, InputStatus::Ok);
  EXPECT_EQ(first.text, "{\"a\"");
  EXPECT_EQ(SizeText(kMaxParameterFileBytes), "1 MiB");
  EXPECT_EQ(SizeText(64), "64 bytes");
}

#ifndef _WIN32
// Each refused at once: nothing is waited for, no device is opened, no huge file read.
TEST_F(GuardedFiles, RefusesWhatIsNoRegularFileWithoutWaiting) {
  ASSERT_EQ(mkfifo(Path("fifo.json").c_str(), 0600), 0);
  fs::create_directory(Path("folder.json"));
  fs::create_symlink("/dev/zero", Path("zero.json"));
  fs::create_symlink("fifo.json", Path("to-fifo.json"));
  Write("real.json", "{}");
  fs::create_symlink("real.json", Path("link.json"));
  { std::ofstream big(Path("big.json")); }
  fs::resize_file(Path("big.json"), kMaxParameterFileBytes + 1);  // sparse: no 1 MiB written
  struct Case {
    const char* name;
    InputLimits limits;
    InputStatus status;
    const char* reason;
  };
  const InputLimits whole{kMaxParameterFileBytes, false, true};
  const Case cases[] = {
      {"fifo.json", whole, InputStatus::NotRegular, "a FIFO, not a regular file"},
      {"to-fifo.json", whole, InputStatus::NotRegular, "a FIFO, not a regular file"},
      {"folder.json", whole, InputStatus::NotRegular, "a folder, not a regular file"},
      {"zero.json", whole, InputStatus::NotRegular, "a device, not a regular file"},
      {"zero.json", InputLimits{64, true, true}, InputStatus::NotRegular, "a device, not a regular file"},
      {"big.json", whole, InputStatus::TooBig, "larger than 1 MiB"},
      {"link.json", InputLimits{100, false, false}, InputStatus::NotRegular,
       "a symbolic link, not a regular file"},
      {"link.json", whole, InputStatus::Ok, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    const InputFile file = ReadInputFile(Path(c.name), c.limits);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(file.status, c.status);
    EXPECT_EQ(file.reason, c.reason);
    if (c.status != InputStatus::Ok) {
      EXPECT_EQ(file.text, "");
    }
  }
}

// A FIFO under a record's name in a shared folder is skipped, and the listing goes on.
TEST_F(GuardedFiles, AFifoAmongTheRecordsIsSkipped) {
  RecordKeeper keeper("zorvctl", "zorvctl 1.0.0");
  std::string written, error;
  ASSERT_TRUE(keeper.RecordRead(dir_, SetOfSerial(258), {}, &written, &error)) << error;
  ASSERT_EQ(mkfifo(Path("258/x.json").c_str(), 0600), 0);
  auto listing = std::async(std::launch::async, [this] {
    std::size_t skipped = 0;
    const std::size_t records = ListRecords(dir_, "258", &skipped).size();
    return std::make_pair(records, skipped);
  });
  const bool done = listing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!done) close(open(Path("258/x.json").c_str(), O_WRONLY | O_NONBLOCK));  // let a blocked reader go
  ASSERT_TRUE(done) << "the listing waited on the FIFO";
  EXPECT_EQ(listing.get(), std::make_pair(std::size_t{1}, std::size_t{1}));
  RecordEntry entry;
  EXPECT_FALSE(LoadRecord(Path("258/x.json"), &entry, &error));
  EXPECT_EQ(error, "cannot read " + Path("258/x.json") + ": a FIFO, not a regular file");
}

// A link planted at the name of the old fixed temporary file, and one at the target itself: the
// file they lead to keeps its bytes, the target becomes a regular file with the new text.
TEST_F(GuardedFiles, ReplacingFollowsNoPlantedLink) {
  Write("victim", "precious\n");
  fs::create_symlink(Path("victim"), Path("out.json.tmp"));
  std::string why;
  ASSERT_TRUE(ReplaceWholeFile(Path("out.json"), "{\"new\": 1}\n", ReplaceOptions{}, &why)) << why;
  EXPECT_EQ(Read("victim"), "precious\n");
  EXPECT_EQ(Read("out.json"), "{\"new\": 1}\n");
  EXPECT_TRUE(fs::is_symlink(Path("out.json.tmp")));
  fs::create_symlink(Path("victim"), Path("linked.json"));
  ASSERT_TRUE(ReplaceWholeFile(Path("linked.json"), "{}\n", ReplaceOptions{}, &why)) << why;
  EXPECT_FALSE(fs::is_symlink(Path("linked.json")));
  EXPECT_EQ(Read("victim"), "precious\n");
  EXPECT_EQ(Names(), (std::set<std::string>{"victim", "out.json", "out.json.tmp", "linked.json"}));
}

TEST_F(GuardedFiles, AnExistingFileStaysWhenTheTargetMustBeNew) {
  Write("a.json", "first\n");
  std::string why;
  EXPECT_FALSE(
      ReplaceWholeFile(Path("a.json"), "second\n", ReplaceOptions{ReplaceExisting::Nothing, {}}, &why));
  EXPECT_EQ(why, "appeared meanwhile");
  EXPECT_EQ(Read("a.json"), "first\n");
  EXPECT_EQ(Names(), std::set<std::string>{"a.json"});
}

// The settings file keeps its mode; a file swapped in since it was read is not replaced.
TEST_F(GuardedFiles, SameFileKeepsTheModeAndRefusesASwappedFile) {
  Write("s.ini", "[A]\n");
  ASSERT_EQ(chmod(Path("s.ini").c_str(), 0640), 0);
  const InputFile old = ReadInputFile(Path("s.ini"), InputLimits{});
  ASSERT_EQ(old.status, InputStatus::Ok);
  std::string why;
  ASSERT_TRUE(
      ReplaceWholeFile(Path("s.ini"), "[B]\n", ReplaceOptions{ReplaceExisting::SameFile, old.identity}, &why))
      << why;
  struct stat info {};
  ASSERT_EQ(stat(Path("s.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // `old` now names the file that was replaced.
  EXPECT_FALSE(ReplaceWholeFile(Path("s.ini"), "[C]\n",
                                ReplaceOptions{ReplaceExisting::SameFile, old.identity}, &why));
  EXPECT_EQ(why, "replaced by something else meanwhile");
  EXPECT_EQ(Read("s.ini"), "[B]\n");
  EXPECT_EQ(Names(), std::set<std::string>{"s.ini"});
}

// A file-size limit fails the write with the system's words and leaves no temporary file.
TEST_F(GuardedFiles, AFileSizeLimitLeavesTheOldFileAndNoTemporary) {
  Write("r.json", "old\n");
  std::string why;
  bool written = false;
  {
    const FileSizeLimit limit(1000);
    written = ReplaceWholeFile(Path("r.json"), std::string(5000, 'x'), ReplaceOptions{}, &why);
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(why, "cannot write " + Path("r.json") + ": File too large");
  EXPECT_EQ(Read("r.json"), "old\n");
  EXPECT_EQ(Names(), std::set<std::string>{"r.json"});
}

// Without HOME the account's home from the password database; never "/" or the current folder.
TEST_F(GuardedFiles, RecordsFolderWithoutHome) {
  const passwd* account = getpwuid(geteuid());
  ASSERT_NE(account, nullptr);
  const std::string expected = std::string(account->pw_dir) + "/.local/share/zorv9000/instruments";
  for (const char* home : {"", "relative/home"}) {
    SCOPED_TRACE(home);
    auto env = [home](const std::string& name) -> std::optional<std::string> {
      return name == "HOME" && *home ? std::optional<std::string>(home) : std::nullopt;
    };
    std::string problem;
    EXPECT_EQ(RecordsFolder(Path("zorv9000.ini"), env, &problem), expected);
    EXPECT_EQ(problem, "");
  }
}
#endif

// A relative [RECORDS] Folder= is the settings file's neighbour, wherever the program started.
TEST_F(GuardedFiles, ARelativeRecordsFolderIsTakenFromTheSettingsFolder) {
  const std::string ini = Path("zorv9000.ini");
  Write("zorv9000.ini", "[RECORDS]\nFolder=lab/records\n");
  std::string problem;
  EXPECT_EQ(RecordsFolder(ini, nullptr, &problem), dir_ + "/lab/records");
  EXPECT_EQ(problem, "");
  // A settings path that is itself relative gives no folder to go by: no records, and why.
  const fs::path started = fs::current_path();
  fs::current_path(fs::u8path(dir_));
  EXPECT_EQ(RecordsFolder("zorv9000.ini", nullptr, &problem), "");
  EXPECT_EQ(
      problem,
      "[RECORDS] Folder=lab/records in zorv9000.ini is relative, and the settings file's own folder is not "
      "known");
  fs::current_path(started);
}

// C:\Users\Paweł\AppData\Local: the records folder made, a record written and read back, and the
// settings file beside them, all under the one name the system shows (no second, mangled folder).
TEST_F(GuardedFiles, RecordsAndSettingsInAUserFolderWithPolishLetters) {
#ifdef _WIN32
  const std::string sep = "\\";
#else
  const std::string sep = "/";
#endif
  const std::string user = dir_ + sep + "Users" + sep + kPolishUser;
  const std::string local = user + sep + "AppData" + sep + "Local";
  std::string why;
  ASSERT_TRUE(MakeFolders(local, &why)) << why;
  auto env = [&local](const std::string& name) -> std::optional<std::string> {
    if (name == "LOCALAPPDATA" || name == "XDG_DATA_HOME") return local;
    return std::nullopt;
  };
  const std::string ini = user + sep + "zorv9000.ini";
  std::string error;
  const std::string folder = RecordsFolder(ini, env, &error);
  EXPECT_EQ(folder, local + "/zorv9000/instruments");
  RecordKeeper keeper("zorvctl", "zorvctl 1.0.0");
  std::string written;
  ASSERT_TRUE(keeper.RecordRead(folder, SetOfSerial(0x0102), {}, &written, &error)) << error;
  RecordEntry entry;
  ASSERT_TRUE(LoadRecord(written, &entry, &error)) << error;
  ASSERT_TRUE(entry.set.has_value());
  EXPECT_EQ(entry.set->serialNo, 0x0102);
  EXPECT_EQ(Names("Users"), std::set<std::string>{kPolishUser});

  ASSERT_TRUE(WriteProfileString(ini, "RECORDS", "Folder", "records", &error)) << error;
  std::string value;
  ASSERT_TRUE(ReadProfileString(ini, "RECORDS", "Folder", &value));
  EXPECT_EQ(value, "records");
  const std::string relative = RecordsFolder(ini, env, &error);
  EXPECT_EQ(relative, user + "/records");
  ASSERT_TRUE(keeper.RecordRead(relative, SetOfSerial(0x0102), {}, &written, &error)) << error;
  ASSERT_TRUE(LoadRecord(written, &entry, &error)) << error;
  EXPECT_EQ(Names("Users"), std::set<std::string>{kPolishUser});
  EXPECT_EQ(Names("Users/" + kPolishUser), (std::set<std::string>{"AppData", "records", "zorv9000.ini"}));
  EXPECT_EQ(Names("Users/" + kPolishUser + "/records/258").size(), 1u);
}

}  // namespace

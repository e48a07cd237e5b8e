// The settings file module on real files in a temporary folder: what it reads, what it writes
// back byte for byte, and which nodes it refuses to touch.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/profile_file.h"
#include "tests/support/temp_folder.h"

namespace {

using zorv::ReadProfileInt;
using zorv::ReadProfileString;
using zorv::WriteProfileString;

// The names in the folder, without "." and "..".
std::vector<std::string> Entries(const TempFolder& dir) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list. The names keep readdir's order, unsorted,
  // so callers compare at most one name or two listings of the same untouched folder.
  if (DIR* d = opendir(dir.path().c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Binary mode keeps "\n" and "\r\n" as given on Windows too. The stream is a temporary, so the
// file is flushed and closed when the statement ends and the module sees the full content.
void Put(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A missing file reads as an empty string, the same as an empty file, so tests that care about the
// difference also look at Entries or Lstat.
std::string Get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

#ifndef _WIN32
// Looks at the node itself and does not follow a symbolic link. The result of lstat is ignored: a
// path that does not exist gives the zeroed struct, which lets Refusal compare a missing node
// before and after.
struct stat Lstat(const std::string& path) {
  struct stat s {};
  lstat(path.c_str(), &s);
  return s;
}
#endif

// Edits of the text: every line but the one with the value stays as it was, line endings included.
struct EditCase {
  // Becomes the test's name suffix, so it must be unique in the list and hold only letters, digits
  // and underscores.
  const char* name;
  std::string before;
  std::string value;
  std::string after;
};

class Edit : public ::testing::TestWithParam<EditCase> {};

// Writes one value over the prepared text and compares the whole file, so a lost comment, a
// changed line ending or an added final newline fails as surely as a wrong value.
TEST_P(Edit, KeepsEveryOtherByte) {
  TempFolder dir("zorv-settings.");
  const std::string path = dir / "zorv9000.ini";
  Put(path, GetParam().before);
  std::string error;
  // Section and key are the same for every case; the cases vary only the text and the value. In
  // case_of_names they match "[Port]" and "  com = 3  ": the header keeps its spelling, while the
  // value's line is written anew as "COM=0", without its blanks.
  ASSERT_TRUE(WriteProfileString(path, "PORT", "COM", GetParam().value, &error)) << error;
  EXPECT_EQ(Get(path), GetParam().after);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"zorv9000.ini"});  // no temporary left beside it
}

// Text that must survive in front of the section. COM1 begins like the key COM, so a search by
// prefix would change the wrong line.
const std::string kNotes = "; my notes\n[DEVICES]\nCOM1=/dev/ttyUSB0\n\n";

// A new key goes after the section's last non-blank line, as in crlf_new_key, where the blank line
// before [NEXT] stays behind it. A new section is set off by a blank line, except in an empty
// file. Added lines take the file's first line ending: "[A]\r\n" makes them CRLF although later
// lines end in LF. A last line without newline gets one only if something follows it. The binary
// text needs its length of 19, as its first byte is a zero. The fifty MiB case stays below the
// size that Refusal's too_big exceeds.
INSTANTIATE_TEST_SUITE_P(
    Settings, Edit,
    ::testing::Values(
        EditCase{"lf", kNotes + "[PORT]\nCOM=3\nOther=x\n", "1", kNotes + "[PORT]\nCOM=1\nOther=x\n"},
        EditCase{"crlf_value", "[DEVICES]\r\nCOM1=/dev/x\r\n[PORT]\r\nCOM=3\r\n", "2",
                 "[DEVICES]\r\nCOM1=/dev/x\r\n[PORT]\r\nCOM=2\r\n"},
        EditCase{"crlf_new_key", "[port]\r\nOther=x\r\n\r\n[NEXT]\r\n", "2",
                 "[port]\r\nOther=x\r\nCOM=2\r\n\r\n[NEXT]\r\n"},
        EditCase{"new_section", "[DEVICES]\nCOM1=/dev/x\n", "2", "[DEVICES]\nCOM1=/dev/x\n\n[PORT]\nCOM=2\n"},
        EditCase{"crlf_new_section", "[DEVICES]\r\nCOM1=/dev/x\r\n", "0",
                 "[DEVICES]\r\nCOM1=/dev/x\r\n\r\n[PORT]\r\nCOM=0\r\n"},
        EditCase{"first_ending_decides", "[A]\r\nx=1\ny=2\n", "3",
                 "[A]\r\nx=1\ny=2\n\r\n[PORT]\r\nCOM=3\r\n"},
        EditCase{"no_final_newline_new_section", "[DEVICES]\nCOM1=/dev/x", "1",
                 "[DEVICES]\nCOM1=/dev/x\n\n[PORT]\nCOM=1\n"},
        EditCase{"no_final_newline_new_key", "[PORT]\nOther=x", "1", "[PORT]\nOther=x\nCOM=1\n"},
        EditCase{"no_final_newline_value", "[PORT]\nCOM=0", "1", "[PORT]\nCOM=1"},
        EditCase{"case_of_names", "[Port]\n  com = 3  \n", "0", "[Port]\nCOM=0\n"},
        EditCase{"empty_file", "", "2", "[PORT]\nCOM=2\n"},
        EditCase{"binary_kept", std::string("\x00\xff\r\x01\n[PORT]\nCOM=1\n\x80", 19), "2",
                 std::string("\x00\xff\r\x01\n[PORT]\nCOM=2\n\x80", 19)},
        EditCase{"long_line_before_section", std::string(2 << 20, 'x') + "\n[PORT]\nCOM=1\n", "3",
                 std::string(2 << 20, 'x') + "\n[PORT]\nCOM=3\n"},
        EditCase{"fifty_megabytes_then_section",
                 std::string(50 << 20, ';') + "\n[DEVICES]\nCOM1=/dev/y\n[PORT]\nCOM=0\n", "1",
                 std::string(50 << 20, ';') + "\n[DEVICES]\nCOM1=/dev/y\n[PORT]\nCOM=1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The stored value equals the new one once blanks and the case of names are set aside, so the
// write must succeed without touching the file. A rewrite would show in the text too, since it
// would drop the blanks around "COM = 2".
TEST(Settings, UnchangedValueLeavesTheFileAlone) {
  TempFolder dir("zorv-settings.");
  const std::string path = dir / "zorv9000.ini";
  const std::string content = "[PORT]\r\n COM = 2 \r\n";
  Put(path, content);
#ifdef _WIN32
  // No inode or mode there: the file's time and its folder tell whether it was touched.
  const std::filesystem::file_time_type old = std::chrono::floor<std::chrono::seconds>(
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  // Far enough back that any write would give a visibly newer time. It is cut to whole seconds so
  // that a file system with coarse times can return it unchanged.
  std::filesystem::last_write_time(path, old);
  std::string error;
  EXPECT_TRUE(WriteProfileString(path, "port", "Com", "2", &error)) << error;
  EXPECT_EQ(Get(path), content);
  EXPECT_EQ(std::filesystem::last_write_time(path), old);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"zorv9000.ini"});
#else
  // An unusual mode, which a newly created file would hardly get by chance.
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  // Set after the content is written, since writing moves the modification time; the stat to
  // compare with is taken only after this.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  const struct stat before = Lstat(path);

  std::string error;
  EXPECT_TRUE(WriteProfileString(path, "port", "Com", "2", &error)) << error;

  const struct stat after = Lstat(path);
  EXPECT_EQ(Get(path), content);
  // Inode and time work together: a file renamed into place would have another inode, and one
  // rewritten in place would have a newer time.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(after.st_mode, before.st_mode);
#endif
}

TEST(Settings, ReplacedAtomicallyWithModeKept) {
#ifdef _WIN32
  GTEST_SKIP() << "inode numbers and modes are POSIX; the replacement on Windows is in test_windows_forms";
#else
  TempFolder dir("zorv-settings.");
  const std::string path = dir / "zorv9000.ini";
  Put(path, "[PORT]\nCOM=0\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Holding the old file open keeps its inode in use after the replacement. The new file therefore
  // cannot be given the same number, and the old bytes can still be read below.
  const int held = open(path.c_str(), O_RDONLY);
  const struct stat before = Lstat(path);

  ASSERT_TRUE(WriteProfileString(path, "PORT", "COM", "3"));

  const struct stat after = Lstat(path);
  EXPECT_NE(after.st_ino, before.st_ino);  // renamed into place: a reader never sees half a file
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  char old[32] = {};
  // The old text is 7 bytes of "[PORT]\n" and 6 of "COM=0\n". The zeroed buffer keeps its last
  // byte free, so the string compare finds an end.
  EXPECT_EQ(read(held, old, sizeof old - 1), 13);
  EXPECT_STREQ(old, "[PORT]\nCOM=0\n");
  close(held);
  EXPECT_EQ(Get(path), "[PORT]\nCOM=3\n");
#endif
}

TEST(Settings, OwnerAndGroupKeptWhereAllowed) {
#ifdef _WIN32
  GTEST_SKIP() << "owner, group and mode are POSIX";
#else
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TempFolder dir("zorv-settings.");
  const std::string path = dir / "zorv9000.ini";
  Put(path, "[PORT]\nCOM=0\n");
  // Owner and group differ from each other, so a mix-up of the two would show.
  ASSERT_EQ(chown(path.c_str(), 4660, 4661), 0);
  // With mode 0 only root's privilege lets the module read the old text, and the replacement must
  // still end up with no permission bits.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  ASSERT_TRUE(WriteProfileString(path, "PORT", "COM", "1"));
  const struct stat after = Lstat(path);
  EXPECT_EQ(after.st_uid, 4660u);
  EXPECT_EQ(after.st_gid, 4661u);
  EXPECT_EQ(after.st_mode & 07777, 0u);
  EXPECT_EQ(Get(path), "[PORT]\nCOM=1\n");
#endif
}

TEST(Settings, ReadOnlyFileIsKept) {
#ifdef _WIN32
  GTEST_SKIP() << "a mode of 0444 is POSIX; the read-only attribute is in test_windows_forms";
#else
  // Root passes the permission check, so the write would succeed and the expectations below would
  // not hold.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempFolder dir("zorv-settings.");
  const std::string path = dir / "zorv9000.ini";
  Put(path, "[PORT]\nCOM=0\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  // The folder itself stays writable, so a rename over the file would work despite its mode of
  // 0444. The module has to respect the file's own mode, and an unchanged inode shows that it did.
  const ino_t inode = Lstat(path).st_ino;
  std::string error;
  EXPECT_FALSE(WriteProfileString(path, "PORT", "COM", "1", &error));
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  EXPECT_EQ(Lstat(path).st_ino, inode);
  EXPECT_EQ(Get(path), "[PORT]\nCOM=0\n");
#endif
}

TEST(Settings, HardLinkedFileRewrittenInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "hard links are not looked at on Windows";
#else
  TempFolder dir("zorv-settings.");
  const std::string path = dir / "zorv9000.ini";
  const std::string other = dir / "backup.ini";
  Put(path, "[PORT]\nCOM=0\n[X]\ny=1\n");
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  const struct stat before = Lstat(path);
  ASSERT_TRUE(WriteProfileString(path, "PORT", "COM", "2"));
  EXPECT_EQ(Lstat(path).st_ino, before.st_ino);
  EXPECT_EQ(Lstat(path).st_nlink, 2u);
  EXPECT_EQ(Get(other), "[PORT]\nCOM=2\n[X]\ny=1\n");
  // Shorter and longer than before: the file's end follows.
  ASSERT_TRUE(WriteProfileString(other, "X", "y", ""));
  // Written through one name and read through the other. The text shrinks from 21 bytes to 20, so
  // without cutting the file a stray old byte would stay at its end.
  EXPECT_EQ(Get(path), "[PORT]\nCOM=2\n[X]\ny=\n");
  ASSERT_TRUE(WriteProfileString(other, "X", "y", "123456"));
  // Now it grows from 20 bytes to 26.
  EXPECT_EQ(Get(path), "[PORT]\nCOM=2\n[X]\ny=123456\n");
#endif
}

TEST(Settings, SymlinkToARegularFileWritesTheTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links are not looked at on Windows";
#else
  TempFolder dir("zorv-settings.");
  ASSERT_EQ(mkdir((dir / "real").c_str(), 0700), 0);
  const std::string target = dir / "real/zorv9000.ini";
  const std::string path = dir / "zorv9000.ini";
  Put(target, "[PORT]\nCOM=0\n");
  // The target is relative and so counts from the link's folder, not from the working directory of
  // the test.
  ASSERT_EQ(symlink("real/zorv9000.ini", path.c_str()), 0);
  ASSERT_TRUE(WriteProfileString(path, "PORT", "COM", "3"));
  // A rename onto the path would have put a regular file where the link was and left the target
  // with its old value.
  EXPECT_TRUE(S_ISLNK(Lstat(path).st_mode));
  EXPECT_EQ(Get(target), "[PORT]\nCOM=3\n");
  EXPECT_EQ(ReadProfileInt(path, "PORT", "COM", -1), 3);
#endif
}

// Two folder levels are missing, so the write has to create both before the file.
TEST(Settings, MissingFileAndFoldersAreCreated) {
  TempFolder dir("zorv-settings.");
  const std::string path = dir / "new/folder/zorv9000.ini";
  ASSERT_TRUE(WriteProfileString(path, "PORT", "COM", "0"));
  EXPECT_EQ(Get(path), "[PORT]\nCOM=0\n");
#ifdef _WIN32
  EXPECT_TRUE(std::filesystem::is_regular_file(path));  // its permissions come from the folder
#else
  EXPECT_TRUE(S_ISREG(Lstat(path).st_mode));
  // The mask can only be read by setting it, so it is set to 0 and put back at once. A mask of
  // 022, for example, makes the expected mode 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(Lstat(path).st_mode & 0777, 0666 & ~mask);
#endif
}

// Nodes that are no regular file: each stays exactly what it was, the read finds nothing, the
// write says why it wrote nothing.
enum class Form { Fifo, Folder, CharDevice, LinkToFifo, LinkToDevice, DanglingLink, LinkToFolder, TooBig };

// One kind of node and a part of the message that its refusal must contain.
struct RefusalCase {
  const char* name;
  Form form;
  const char* reason;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Builds the node, records its state, tries both reads and a write, then compares the state again.
// Every form goes through the same checks, including those where only a link or only its target
// exists.
TEST_P(Refusal, NodeIsLeftAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "the nodes are made and compared with POSIX calls (mkfifo, mknod, symlink, lstat); "
                  "test_windows_forms has a folder refused on Windows";
#else
  TempFolder dir("zorv-settings.");
  const std::string path = dir / "zorv9000.ini";
  // What the link forms point to. For the other forms, and for the dangling link, it does not
  // exist and compares as zeros.
  const std::string node = dir / "node";
  const Form form = GetParam().form;
  switch (form) {
    case Form::Fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      break;
    case Form::Folder:
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
      break;
    case Form::CharDevice:
    case Form::LinkToDevice:
      // The null device's numbers, on a node of our own: never a system node.
      if (mknod((form == Form::CharDevice ? path : node).c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod not permitted here";
      break;
    case Form::LinkToFifo:
      ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
      break;
    case Form::LinkToFolder:
      ASSERT_EQ(mkdir(node.c_str(), 0700), 0);
      break;
    // Nothing to make here: the link added below points to a node that is missing.
    case Form::DanglingLink:
      break;
    case Form::TooBig: {
      // Sparse: as big as it says, without the disk space.
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, "[PORT]\nCOM=1\n", 13, 0), 13);
      // Extends the file to one byte over the limit. Its first 13 bytes are a valid setting, so a
      // read that skipped the size check would return 1, not the default.
      ASSERT_EQ(ftruncate(fd, static_cast<off_t>(zorv::kMaxProfileBytes) + 1), 0);
      close(fd);
      break;
    }
  }
  // All links are made alike, with a relative target beside them, once the target is in place.
  if (form == Form::LinkToFifo || form == Form::LinkToDevice || form == Form::DanglingLink ||
      form == Form::LinkToFolder) {
    ASSERT_EQ(symlink("node", path.c_str()), 0);
  }
  // Taken after the whole setup, so any difference later comes from the calls under test.
  const struct stat pathBefore = Lstat(path);
  const struct stat nodeBefore = Lstat(node);
  const std::vector<std::string> entries = Entries(dir);

  // Opening a FIFO for reading normally blocks until a writer comes, and none does here. The time
  // limit covers the reads and the write together.
  const auto start = std::chrono::steady_clock::now();
  std::string value;
  EXPECT_FALSE(ReadProfileString(path, "PORT", "COM", &value));
  // The default 7 is neither the 1 stored in the oversized file nor the 2 about to be written.
  EXPECT_EQ(ReadProfileInt(path, "PORT", "COM", 7), 7);
  std::string error;
  EXPECT_FALSE(WriteProfileString(path, "PORT", "COM", "2", &error));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));  // no FIFO waited on
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  // The message has to fit on one line.
  EXPECT_EQ(error.find('\n'), std::string::npos);

  const struct stat pathAfter = Lstat(path);
  const struct stat nodeAfter = Lstat(node);
  EXPECT_EQ(pathAfter.st_ino, pathBefore.st_ino);
  EXPECT_EQ(pathAfter.st_mode, pathBefore.st_mode);
  EXPECT_EQ(pathAfter.st_size, pathBefore.st_size);
  // Together with the size this shows a write in place; for a folder it also shows a file created
  // and removed inside it.
  EXPECT_EQ(pathAfter.st_mtim.tv_nsec, pathBefore.st_mtim.tv_nsec);
  EXPECT_EQ(nodeAfter.st_ino, nodeBefore.st_ino);
  // For the dangling link both sides are zero only if the write did not create the target through
  // the link.
  EXPECT_EQ(nodeAfter.st_mode, nodeBefore.st_mode);
  EXPECT_EQ(Entries(dir), entries);
#endif
}

// A link is judged by what it leads to, so links to a FIFO, device or folder get the same reason
// as the node itself. The dangling link has no target to judge and is refused as a link.
INSTANTIATE_TEST_SUITE_P(
    Settings, Refusal,
    ::testing::Values(RefusalCase{"fifo", Form::Fifo, "not a regular file"},
                      RefusalCase{"folder", Form::Folder, "not a regular file"},
                      RefusalCase{"char_device", Form::CharDevice, "not a regular file"},
                      RefusalCase{"link_to_fifo", Form::LinkToFifo, "not a regular file"},
                      RefusalCase{"link_to_device", Form::LinkToDevice, "not a regular file"},
                      RefusalCase{"link_to_folder", Form::LinkToFolder, "not a regular file"},
                      RefusalCase{"dangling_link", Form::DanglingLink, "symbolic link"},
                      RefusalCase{"too_big", Form::TooBig, "larger than 64 MiB"}),
    [](const auto& info) { return std::string(info.param.name); });

// A regular file stands where a folder is needed, so the path cannot be created. The message may
// vary, but there must be one, and the file in the way keeps its content.
TEST(Settings, FileBelowAFileIsNotCreated) {
  TempFolder dir("zorv-settings.");
  Put(dir / "config", "not a folder\n");
  std::string error;
  EXPECT_FALSE(WriteProfileString(dir / "config/zorv9000.ini", "PORT", "COM", "1", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Get(dir / "config"), "not a folder\n");
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"config"});
}

// Also shows the two ways a read reports a missing value: the string form returns false, the
// integer form hands back the caller's default.
TEST(Settings, MissingFileReadsTheDefault) {
  TempFolder dir("zorv-settings.");
  std::string value;
  EXPECT_FALSE(ReadProfileString(dir / "none.ini", "PORT", "COM", &value));
  EXPECT_EQ(ReadProfileInt(dir / "none.ini", "PORT", "COM", -99), -99);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{});  // a read creates nothing
}

struct IntCase {
  const char* name;
  std::string content;
  int value;
};

class ReadInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(ReadInt, LeadingInteger) {
  TempFolder dir("zorv-settings.");
  Put(dir / "zorv9000.ini", GetParam().content);
  // The default -99 tells a key that was not found from one that was found without a number, which
  // reads as 0.
  EXPECT_EQ(ReadProfileInt(dir / "zorv9000.ini", "PORT", "COM", -99), GetParam().value);
}

// Digits count up to the first other character and are decimal even after a zero: "+0258x" gives
// 258. Numbers too large for an int stop at its limits; the lowest is written as -2147483647 - 1
// because 2147483648 does not fit an int. With a key given twice the first wins, and a COM in
// another section does not count. In the 12 bytes of binary_blob "[PORT" has no closing bracket on
// its line, so no section is found and the default returns.
INSTANTIATE_TEST_SUITE_P(
    Settings, ReadInt,
    ::testing::Values(
        IntCase{"plain", "[PORT]\nCOM=2\n", 2}, IntCase{"names_any_case", "[port]\ncom = 1\n", 1},
        IntCase{"crlf", "[PORT]\r\nCOM=3\r\n", 3}, IntCase{"negative", "[PORT]\nCOM=-258\n", -258},
        IntCase{"minus_one", "[PORT]\nCOM=-1\n", -1}, IntCase{"plus", "[PORT]\nCOM=+0258x\n", 258},
        IntCase{"junk_after", "[PORT]\nCOM=2abc\n", 2}, IntCase{"no_number", "[PORT]\nCOM=abc\n", 0},
        IntCase{"empty", "[PORT]\nCOM=\n", 0},
        IntCase{"saturates_up", "[PORT]\nCOM=99999999999999999999\n", 2147483647},
        IntCase{"saturates_down", "[PORT]\nCOM=-99999999999999999999\n", -2147483647 - 1},
        IntCase{"first_key_counts", "[PORT]\nCOM=1\nCOM=2\n", 1},
        IntCase{"other_section", "[OTHER]\nCOM=2\n[PORT]\nX=1\n", -99},
        IntCase{"binary_blob", std::string("\x00\xff[PORT\x01\n\x02=\x03", 12), -99},
        IntCase{"long_line_before", std::string(2 << 20, 'x') + "\n[PORT]\nCOM=3\n", 3},
        IntCase{"section_after_fifty_megabytes", std::string(50 << 20, ' ') + "\n[PORT]\nCOM=2\n", 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

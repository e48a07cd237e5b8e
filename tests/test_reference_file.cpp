/*
 * Checks that a reference file is read as a 384-byte header, which is skipped, followed by a block
 * of 7680 bytes, and that anything shorter than the 8064 together is refused. MakeFile writes
 * bytes that can be computed from their offset, so the tests can tell where each byte of the block
 * came from without a stored sample. Other tests pass paths that are no regular file, and paths
 * with letters outside ASCII.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "refdata/reference_file.h"
#include "tests/support/temp_folder.h"

using namespace zorv;

namespace {

struct TempDir {
  const TempFolder folder{"zorv-ref-"};
  // Initialised from folder, so it has to stay declared after it.
  const std::string path = folder.path();
  std::string File(const std::string& name) const { return folder / name; }
};

// A file of `size` bytes: header bytes all `headerFill`, then byte i = (i * 7 + 1) & 0xFF.
std::string MakeFile(const TempDir& dir, const std::string& name, int size, char headerFill = 0) {
  std::string data(static_cast<std::size_t>(size), '\0');
  // The factor 7 is odd, so the pattern runs through all 256 values before it repeats, and a block
  // read from a slightly wrong offset shows. The first byte after the header is (384 * 7 + 1) &
  // 0xFF = 129.
  for (int i = 0; i < size; ++i) data[i] = i < 384 ? headerFill : char((i * 7 + 1) & 0xFF);
  const std::string path = dir.File(name);
  // Binary mode keeps Windows from widening each 0x0A of the pattern to two bytes. The temporary
  // stream closes at the end of the statement, so the file is complete before its path is
  // returned.
  std::ofstream(std::filesystem::u8path(path), std::ios::binary) << data;
  return path;
}

struct Size {
  const char* name;
  int size;
  ReferenceRead result;
};
class Sizes : public testing::TestWithParam<Size> {};
TEST_P(Sizes, OnlyAWholeBlockIsTaken) {
  TempDir dir;
  const std::string path = MakeFile(dir, "ref.bin", GetParam().size);
  CurvesBlock block;
  // A refused file must leave the caller's block untouched; this fill makes a partial copy
  // visible.
  block.fill(0x5A);
  ASSERT_EQ(ReadReferenceFile(path, &block), GetParam().result);
  for (int i = 0; i < 7680; ++i) {
    const std::uint8_t expected =
        GetParam().result == ReferenceRead::Ok ? std::uint8_t(((i + 384) * 7 + 1) & 0xFF) : 0x5A;
    ASSERT_EQ(block[i], expected) << "byte " << i;
  }
}
// The sizes sit on the edges: 383 does not fill the header, 384 leaves nothing after it, 8063
// lacks one byte, 8064 fits exactly, and the surplus of 9000 is ignored.
INSTANTIATE_TEST_SUITE_P(Files, Sizes,
                         testing::Values(Size{"empty", 0, ReferenceRead::TooShort},
                                         Size{"s383", 383, ReferenceRead::TooShort},
                                         Size{"header_only", 384, ReferenceRead::TooShort},
                                         Size{"s8063", 8063, ReferenceRead::TooShort},
                                         Size{"s8064", 8064, ReferenceRead::Ok},
                                         Size{"s9000", 9000, ReferenceRead::Ok}),
                         [](const testing::TestParamInfo<Size>& i) { return std::string(i.param.name); });

TEST(ReferenceFile, HeaderIsIgnored) {
  TempDir dir;
  // Both blocks start out equal, so the comparison means something only together with the two Ok
  // results.
  CurvesBlock a{}, b{};
  EXPECT_EQ(ReadReferenceFile(MakeFile(dir, "a.bin", 8064, 0), &a), ReferenceRead::Ok);
  EXPECT_EQ(ReadReferenceFile(MakeFile(dir, "b.bin", 8064, char(0xFF)), &b), ReferenceRead::Ok);
  EXPECT_EQ(a, b);
}

TEST(ReferenceFile, NotPlainFiles) {
  TempDir dir;
  CurvesBlock block{};
  EXPECT_EQ(ReadReferenceFile(dir.File("missing.bin"), &block), ReferenceRead::CannotOpen);
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder.bin")));
  EXPECT_EQ(ReadReferenceFile(dir.File("folder.bin"), &block), ReferenceRead::CannotOpen);
#ifdef _WIN32
  // Windows has no FIFO in its folders; its devices have names of their own.
  EXPECT_EQ(ReadReferenceFile("NUL", &block), ReferenceRead::CannotOpen);
#else
  // A FIFO with no writer would block open() for ever.
  ASSERT_EQ(mkfifo(dir.File("fifo.bin").c_str(), 0600), 0);
  EXPECT_EQ(ReadReferenceFile(dir.File("fifo.bin"), &block), ReferenceRead::CannotOpen);
  // This device never runs out of bytes, so a check of length alone would accept it.
  EXPECT_EQ(ReadReferenceFile("/dev/zero", &block), ReferenceRead::CannotOpen);
#endif
}

TEST(ReferenceFile, NonAsciiPath) {
  TempDir dir;
  CurvesBlock block{};
  EXPECT_EQ(ReadReferenceFile(MakeFile(dir, "kalibracja-łódź.bin", 8064), &block), ReferenceRead::Ok);
  EXPECT_EQ(block[0], std::uint8_t((384 * 7 + 1) & 0xFF));
}

#ifdef _WIN32
// The window names the file in UTF-8, zorvctl in the ANSI code page (its command line, its own
// folder): both reach the same file.
TEST(ReferenceFile, AnsiPath) {
  TempDir dir;
  const std::string utf8 = MakeFile(dir, "kalibracja-\xC3\xB3.bin", 8064);  // ó, in the ANSI pages of Europe
  wchar_t wide[MAX_PATH];
  // A character can take two bytes in a double-byte ANSI code page.
  char ansi[MAX_PATH * 2];
  BOOL lossy = FALSE;
  ASSERT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, wide, MAX_PATH), 0);
  // Without the no-best-fit flag, ó could quietly become a plain o and name another file. A
  // replaced character sets lossy, and the test is then skipped.
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, ansi, sizeof ansi, nullptr, &lossy) == 0 ||
      lossy)
    GTEST_SKIP() << "no \"\xC3\xB3\" in this system's ANSI code page";
  // Were the two strings equal, the second read would merely repeat the first.
  ASSERT_NE(std::string(ansi), utf8);
  CurvesBlock fromUtf8{}, fromAnsi{};
  EXPECT_EQ(ReadReferenceFile(utf8, &fromUtf8), ReferenceRead::Ok);
  EXPECT_EQ(ReadReferenceFile(ansi, &fromAnsi), ReferenceRead::Ok);
  EXPECT_EQ(fromAnsi, fromUtf8);
  EXPECT_EQ(fromAnsi[0], std::uint8_t((384 * 7 + 1) & 0xFF));
}
#endif

}  // namespace

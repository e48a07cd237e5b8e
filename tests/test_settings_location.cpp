// Where the settings file lives, and the earlier Windows tool's file carried over once, on real
// files in a temporary folder. Under Wine also in a user folder with Polish letters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include "settings/profile_file.h"
#include "settings/settings_location.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using zorv::CarryOverSettings;
using zorv::SettingsFilePathIn;

namespace {

using Env = std::map<std::string, std::string>;

zorv::SettingsEnvironment Lookup(const Env& env) {
  return [env](const std::string& name) -> std::optional<std::string> {
    const auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
}

// Paths in UTF-8, made and read through std::filesystem apart from the code under test.
fs::path Native(const std::string& utf8) { return fs::u8path(utf8); }

void Put(const std::string& path, const std::string& text) {
  fs::create_directories(Native(path).parent_path());
  std::ofstream(Native(path), std::ios::binary) << text;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(Native(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct TempDir {
  const TempFolder folder{"zorv-location."};
  const std::string path = folder.path();
  std::string operator/(const std::string& name) const { return folder / name; }
};

struct PathCase {
  const char* label;
  Env env;
  std::string expected;
};

class Location : public testing::TestWithParam<PathCase> {};

TEST_P(Location, ByTheRule) { EXPECT_EQ(SettingsFilePathIn(Lookup(GetParam().env)), GetParam().expected); }

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Windows, Location,
    testing::Values(PathCase{"local_app_data",
                             {{"LOCALAPPDATA", "C:\\Users\\anna\\AppData\\Local"},
                              {"XDG_CONFIG_HOME", "C:\\x"}},
                             "C:\\Users\\anna\\AppData\\Local\\zorv9000.ini"},
                    PathCase{"trailing_separator",
                             {{"LOCALAPPDATA", "D:\\profiles\\anna\\"}},
                             "D:\\profiles\\anna\\zorv9000.ini"},
                    PathCase{"polish_letters",
                             {{"LOCALAPPDATA", "C:\\users\\Pawe\xc5\x82\\AppData\\Local"}},
                             "C:\\users\\Pawe\xc5\x82\\AppData\\Local\\zorv9000.ini"}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.label); });

// Without the variable, the shell's Local AppData folder: where Qt's configuration folder is.
TEST(Location, WithoutTheVariableTheShellsFolder) {
  const std::string path = SettingsFilePathIn(Lookup({}));
  ASSERT_GT(path.size(), std::string("\\zorv9000.ini").size());
  EXPECT_EQ(path.substr(path.size() - 13), "\\zorv9000.ini");
  EXPECT_TRUE(fs::is_directory(Native(path.substr(0, path.size() - 13)))) << path;
}

TEST(Location, EarlierFilesVirtualStoreFirstThenTheWindowsDirectory) {
  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 3u);
  const std::string dir = fs::path(windows).u8string();  // "C:\windows"
  EXPECT_EQ(zorv::EarlierSettingsFiles(Lookup({{"LOCALAPPDATA", "C:\\users\\anna\\AppData\\Local"}})),
            (std::vector<std::string>{
                "C:\\users\\anna\\AppData\\Local\\VirtualStore\\" + dir.substr(3) + "\\zorv9000.ini",
                dir + "\\zorv9000.ini"}));
}

// The window's and zorvctl's settings in a user folder with letters outside the ANSI code page:
// the path from the wide environment, the file written and read there, and nowhere else.
TEST(Location, PolishUserFolder) {
  TempDir temp;
  const std::string local = temp.path + "\\Pawe\xc5\x82 \xc5\xbb\xc3\xb3\xc5\x82w\\AppData\\Local";
  fs::create_directories(Native(local));
  ASSERT_EQ(_wputenv_s(L"LOCALAPPDATA", Native(local).wstring().c_str()), 0);
  const std::string path = zorv::SettingsFilePath();
  EXPECT_EQ(path, local + "\\zorv9000.ini");
  std::string error;
  ASSERT_TRUE(zorv::WriteProfileString(path, "PORT", "COM", "2", &error)) << error;
  EXPECT_EQ(zorv::ReadProfileInt(path, "PORT", "COM", -1), 2);
  EXPECT_NE(Slurp(local + "\\zorv9000.ini").find("COM=2"), std::string::npos);
  // Taken over from the earlier tool's place into the Polish folder too.
  const std::string moved = local + "\\moved\\zorv9000.ini";
  Put(temp / "windows.ini", "[PORT]\r\nCOM=3\r\n");
  EXPECT_EQ(CarryOverSettings(moved, {temp / "windows.ini"}), temp / "windows.ini");
  EXPECT_EQ(zorv::ReadProfileInt(moved, "PORT", "COM", -1), 3);
}
#else
INSTANTIATE_TEST_SUITE_P(
    Xdg, Location,
    testing::Values(
        PathCase{"config_home", {{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/anna"}}, "/cfg/zorv9000.ini"},
        PathCase{"home", {{"HOME", "/home/anna"}}, "/home/anna/.config/zorv9000.ini"},
        PathCase{"empty_config_home",
                 {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/anna"}},
                 "/home/anna/.config/zorv9000.ini"},
        PathCase{"relative_config_home_is_ignored",
                 {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/anna"}},
                 "/home/anna/.config/zorv9000.ini"},
        PathCase{"trailing_slash", {{"XDG_CONFIG_HOME", "/cfg/"}}, "/cfg/zorv9000.ini"},
        PathCase{"local_app_data_means_nothing_here",
                 {{"LOCALAPPDATA", "C:\\x"}, {"HOME", "/root"}},
                 "/root/.config/zorv9000.ini"}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.label); });

// With no HOME, or a relative one, the account's home from the password database (read here
// apart from the code); never "/.config" or a folder relative to the current one.
TEST(Location, NoUsableHomeTakesTheAccountsHome) {
  const passwd* account = getpwuid(geteuid());
  ASSERT_NE(account, nullptr);
  const std::string expected = std::string(account->pw_dir) + "/.config/zorv9000.ini";
  for (const Env& env : {Env{}, Env{{"HOME", ""}}, Env{{"HOME", "relative/home"}}}) {
    const std::string path = SettingsFilePathIn(Lookup(env));
    EXPECT_EQ(path, expected);
    EXPECT_NE(path.rfind("/.config", 0), 0u) << path;
  }
}

TEST(Location, NoEarlierFilesOutsideWindows) {
  EXPECT_TRUE(zorv::EarlierSettingsFiles(Lookup({{"LOCALAPPDATA", "/x"}})).empty());
}
#endif

// The earlier tool's file, as it wrote it: ANSI text, CR LF, keys the tool no longer knows.
const char kEarlier[] = "[PORT]\r\nCOM=2\r\n[WINDOW]\r\nLeft=120\r\n";

TEST(CarryOver, TheFirstEarlierFileThatIsThereIsCopiedOnce) {
  TempDir temp;
  const std::string store = temp / "VirtualStore/zorv9000.ini", windows = temp / "Windows/zorv9000.ini";
  const std::string path = temp / "Local/zorv9000.ini";  // its folder is made
  Put(windows, kEarlier);
  EXPECT_EQ(CarryOverSettings(path, {store, windows}), windows);
  EXPECT_EQ(Slurp(path), kEarlier);
  EXPECT_EQ(zorv::ReadProfileInt(path, "PORT", "COM", -1), 2);
  EXPECT_EQ(Slurp(windows), kEarlier);  // only read

  // Once there, the file is this tool's: a later change of the earlier one is not taken.
  Put(windows, "[PORT]\r\nCOM=0\r\n");
  EXPECT_EQ(CarryOverSettings(path, {store, windows}), "");
  EXPECT_EQ(zorv::ReadProfileInt(path, "PORT", "COM", -1), 2);
}

TEST(CarryOver, VirtualStoreCopyBeforeTheWindowsDirectory) {
  TempDir temp;
  const std::string store = temp / "store.ini", windows = temp / "windows.ini", path = temp / "new.ini";
  Put(store, "[PORT]\r\nCOM=3\r\n");
  Put(windows, "[PORT]\r\nCOM=1\r\n");
  EXPECT_EQ(CarryOverSettings(path, {store, windows}), store);
  EXPECT_EQ(zorv::ReadProfileInt(path, "PORT", "COM", -1), 3);
}

TEST(CarryOver, NothingWhenThereIsAFileOrNoEarlierOne) {
  TempDir temp;
  const std::string windows = temp / "windows.ini", path = temp / "new.ini";
  EXPECT_EQ(CarryOverSettings(path, {temp / "missing.ini", windows}), "");
  EXPECT_FALSE(fs::exists(Native(path)));

  fs::create_directory(Native(windows));  // a folder by the earlier file's name is no file
  EXPECT_EQ(CarryOverSettings(path, {windows}), "");
  EXPECT_FALSE(fs::exists(Native(path)));

  fs::remove(Native(windows));
  Put(windows, kEarlier);
  Put(path, "[PORT]\r\nCOM=1\r\n");
  EXPECT_EQ(CarryOverSettings(path, {windows}), "");
  EXPECT_EQ(Slurp(path), "[PORT]\r\nCOM=1\r\n");
}

}  // namespace

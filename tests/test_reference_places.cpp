// Where zorv5000.bin is looked for: beside the program, then the XDG data folders.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "refdata/reference_places.h"

namespace {

#ifdef _WIN32
// The C runtime's own calls; an empty value removes the variable.
int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

// One row of either table below: the inputs of a search and the complete list it must give.
struct PlacesCase {
  const char* name;
  // An empty string stands for a program folder that is not known; the list then starts with the
  // data folders.
  std::string programDir;
  // The whole environment the search sees. A name left out is unset, while a name with an empty
  // value is set but empty, and the rows use both.
  std::map<std::string, std::string> env;
  // Compared as a whole, so a wrong order, an extra place or a repeated one fails. The folders
  // need not exist on the test machine.
  std::vector<std::string> expected;
};

// GoogleTest finds this through the parameter's namespace and prints the row's name in its
// messages instead of a dump of the struct.
std::ostream& operator<<(std::ostream& out, const PlacesCase& c) { return out << c.name; }

class ReferencePlaces : public testing::TestWithParam<PlacesCase> {};

TEST_P(ReferencePlaces, InOrder) {
  const PlacesCase& c = GetParam();
  // Stands in for the process environment, so the result does not depend on the machine. It
  // returns nullopt for a missing name and passes an empty value on as it is, leaving the function
  // under test to treat both alike.
  const auto env = [&c](const std::string& name) -> std::optional<std::string> {
    const auto found = c.env.find(name);
    if (found == c.env.end()) return std::nullopt;
    return found->second;
  };
  EXPECT_EQ(zorv::ReferenceFilePlaces(c.programDir, env), c.expected);
}

// In the relative row, "share::/usr/share:./x" splits into four entries, of which only /usr/share
// is absolute and kept; the defaults are not added, because one usable entry is left. The relative
// data home falls back to the one under HOME. In the row with a folder named twice, the program
// folder equals /usr/share plus zorv9000, with or without the trailing slash, so it keeps its
// first position and is not repeated.
const PlacesCase kCases[] = {
    {"defaults",
     "/usr/bin",
     {{"HOME", "/home/anna"}},
     {"/usr/bin/zorv5000.bin", "/home/anna/.local/share/zorv9000/zorv5000.bin",
      "/usr/local/share/zorv9000/zorv5000.bin", "/usr/share/zorv9000/zorv5000.bin"}},
    {"data home and dirs set",
     "/opt/zorv",
     {{"HOME", "/home/anna"}, {"XDG_DATA_HOME", "/data/anna"}, {"XDG_DATA_DIRS", "/srv/a:/srv/b/"}},
     {"/opt/zorv/zorv5000.bin", "/data/anna/zorv9000/zorv5000.bin", "/srv/a/zorv9000/zorv5000.bin",
      "/srv/b/zorv9000/zorv5000.bin"}},
    {"empty variables count as unset",
     "/usr/bin",
     {{"HOME", "/home/anna/"}, {"XDG_DATA_HOME", ""}, {"XDG_DATA_DIRS", ""}},
     {"/usr/bin/zorv5000.bin", "/home/anna/.local/share/zorv9000/zorv5000.bin",
      "/usr/local/share/zorv9000/zorv5000.bin", "/usr/share/zorv9000/zorv5000.bin"}},
    {"relative entries are ignored",
     "/usr/bin",
     {{"HOME", "/home/anna"}, {"XDG_DATA_HOME", "rel/data"}, {"XDG_DATA_DIRS", "share::/usr/share:./x"}},
     {"/usr/bin/zorv5000.bin", "/home/anna/.local/share/zorv9000/zorv5000.bin",
      "/usr/share/zorv9000/zorv5000.bin"}},
    {"no home and no data home",
     "/usr/bin",
     {},
     {"/usr/bin/zorv5000.bin", "/usr/local/share/zorv9000/zorv5000.bin", "/usr/share/zorv9000/zorv5000.bin"}},
    {"a folder named twice is tried once",
     "/usr/share/zorv9000",
     {{"HOME", "/home/anna"}, {"XDG_DATA_DIRS", "/usr/share:/usr/share/:/home/anna/.local/share"}},
     {"/usr/share/zorv9000/zorv5000.bin", "/home/anna/.local/share/zorv9000/zorv5000.bin"}},
    {"program in the root folder",
     "/",
     {{"XDG_DATA_HOME", "/"}, {"XDG_DATA_DIRS", "/usr/share"}},
     {"/zorv5000.bin", "/zorv9000/zorv5000.bin", "/usr/share/zorv9000/zorv5000.bin"}},
    {"unknown program folder",
     "",
     {{"HOME", "/root"}, {"XDG_DATA_DIRS", "/usr/share"}},
     {"/root/.local/share/zorv9000/zorv5000.bin", "/usr/share/zorv9000/zorv5000.bin"}},
};

INSTANTIATE_TEST_SUITE_P(Table, ReferencePlaces, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PlacesCase>& info) {
                           std::string name = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "data home and dirs set" becomes data_home_and_dirs_set. Two rows
                           // must not become equal this way, since test names have to be unique.
                           // The cast keeps a negative char out of isalnum, where it would be
                           // undefined.
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The Windows rule, checked on every system: it is string work only.
const PlacesCase kWindowsCases[] = {
    {"windows defaults",
     "C:\\Program Files\\ZORV 9000",
     {{"LOCALAPPDATA", "C:\\Users\\anna\\AppData\\Local"}, {"PROGRAMDATA", "C:\\ProgramData"}},
     {"C:\\Program Files\\ZORV 9000\\zorv5000.bin", "C:\\Users\\anna\\AppData\\Local\\zorv9000\\zorv5000.bin",
      "C:\\ProgramData\\zorv9000\\zorv5000.bin"}},
    {"windows trailing separators and a share",
     "D:\\tools\\",
     {{"LOCALAPPDATA", "\\\\server\\home\\anna\\"}, {"PROGRAMDATA", "C:\\"}},
     {"D:\\tools\\zorv5000.bin", "\\\\server\\home\\anna\\zorv9000\\zorv5000.bin",
      "C:\\zorv9000\\zorv5000.bin"}},
    {"windows unset empty and relative values",
     "C:\\zorv",
     {{"LOCALAPPDATA", ""}, {"PROGRAMDATA", "ProgramData"}, {"XDG_DATA_HOME", "/data"}},
     {"C:\\zorv\\zorv5000.bin"}},
    {"windows a folder named twice in other case is tried once",
     "c:\\users\\pawe\xc5\x82\\appdata\\local\\zorv9000",
     {{"LOCALAPPDATA", "C:\\Users\\Pawe\xc5\x82\\AppData\\Local"}},
     {"c:\\users\\pawe\xc5\x82\\appdata\\local\\zorv9000\\zorv5000.bin"}},
    {"windows unknown program folder",
     "",
     {{"PROGRAMDATA", "C:\\ProgramData"}},
     {"C:\\ProgramData\\zorv9000\\zorv5000.bin"}},
};

// Runs the Windows rows, where LOCALAPPDATA comes before PROGRAMDATA and XDG variables have no
// effect. There are no default folders: an empty or relative value simply adds no place. Folders
// that differ only in letter case count as one, and the spelling met first is kept. A value ending
// in a separator, such as C:\, gets no second one.
class WindowsReferencePlaces : public testing::TestWithParam<PlacesCase> {};

TEST_P(WindowsReferencePlaces, InOrder) {
  const PlacesCase& c = GetParam();
  const auto env = [&c](const std::string& name) -> std::optional<std::string> {
    const auto found = c.env.find(name);
    if (found == c.env.end()) return std::nullopt;
    return found->second;
  };
  EXPECT_EQ(zorv::WindowsReferenceFilePlaces(c.programDir, env), c.expected);
#ifdef _WIN32
  // The system function has to follow the rule of the platform it is built for, which on Windows
  // is the rule just checked.
  EXPECT_EQ(zorv::SystemReferenceFilePlaces(c.programDir, env), c.expected);
#else
  // Elsewhere it must agree with the XDG rule. The row's expected list is for Windows, so the two
  // results are compared with each other instead.
  EXPECT_EQ(zorv::SystemReferenceFilePlaces(c.programDir, env), zorv::ReferenceFilePlaces(c.programDir, env));
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, WindowsReferencePlaces, testing::ValuesIn(kWindowsCases),
                         [](const testing::TestParamInfo<PlacesCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

#ifdef _WIN32
// The environment comes wide and reaches the core in UTF-8, letters outside the ANSI code page
// included.
TEST(ReferencePlacesProcess, ReadsTheWideEnvironmentInUtf8) {
  // Set through the wide call, because the narrow one would pass the letters through the ANSI code
  // page and could lose some of them.
  ASSERT_EQ(_wputenv_s(L"ZORV_TEST_FOLDER", L"C:\\users\\Pawe\u0142\\\u017c\u00f3\u0142w"), 0);
  // Each letter outside ASCII becomes two bytes: U+0142 is C5 82, U+017C is C5 BC and U+00F3 is C3
  // B3.
  EXPECT_EQ(zorv::ProcessEnvironment("ZORV_TEST_FOLDER"),
            std::optional<std::string>("C:\\users\\Pawe\xc5\x82\\\xc5\xbc\xc3\xb3\xc5\x82w"));
  // An empty value removes the variable in the C runtime, so the lookup must then give nullopt and
  // not an empty string.
  ASSERT_EQ(_wputenv_s(L"ZORV_TEST_FOLDER", L""), 0);
  EXPECT_EQ(zorv::ProcessEnvironment("ZORV_TEST_FOLDER"), std::nullopt);
}
#endif

// This changes the variables of the test process itself. The table tests pass their own lookup and
// do not depend on them.
TEST(ReferencePlacesProcess, ReadsTheProcessEnvironment) {
  ASSERT_EQ(setenv("XDG_DATA_HOME", "/tmp/zorv-data-home", 1), 0);
  ASSERT_EQ(setenv("XDG_DATA_DIRS", "/tmp/zorv-sys", 1), 0);
  // Both data variables are set, so the HOME of whoever runs the test has no influence on the
  // list.
  EXPECT_EQ(zorv::ReferenceFilePlaces("/p", zorv::ProcessEnvironment),
            (std::vector<std::string>{"/p/zorv5000.bin", "/tmp/zorv-data-home/zorv9000/zorv5000.bin",
                                      "/tmp/zorv-sys/zorv9000/zorv5000.bin"}));
  ASSERT_EQ(unsetenv("XDG_DATA_DIRS"), 0);
  EXPECT_EQ(zorv::ProcessEnvironment("XDG_DATA_DIRS"), std::nullopt);
}

}  // namespace

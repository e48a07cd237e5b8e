// zorvctl.exe as a Windows program starts it, with a user folder of letters outside the ANSI code
// page in its environment: the settings file found and the earlier tool's file carried over
// there, the service records kept there, and history's paths. The instruments: COM1 answers,
// COM3 is silent; ZORVCTL_EXE is the program.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "../support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  DWORD code = 0;
  std::string output;  // stdout and stderr together
};

std::wstring Wide(const std::string& utf8) { return fs::u8path(utf8).wstring(); }

// Runs zorvctl.exe with `args`, its environment this one's with `env` put over it.
Result Zorvctl(const std::wstring& args, const std::map<std::wstring, std::wstring>& env) {
  std::map<std::wstring, std::wstring> all;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
      const std::wstring text(entry);
      const std::size_t eq = text.find(L'=', 1);
      if (eq != std::wstring::npos) all[text.substr(0, eq)] = text.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : env) all[name] = value;
  std::wstring block;
  for (const auto& [name, value] : all) block += name + L"=" + value + L'\0';
  block += L'\0';

  const fs::path out =
      fs::temp_directory_path() / ("zorvctl-" + std::to_string(GetCurrentProcessId()) + ".out");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE file = CreateFileW(out.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  Result result;
  if (file == INVALID_HANDLE_VALUE) return {~0u, "cannot make " + out.u8string()};
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = start.hStdError = file;
  const std::wstring exe = Wide(std::getenv("ZORVCTL_EXE") ? std::getenv("ZORVCTL_EXE") : "zorvctl.exe");
  std::wstring line = L"\"" + exe + L"\" " + args;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      block.data(), nullptr, &start, &process)) {
    CloseHandle(file);
    return {~0u, "cannot start " + fs::path(exe).u8string()};
  }
  WaitForSingleObject(process.hProcess, 120000);
  GetExitCodeProcess(process.hProcess, &result.code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(file);
  std::ifstream in(out, std::ios::binary);
  result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  in.close();
  fs::remove(out);
  return result;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh C:\users\Paweł Żółw-like profile in the temporary folder, removed afterwards.
struct PolishProfile {
  PolishProfile() {
    root = fs::temp_directory_path() /
           fs::u8path("Pawe\xc5\x82 \xc5\xbb\xc3\xb3\xc5\x82w-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(root);
    local = root / "AppData" / "Local";
    fs::create_directories(local);
  }
  ~PolishProfile() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  std::map<std::wstring, std::wstring> Env() const { return {{L"LOCALAPPDATA", local.wstring()}}; }
  fs::path root, local;
};

// The earlier tool's zorv9000.ini in the Windows directory, for one test; whatever was there
// before comes back afterwards.
struct WindowsDirectoryFile {
  WindowsDirectoryFile() {
    wchar_t dir[MAX_PATH];
    GetWindowsDirectoryW(dir, MAX_PATH);
    path = fs::path(dir) / "zorv9000.ini";
    aside = path;
    aside += ".before-test";
    if (fs::exists(path)) fs::rename(path, aside);
  }
  ~WindowsDirectoryFile() {
    std::error_code ignored;
    fs::remove(path, ignored);
    if (fs::exists(aside)) fs::rename(aside, path, ignored);
  }
  void Put(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  fs::path path, aside;
};

// The remembered port ([PORT] COM, 0 for "COM 1") decides where zorvctl probes without --port:
// COM3 (index 2) is silent, exit 3; COM1 answers, exit 0.
TEST(WindowsFolders, EarlierSettingsCarriedOverOnceIntoAPolishUserFolder) {
  WindowsDirectoryFile earlier;
  const char text[] = "[PORT]\r\nCOM=2\r\n";
  earlier.Put(text);
  PolishProfile profile;
  Result r = Zorvctl(L"probe", profile.Env());
  EXPECT_EQ(r.code, 3u) << r.output;
  EXPECT_EQ(Slurp(profile.local / "zorv9000.ini"), text);

  // Read once: the file in the user's folder is the one from now on.
  earlier.Put("[PORT]\r\nCOM=0\r\n");
  r = Zorvctl(L"probe", profile.Env());
  EXPECT_EQ(r.code, 3u) << r.output;
  EXPECT_EQ(Slurp(profile.local / "zorv9000.ini"), text);

  // Without an earlier file and a file of its own, the first entry.
  fs::remove(earlier.path);
  PolishProfile fresh;
  r = Zorvctl(L"probe", fresh.Env());
  EXPECT_EQ(r.code, 0u) << r.output;
  EXPECT_FALSE(fs::exists(fresh.local / "zorv9000.ini"));
}

TEST(WindowsFolders, HistoryShowsOneKindOfSeparator) {
  PolishProfile profile;
  const TempFolder scratch("zorv-records-");
  ASSERT_TRUE(scratch.ok());
  const fs::path records = fs::path(scratch.path()) / "records";  // zorvctl makes it
  const std::wstring folder = L"--records \"" + records.wstring() + L"\" ";
  Result r = Zorvctl(folder + L"read --port COM1", profile.Env());
  ASSERT_EQ(r.code, 0u) << r.output;
  for (const wchar_t* args : {L"history", L"history 4711", L"history 4711 --json", L"history 4712"}) {
    r = Zorvctl(folder + args, profile.Env());
    EXPECT_EQ(r.output.find('/'), std::string::npos) << r.output;
  }
  r = Zorvctl(folder + L"history 4711", profile.Env());
  EXPECT_NE(r.output.find(records.string() + "\\4711\\"), std::string::npos) << r.output;
}

// zorv5000.bin beside the program, then in the user's and the machine's data folders; here the
// user's folder has Polish letters.
TEST(WindowsFolders, ReferenceFileInThePolishUserFolder) {
  PolishProfile profile;
  const fs::path machine = profile.root / "ProgramData";
  auto env = profile.Env();
  env[L"PROGRAMDATA"] = machine.wstring();
  Result r = Zorvctl(L"read --port COM1", env);
  EXPECT_EQ(r.code, 0u) << r.output;
  const std::string exe = std::getenv("ZORVCTL_EXE") ? std::getenv("ZORVCTL_EXE") : "";
  const std::string places[] = {exe.substr(0, exe.rfind('\\')) + "\\zorv5000.bin",
                                (profile.local / "zorv9000" / "zorv5000.bin").u8string(),
                                (machine / "zorv9000" / "zorv5000.bin").u8string()};
  std::size_t at = r.output.find("Missing zorv5000.bin file; looked for:");
  ASSERT_NE(at, std::string::npos) << r.output;
  for (const std::string& place : places) {
    at = r.output.find(place, at);
    EXPECT_NE(at, std::string::npos) << place << " in\n" << r.output;
  }

  const char* reference = std::getenv("ZORV_INSTRUMENT_REFERENCE");
  ASSERT_TRUE(reference);
  fs::create_directories(profile.local / "zorv9000");
  fs::copy_file(fs::u8path(reference), profile.local / "zorv9000" / "zorv5000.bin");
  r = Zorvctl(L"read --port COM1", env);
  EXPECT_EQ(r.code, 0u) << r.output;
  EXPECT_EQ(r.output.find("Missing zorv5000.bin"), std::string::npos) << r.output;
}

TEST(WindowsFolders, HelpSaysWhereTheFilesLive) {
  const Result r = Zorvctl(L"--help", {});
  EXPECT_EQ(r.code, 0u);
  for (const char* place :
       {"%LOCALAPPDATA%\\zorv9000\\instruments", "%LOCALAPPDATA%\\zorv9000.ini", "%PROGRAMDATA%\\zorv9000"})
    EXPECT_NE(r.output.find(place), std::string::npos) << place << " in\n" << r.output;
}

// The records folder by default: %LOCALAPPDATA%\zorv9000\instruments, here in a Polish folder.
TEST(WindowsFolders, RecordsInAPolishUserFolder) {
  PolishProfile profile;
  const Result r = Zorvctl(L"read --port COM1", profile.Env());
  EXPECT_EQ(r.code, 0u) << r.output;
  EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
  const fs::path serial = profile.local / "zorv9000" / "instruments" / "4711";
  int records = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(serial, error))
    records += entry.path().extension() == ".json" ? 1 : 0;
  EXPECT_EQ(records, 1) << serial.u8string() << ": " << error.message();
  // And read back from there: history finds the record (exit 1 says there is none).
  const Result history = Zorvctl(L"history 4711", profile.Env());
  EXPECT_EQ(history.code, 0u) << history.output;
  EXPECT_EQ(history.output.find("not read"), std::string::npos) << history.output;
}

}  // namespace

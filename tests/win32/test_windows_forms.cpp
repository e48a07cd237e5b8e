// The Windows forms behind the core's interfaces: discovery from the registry, the COM entries,
// the words for a refused open, the settings file's replacement, the console's stop events.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "link/device_names.h"
#include "link/port_discovery.h"
#include "link/port_errors.h"
#include "link/serial_port.h"
#include "link/termination_signals.h"
#include "settings/profile_file.h"
#include "tests/support/temp_folder.h"

using namespace zorv;

namespace {

// Binary mode keeps CR LF pairs as they are, so the comparisons below see the file's exact bytes.
// A file that can't be opened gives an empty string, not an error.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the code under test opens it. An existing file is replaced.
void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(DiscoveryWin32, RegistryPortsBehindTheInterface) {
  const std::vector<PortInfo> ports = MakePortDiscovery()->Ports();
  // Guards the indexing below. More than four ports are accepted, but the first four must be COM1
  // to COM4 in that order.
  ASSERT_GE(ports.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ports[i].device, "COM" + std::to_string(i + 1));
    EXPECT_EQ(ports[i].StableName(), ports[i].device);
  }
  EXPECT_EQ(PortSummary(ports[1]), "COM2  serial port (HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM)");
  EXPECT_TRUE(MakePortDiscovery()->AdaptersWithoutTty().empty());
}

TEST(DiscoveryWin32, EntriesAreTheComPortsUnlessTheSettingsNameAnother) {
  const TempFolder folder("zorv-entries-");
  ASSERT_TRUE(folder.ok());
  const std::string ini = folder.path() + "\\zorv9000.ini";
  // Unescaped, the value is \\.\COM12, the form Windows needs for port numbers above 9. It must
  // take the third place in the list and leave the other three entries as they were.
  Put(ini, "[DEVICES]\r\nCOM3=\\\\.\\COM12\r\n");
  ComPorts ports;
  const std::vector<ComEntry> entries = ports.Entries(ini);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].device, "COM1");
  EXPECT_EQ(entries[1].device, "COM2");
  EXPECT_EQ(entries[2].device, "\\\\.\\COM12");
  EXPECT_EQ(entries[2].source, ComEntry::Source::Settings);
  EXPECT_EQ(entries[3].device, "COM4");
}

struct Refusal {
  const char* label;
  DWORD code;
  const char* words;
  bool listsPorts;
};

class OpenRefusalWin32 : public testing::TestWithParam<Refusal> {};

// The error is built by hand and no port is opened, so each code's advice is tested without having
// to provoke that failure.
TEST_P(OpenRefusalWin32, SaysWhatToDo) {
  const PortOpenError error{static_cast<int>(GetParam().code), "CreateFile: the system's text"};
  const std::string text = PortOpenDetails("COM7", error, PortContext{});
  // Searching backwards from position 0 can match only at the start, so this requires the text to
  // begin with these two lines.
  EXPECT_EQ(text.rfind("Device: COM7\nReason: CreateFile: the system's text", 0), 0u) << text;
  EXPECT_NE(text.find(GetParam().words), std::string::npos) << text;
  // Compares two booleans: the list must be there when listsPorts is true and absent when it is
  // false.
  EXPECT_EQ(text.find("COM ports of this computer: COM1 COM2 COM3 COM4") != std::string::npos,
            GetParam().listsPorts)
      << text;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, OpenRefusalWin32,
    testing::Values(Refusal{"access_denied", ERROR_ACCESS_DENIED, "Another program is using this port",
                            false},
                    Refusal{"file_not_found", ERROR_FILE_NOT_FOUND, "There is no such COM port", true},
                    Refusal{"device_gone", ERROR_INVALID_FUNCTION, "Is the adapter plugged in?", true},
                    Refusal{"other", ERROR_NOT_ENOUGH_MEMORY, "", false}),
    [](const testing::TestParamInfo<Refusal>& p) { return std::string(p.param.label); });

// Ties the table to real failures: a missing port must give the code used in the file_not_found
// row, and a dead one must lead to the advice about the adapter.
TEST(OpenRefusalWin32, RealOpensGiveTheCodesAbove) {
  PortOpenError missing, gone;
  EXPECT_EQ(PortOpenChecked("COM199", DiscoveryRoots{}, &missing), kNoPort);
  EXPECT_EQ(missing.code, static_cast<int>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(PortOpen(std::getenv("ZORV_DEAD_PORT") ? std::getenv("ZORV_DEAD_PORT") : "COM4", &gone), kNoPort);
  EXPECT_NE(PortOpenDetails("COM4", gone, PortContext{}).find("plugged in"), std::string::npos);
}

TEST(ProfileFileWin32, ReplacesTheFileKeepingEveryOtherByte) {
  const TempFolder folder("zorv-replace-");
  ASSERT_TRUE(folder.ok());
  const std::string ini = folder.path() + "\\zorv9000.ini";
  Put(ini, "; kept\r\n[PORT]\r\nCOM=0\r\n[Other]\r\nx = 1\r\n");
  std::string error;
  // Section and key are given in lower case to show that the lookup ignores case. The [PORT]
  // header stays as it was, while the key's line takes the caller's spelling, so COM=0 becomes
  // com=3.
  ASSERT_TRUE(WriteProfileString(ini, "port", "com", "3", &error)) << error;
  EXPECT_EQ(Contents(ini), "; kept\r\n[PORT]\r\ncom=3\r\n[Other]\r\nx = 1\r\n");
  EXPECT_EQ(ReadProfileInt(ini, "PORT", "COM", 0), 3);
  // Nothing left beside it.
  int files = 0;
  WIN32_FIND_DATAA found;
  const HANDLE h = FindFirstFileA((ini.substr(0, ini.rfind('\\')) + "\\*").c_str(), &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // FindFirstFileA has already delivered the first entry, so the body runs before the next one is
  // fetched. Directories are skipped because "." and ".." are listed too.
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
  } while (FindNextFileA(h, &found));
  FindClose(h);
  EXPECT_EQ(files, 1);
}

// Neither a nor b exists beforehand, so the write has to create both. A new file gets plain LF
// line ends, whereas the existing file above keeps its CR LF.
TEST(ProfileFileWin32, NewFileInNewFolders) {
  const TempFolder folder("zorv-new-");
  ASSERT_TRUE(folder.ok());
  const std::string ini = folder.path() + "\\a\\b\\zorv9000.ini";
  std::string error;
  ASSERT_TRUE(WriteProfileString(ini, "PORT", "COM", "2", &error)) << error;
  EXPECT_EQ(Contents(ini), "[PORT]\nCOM=2\n");
}

TEST(ProfileFileWin32, ReadOnlyFileAndFolderAreLeftAlone) {
  const TempFolder folder("zorv-refuse-");
  ASSERT_TRUE(folder.ok());
  const std::string dir = folder.path();
  const std::string ini = dir + "\\zorv9000.ini";
  Put(ini, "[PORT]\r\nCOM=1\r\n");
  ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_READONLY));
  std::string error;
  EXPECT_FALSE(WriteProfileString(ini, "PORT", "COM", "2", &error));
  EXPECT_NE(error.find("read-only; not written"), std::string::npos) << error;
  EXPECT_EQ(Contents(ini), "[PORT]\r\nCOM=1\r\n");
  // DeleteFile refuses a file with the read-only attribute, so it is cleared before the temporary
  // folder goes out of scope.
  SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_NORMAL);

  // Here the folder's own path stands in for the settings file; both writing and reading must
  // report failure.
  EXPECT_FALSE(WriteProfileString(dir, "PORT", "COM", "2", &error));
  EXPECT_NE(error.find("not a file on a disk"), std::string::npos) << error;
  std::string value;
  EXPECT_FALSE(ReadProfileString(dir, "PORT", "COM", &value));
}

TEST(StopEventsWin32, CtrlCIsNotedAsSigint) {
  ASSERT_TRUE(InstallTerminationHandlers());
  ASSERT_TRUE(InstallTerminationHandlers());  // a second call changes nothing
  // Has to come before the event is sent: it shows that the signal seen at the end came from this
  // test's Ctrl+C.
  EXPECT_EQ(TerminationSignal(), 0);
  EXPECT_EQ(TerminationPipe(), -1);
  // Started by ctest, the program has no console that takes Ctrl+C: it gets a new one, with
  // nobody else on it.
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    // A process can have only one console, so AllocConsole would fail without this. Group 0
    // addresses every process on the console, hence the need for one that is not shared.
    FreeConsole();
    if (!AllocConsole() || !GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
      GTEST_SKIP() << "no console to send Ctrl+C to";
  }
  // Windows runs console handlers on a separate thread, so the signal may arrive after the call
  // returns. The loop waits at least 200 times 5 ms, about a second, and stops as soon as the
  // signal is noted.
  for (int i = 0; i < 200 && TerminationSignal() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(TerminationSignal(), SIGINT);
  // The shell convention of 128 plus the signal number: SIGINT is 2, which gives 130.
  EXPECT_EQ(TerminationExitCode(TerminationSignal()), 130);
}

}  // namespace

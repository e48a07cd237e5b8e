// The Win32 port layer against the virtual instrument, which sits behind the COM port named in
// ZORV_INSTRUMENT_PORT (Wine maps that port to the instrument's pty).
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "link/serial_port.h"

using namespace zorv;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Drives the port layer against a running instrument: line settings, accepted names, deadlines,
// transfers both ways, reopening and failed opens. Tests reach the port through OpenPort, whose
// destructor releases it before the next test opens it again. Byte 0x03 is the probe, which the
// instrument answers with the same byte. What is written to the instrument outlasts a test, so the
// test that changes its serial number puts the factory value back. Where Wine and Windows behave
// differently, UnderWine picks the check at run time.
std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

std::string InstrumentPort() { return EnvOr("ZORV_INSTRUMENT_PORT", "COM1"); }
// Mapped by Wine to a device that is not there.
std::string DeadPort() { return EnvOr("ZORV_DEAD_PORT", "COM4"); }

// Wine's ntdll exports wine_get_version and the one in Windows does not. GetModuleHandleA takes no
// reference, so there is nothing to release.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Closes on every way out of a test, also after a failed check.
class OpenPort {
 public:
  // A failed open leaves kNoPort here, so tests check ok() before any transfer. The destructor
  // then closes kNoPort, which PortClose accepts.
  explicit OpenPort(const std::string& name, PortOpenError* error = nullptr) : port_(PortOpen(name, error)) {}
  ~OpenPort() { PortClose(port_); }
  // A copy would close the same port a second time.
  OpenPort(const OpenPort&) = delete;
  OpenPort& operator=(const OpenPort&) = delete;

  PortHandle get() const { return port_; }
  // For comm calls the port layer does not offer; the handle still belongs to this object.
  HANDLE handle() const { return reinterpret_cast<HANDLE>(port_); }
  bool ok() const { return port_ != kNoPort; }

  // A partial write counts as a failure.
  bool Send(const Bytes& bytes) { return PortWrite(port_, bytes.data(), bytes.size()) == bytes.size(); }
  // Waits for n bytes or the deadline and returns what came, perhaps nothing. Why the read ended
  // is lost here, so the deadline test calls PortRead itself.
  Bytes Receive(std::size_t n) {
    Bytes buffer(n);
    buffer.resize(PortRead(port_, buffer.data(), n).count);
    return buffer;
  }

 private:
  PortHandle port_;
};

// The virtual instrument as it leaves the factory: range table 0..127, serial number 4711.
Bytes FactoryRangeTable() {
  Bytes table;
  for (int i = 0; i < 128; ++i) table.push_back(static_cast<std::uint8_t>(i));
  return table;
}

TEST(SerialPortWin32, LineSettingsAndTimeOutsAfterOpen) {
  OpenPort port(InstrumentPort());
  ASSERT_TRUE(port.ok());
  DCB dcb{};
  // GetCommState expects the structure's size to be filled in beforehand.
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(port.handle(), &dcb));
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
  EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
  // The data are binary: the range table holds 17 and 19, the usual XON and XOFF characters, and
  // with fOutX on a received 19 would stop the sending.
  EXPECT_EQ(dcb.fOutX, 0u);
  EXPECT_EQ(dcb.fInX, 0u);
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
  // Wine reports the DTR control from the line's state, which a pty does not have.
  if (!UnderWine()) {
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
  }

  COMMTIMEOUTS t{};
  ASSERT_TRUE(GetCommTimeouts(port.handle(), &t));
  // Zero means that gaps between bytes are not timed; only the total time ends a read.
  EXPECT_EQ(t.ReadIntervalTimeout, 0u);
  // n + 500 ms for n bytes: 501 for an acknowledgement, 553 for the info text, 628 for the ranges.
  for (const auto& [n, ms] : {std::pair<DWORD, DWORD>{1, 501}, {53, 553}, {128, 628}}) {
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier * n + t.ReadTotalTimeoutConstant, ms) << n;
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier * n + t.WriteTotalTimeoutConstant, ms) << n;
  }
}

// The name is built from the instrument's port when the test runs, so every variant follows the
// environment variable. The lambdas capture nothing, which lets them convert to this plain
// function pointer.
struct NameCase {
  const char* label;
  std::string (*name)(const std::string& port);
};

class PortNames : public testing::TestWithParam<NameCase> {};

// An open alone would not show which device was reached; the echoed probe does.
TEST_P(PortNames, OpenTheInstrument) {
  const std::string name = GetParam().name(InstrumentPort());
  OpenPort port(name);
  ASSERT_TRUE(port.ok()) << name;
  ASSERT_TRUE(port.Send({0x03}));
  EXPECT_EQ(port.Receive(1), Bytes{0x03}) << name;
}

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    SerialPortWin32, PortNames,
    testing::Values(NameCase{"plain", [](const std::string& p) { return p; }},
                    NameCase{"lower_case", [](const std::string& p) { return Lower(p); }},
                    NameCase{"with_colon", [](const std::string& p) { return p + ":"; }},
                    NameCase{"device_path", [](const std::string& p) { return "\\\\.\\" + p; }}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

struct DeadlineCase {
  std::size_t n;
  Bytes command;      // sent first; its answer is shorter than n
  std::size_t comes;  // bytes of that answer
};

class ReadDeadline : public testing::TestWithParam<DeadlineCase> {};

TEST_P(ReadDeadline, EndsAtNPlus500Ms) {
  const DeadlineCase c = GetParam();
  OpenPort port(InstrumentPort());
  ASSERT_TRUE(port.ok());
  if (!c.command.empty()) {
    ASSERT_TRUE(port.Send(c.command));
  }
  // The clock starts after the command has gone out, so only the read is timed. For n = 128 the
  // deadline is 628 ms, and anything from 608 to just under 1028 ms passes.
  const auto start = std::chrono::steady_clock::now();
  Bytes got(c.n);
  const ReadResult read = PortRead(port.get(), got.data(), c.n);
  got.resize(read.count);
  const double ms = MsSince(start);
  std::printf("read of %zu bytes, %zu coming: %.1f ms (deadline %d ms)\n", c.n, c.comes, ms,
              TransferTimeoutMs(c.n));
  EXPECT_EQ(got.size(), c.comes);
  EXPECT_EQ(read.end, ReadEnd::Deadline);  // a quiet line that is still there
  EXPECT_GE(ms, static_cast<double>(c.n + 500) - 20);
  EXPECT_LT(ms, static_cast<double>(c.n + 500) + 400);
}

INSTANTIATE_TEST_SUITE_P(SerialPortWin32, ReadDeadline,
                         testing::Values(DeadlineCase{1, {}, 0}, DeadlineCase{53, {}, 0},
                                         DeadlineCase{128, {}, 0},
                                         // the serial number's echo and two bytes, where 53 were asked for
                                         DeadlineCase{53, {'n'}, 3}));

TEST(SerialPortWin32, BytesBothWays) {
  OpenPort port(InstrumentPort());
  ASSERT_TRUE(port.ok());

  ASSERT_TRUE(port.Send({0x03}));
  EXPECT_EQ(port.Receive(1), Bytes{0x03});

  // A read ends with its last byte, long before the 629 ms deadline.
  ASSERT_TRUE(port.Send({'p'}));
  auto start = std::chrono::steady_clock::now();
  const Bytes ranges = port.Receive(129);
  const double rangesMs = MsSince(start);
  // The answer is the command's echo and 128 table bytes, 129 in all.
  Bytes expected{'p'};
  const Bytes table = FactoryRangeTable();
  expected.insert(expected.end(), table.begin(), table.end());
  EXPECT_EQ(ranges, expected);
  EXPECT_LT(rangesMs, 300);
  std::printf("range table, 129 bytes: %.1f ms\n", rangesMs);

  // A write, every byte acknowledged, then read back; the factory value goes back afterwards.
  for (const Bytes& serial : {Bytes{0x01, 0x02}, Bytes{0x12, 0x67}}) {
    // 'N' has no echo, unlike 'n' and 'p': the first byte to read is the acknowledgement of the
    // first value byte.
    ASSERT_TRUE(port.Send({'N'}));
    for (std::uint8_t b : serial) {
      ASSERT_TRUE(port.Send({b}));
      ASSERT_EQ(port.Receive(1), Bytes{0x03});
    }
    ASSERT_TRUE(port.Send({'n'}));
    // The high byte comes first: 0x12, 0x67 is 0x1267 = 4711. The factory value has to stay last
    // in the loop's list, as later tests find what the last round wrote.
    EXPECT_EQ(port.Receive(3), (Bytes{'n', serial[0], serial[1]}));
  }
}

TEST(SerialPortWin32, LateAnswerIsGoneAfterReopen) {
  {
    // The inner scope closes this port with three bytes still unread; the second open below needs
    // it closed.
    OpenPort port(InstrumentPort());
    ASSERT_TRUE(port.ok());
    ASSERT_TRUE(port.Send({'n'}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the answer waits unread
  }
  OpenPort port(InstrumentPort());
  ASSERT_TRUE(port.ok());
  // Waits out the whole deadline of 501 ms, so a byte left over from the first open would have
  // time to show up.
  EXPECT_EQ(port.Receive(1), Bytes{});
  ASSERT_TRUE(port.Send({0x03}));
  // Asks for two bytes where one is due, so a stray extra byte would be seen.
  EXPECT_EQ(port.Receive(2), Bytes{0x03});
}

TEST(SerialPortWin32, WriteEndsWithinItsDeadline) {
  OpenPort port(InstrumentPort());
  ASSERT_TRUE(port.ok());
  const Bytes zeros(4096, 0x00);  // no command byte: the instrument drops them
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PortWrite(port.get(), zeros.data(), zeros.size()), zeros.size());
  const double ms = MsSince(start);
  std::printf("write of 4096 bytes: %.1f ms (deadline %d ms)\n", ms, TransferTimeoutMs(4096));
  // At 9600 baud and 10 bits a byte, 4096 bytes take about 4267 ms, which still fits in n + 500 =
  // 4596 ms.
  EXPECT_LT(ms, TransferTimeoutMs(4096));
}

TEST(SerialPortWin32, SecondOpenIsRefused) {
  OpenPort first(InstrumentPort());
  ASSERT_TRUE(first.ok());
  PortOpenError error;
  OpenPort second(InstrumentPort(), &error);
  // Skips only if Wine really opened the second handle; a refusal there goes through the same
  // checks as on Windows.
  if (second.ok() && UnderWine()) GTEST_SKIP() << "Wine lets a second handle open a COM port";
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(error.code, ERROR_ACCESS_DENIED);
  // rfind from position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(error.reason.rfind("CreateFile: ", 0), 0u) << error.reason;
}

TEST(SerialPortWin32, PortOpensAgainAfterClose) {
  for (int i = 0; i < 3; ++i) {
    OpenPort port(InstrumentPort());
    ASSERT_TRUE(port.ok()) << i;
  }
}

// The name comes from a function, so a temporary file is made only when its case runs. The step is
// the system call that must stand in front of the error's reason.
struct FailureCase {
  const char* label;
  std::string (*name)();
  const char* step;
  DWORD code;  // 0: any, the systems differ
  bool wineOnly;
};

class OpenFailure : public testing::TestWithParam<FailureCase> {};

// With 0 as its number, GetTempFileNameA also creates the file, so the name can be opened and the
// failure comes only at the first comm call. An empty result means that no file could be made.
std::string TempFile() {
  char dir[MAX_PATH];
  char path[MAX_PATH];
  if (!GetTempPathA(MAX_PATH, dir) || !GetTempFileNameA(dir, "zrv", 0, path)) return {};
  return path;
}

TEST_P(OpenFailure, NamesTheStepAndTheSystemsReason) {
  const FailureCase c = GetParam();
  if (c.wineOnly && !UnderWine()) GTEST_SKIP() << "a Wine mapping";
  const std::string name = c.name();
  ASSERT_FALSE(name.empty());
  PortOpenError error;
  const auto start = std::chrono::steady_clock::now();
  const PortHandle port = PortOpen(name, &error);
  const double ms = MsSince(start);
  // Closed before any check can end the test, and before the delete, which an open handle could
  // block.
  PortClose(port);
  // Comparing the function pointers finds the one case that made a file; the other names must not
  // be deleted.
  if (c.name == TempFile) DeleteFileA(name.c_str());
  EXPECT_EQ(port, kNoPort) << name;
  if (c.code) {
    EXPECT_EQ(static_cast<DWORD>(error.code), c.code) << error.reason;
  } else {
    EXPECT_NE(error.code, 0) << error.reason;
  }
  const std::string prefix = std::string(c.step) + ": ";
  ASSERT_EQ(error.reason.rfind(prefix, 0), 0u) << error.reason;
  // For "CreateFile: " the prefix is 12 characters long, and what follows is the system's message.
  // Such messages usually end in a line break, which must not reach the reason.
  const std::string text = error.reason.substr(prefix.size());
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << error.reason;
  EXPECT_LT(ms, 200) << "a failed open waits for nothing";
}

INSTANTIATE_TEST_SUITE_P(
    SerialPortWin32, OpenFailure,
    testing::Values(FailureCase{"no_such_port", [] { return std::string("COM199"); }, "CreateFile",
                                ERROR_FILE_NOT_FOUND, false},
                    FailureCase{"no_such_device_path", [] { return std::string("\\\\.\\COM198"); },
                                "CreateFile", ERROR_FILE_NOT_FOUND, false},
                    // Wine opens the name and fails only at the first comm call.
                    FailureCase{"mapped_port_without_device", DeadPort, "GetCommState",
                                ERROR_INVALID_FUNCTION, true},
                    FailureCase{"file_no_port", TempFile, "GetCommState", 0, false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.label); });

TEST(SerialPortWin32, ClosedPortAndEmptyTransfersAreHarmless) {
  std::uint8_t byte = 0x03;
  PortClose(kNoPort);
  EXPECT_EQ(PortRead(kNoPort, &byte, 1).count, 0u);
  EXPECT_EQ(PortWrite(kNoPort, &byte, 1), 0u);

  OpenPort port(InstrumentPort());
  ASSERT_TRUE(port.ok());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PortRead(port.get(), &byte, 0).count, 0u);
  EXPECT_EQ(PortWrite(port.get(), &byte, 0), 0u);
  // Even one byte may wait 501 ms, so staying under 100 ms shows that neither empty transfer
  // waited for its deadline.
  EXPECT_LT(MsSince(start), 100);
  EXPECT_EQ(port.Receive(1), Bytes{});  // nothing was sent, so nothing was answered
}

}  // namespace

#pragma once
// What the command-line tests share: a temporary home in which zorvctl runs as a process beside
// the virtual instruments a test starts, an instrument memory that shows a swapped byte order or
// an off-by-one in every field, and plain file and byte helpers. Its includer defines ZORVCTL,
// the path of the program under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/instrument.h"
#include "sim/pty_host.h"
#include "tests/support/process.h"
#include "tests/support/sim_host.h"
#include "tests/support/temp_folder.h"

namespace cli_fixture {

// No date in the first date code, a serial number of 0x0102, a coefficient of 0x1234, 41 ranges,
// a Polish info text with a stray byte behind its terminator.
inline zorv::sim::Memory Asymmetric() {
  zorv::sim::Memory m;
  m.dateCodes = {0, 31325, 1072};  // no date, 2015.12.31, 2002.07.01
  m.rangeCountByte = 42;
  for (std::size_t i = 1; i < zorv::kRangeEntries; ++i) m.ranges[i] = static_cast<std::uint8_t>(i * 7 + 3);
  m.coefficient = 0x1234;
  m.serialNo = 0x0102;
  const std::uint8_t text[] = {'S', 'e', 'r', 'w', 'i', 's', ' ', 0xB3, 0xF3, 'd', 0x9F};
  std::copy(std::begin(text), std::end(text), m.infoText.begin());
  m.infoText[50] = 0xAA;
  for (std::size_t i = 0; i < zorv::kCurvesBytes; ++i)
    m.curves[i] = static_cast<std::uint8_t>((i * 31 + 7) ^ (i >> 8));
  m.crc = zorv::sim::MemoryCrc(m);
  return m;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline std::string Bytes(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// zorvctl's settings, data and reference folders in a temporary folder of their own, so that no
// test reads or writes the user's.
class ZorvctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    std::filesystem::create_directory(dir_ + "/config");
    // An empty machine: a test that lets zorvctl choose a port never reaches a real one (the
    // console may be /dev/ttyS0). A test with ports of its own points this at its FakeMachine.
    for (const char* d : {"sys/class/tty", "dev", "lock", "udev/data"})
      std::filesystem::create_directories(dir_ + "/machine/" + d);
    env_ = {{"HOME", dir_},
            {"XDG_CONFIG_HOME", dir_ + "/config"},
            {"XDG_DATA_HOME", dir_ + "/data"},
            {"XDG_DATA_DIRS", dir_ + "/nodata"},
            {"ZORVCTL_MACHINE_ROOT", dir_ + "/machine"}};
  }
  void TearDown() override { sims_.clear(); }

  zorv::sim::PtyHost& StartSim(const zorv::sim::Memory& memory = zorv::sim::FactoryMemory(),
                               const zorv::sim::HostOptions& options = {}) {
    sims_.push_back(std::make_unique<SimHost>(memory, options));
    EXPECT_TRUE(sims_.back()->started) << sims_.back()->error;
    return sims_.back()->host;
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // A reference file of `curves` in the test's folder.
  std::string Reference(const zorv::CurvesBlock& curves, const std::string& name = "ref.bin") {
    std::string error;
    EXPECT_TRUE(zorv::sim::WriteReferenceFile(curves, Path(name), &error)) << error;
    return Path(name);
  }

  std::vector<std::string> Args(std::vector<std::string> args) const {
    args.insert(args.begin(), ZORVCTL);
    return args;
  }
  ProcessResult Run(const std::vector<std::string>& args,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    ChildProcess child(Args(args), env_);
    return child.Wait(timeout);
  }
  // zorvctl under `wrapper`, e.g. setpriv as another user.
  ProcessResult RunUnder(const std::vector<std::string>& wrapper, const std::vector<std::string>& args) {
    std::vector<std::string> all = Args(args);
    all.insert(all.begin(), wrapper.begin(), wrapper.end());
    ChildProcess child(all, env_);
    return child.Wait(std::chrono::seconds(60));
  }

  const TempFolder folder_{"zorvctl-test-"};
  const std::string dir_ = folder_.path();
  std::map<std::string, std::string> env_;
  std::vector<std::unique_ptr<SimHost>> sims_;
};

}  // namespace cli_fixture

// zorvctl as a process against hostile files, folders and ports: parameter files that are no
// regular file or too large, standard input that never ends, planted lock files and links, a
// file-size limit, no home, a relative records folder, stop signals while a port is open and an
// exclusive flag left behind. Each case: the exit code, the message, nothing sent to the
// instrument where nothing may be, and no file changed outside the intended folder.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "tests/support/cli_fixture.h"

using namespace cli_fixture;
using namespace zorv::sim;
namespace fs = std::filesystem;

namespace {

class HostileTest : public ZorvctlTest {
 protected:
  // zorvctl run by /bin/sh with `script` before the exec, e.g. "ulimit -f 2;" or a redirection.
  std::vector<std::string> Shell(const std::string& script, const std::vector<std::string>& args) const {
    std::vector<std::string> all{"/bin/sh", "-c", script + " exec \"$0\" \"$@\"" + Redirect(), ZORVCTL};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  ProcessResult RunShell(const std::string& script, const std::vector<std::string>& args,
                         const std::string& input = "") {
    input_ = input;
    ChildProcess child(Shell(script, args), env_);
    input_.clear();
    return child.Wait(std::chrono::seconds(20));
  }
  std::string Redirect() const { return input_.empty() ? "" : " <" + input_; }

  // A good parameter file of the instrument, as read -o writes it; the port's trace is cleared.
  std::string GoodFile(PtyHost& sim) {
    const ProcessResult r = Run({"read", "--port", sim.devicePath(), "-o", Path("good.json")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    sim.clearTrace();
    return Path("good.json");
  }

  // Every file below the test's folder with its size, to show that nothing else changed.
  std::map<std::string, std::uintmax_t> Tree(const std::string& skip = "") const {
    std::map<std::string, std::uintmax_t> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string path = it->path().string();
      if (!skip.empty() && path.rfind(skip, 0) == 0) continue;
      files[path] = it->is_regular_file(ec) && !it->is_symlink(ec) ? it->file_size(ec) : 0;
    }
    return files;
  }

  std::string input_;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Whether the tty's exclusive flag is set, asked through a descriptor of the test's own (root is
// not refused by the flag).
int ExclusiveFlag(const std::string& device) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  int exclusive = -1;
  if (ioctl(fd, TIOCGEXCL, &exclusive) != 0) exclusive = -1;
  close(fd);
  return exclusive;
}

struct RefusedFile {
  const char* name;
  std::function<void(const std::string& path)> make;
  const char* reason;
};

// Each refused before the port is opened, at once, with the reason.
TEST_F(HostileTest, ParameterFilesThatAreNoRegularFileOrTooLarge) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string ref = Reference(Asymmetric().curves);
  const std::vector<RefusedFile> cases = {
      {"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, "a FIFO, not a regular file"},
      {"folder", [](const std::string& p) { fs::create_directory(p); }, "a folder, not a regular file"},
      {"endless device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       "a device, not a regular file"},
      {"1 MiB and a byte",
       [](const std::string& p) {
         std::ofstream(p) << "{";
         fs::resize_file(p, (1u << 20) + 1);
       },
       "larger than 1 MiB, the limit for a parameter file"},
      {"missing", [](const std::string&) {}, "no such file"},
  };
  for (const RefusedFile& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(std::string(c.name) + ".json");
    c.make(file);
    const auto before = Tree(dir_ + "/data");
    for (const char* command : {"write", "restore"}) {
      const ProcessResult r = Run({command, file, "--port", sim.devicePath(), "--reference", ref});
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, "zorvctl: error: cannot read " + file + ": " + c.reason +
                           "\nnothing was written to the instrument\n");
      EXPECT_LT(r.seconds, 5.0);
    }
    const ProcessResult d = Run({"diff", file, file});
    EXPECT_EQ(d.exitCode, 1);
    EXPECT_EQ(d.err, "zorvctl: error: cannot read " + file + ": " + c.reason + "\n");
    EXPECT_EQ(Tree(dir_ + "/data"), before);
  }
  EXPECT_EQ(sim.opensSeen(), 0);
  EXPECT_TRUE(sim.bytesFromTool().empty());
  EXPECT_FALSE(fs::exists(Path("data")));  // and no record of anything
}

// "-" is standard input: a good set goes through, one over the limit is refused.
TEST_F(HostileTest, StandardInputAsTheParameterFile) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string ref = Reference(Asymmetric().curves);
  const std::string good = GoodFile(sim);
  const ProcessResult r =
      RunShell("", {"write", "-", "--port", sim.devicePath(), "--reference", ref, "--dry-run"}, good);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Changes on " + sim.devicePath())) << r.out;
  EXPECT_TRUE(Contains(r.err, "--dry-run: nothing was written")) << r.err;
  sim.clearTrace();
  const std::string big = Path("big.json");
  std::ofstream(big) << std::string((1u << 20) + 7, ' ');
  const ProcessResult refused =
      RunShell("", {"write", "-", "--port", sim.devicePath(), "--reference", ref}, big);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err,
            "zorvctl: error: cannot read standard input: larger than 1 MiB, the limit for a parameter file\n"
            "nothing was written to the instrument\n");
  EXPECT_TRUE(sim.bytesFromTool().empty());
}

// Standard input whose writer never writes nor goes: the first SIGTERM ends the wait.
TEST_F(HostileTest, AStopSignalEndsTheWaitForStandardInput) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string ref = Reference(Asymmetric().curves);
  const std::string fifo = Path("never.json");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading and writing, the FIFO opens at once and a read of it waits for ever.
  ChildProcess child(
      Shell("exec <>" + fifo + ";", {"write", "-", "--port", sim.devicePath(), "--reference", ref}), env_);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  child.Signal(SIGTERM);
  const ProcessResult r = child.Wait(std::chrono::seconds(10));
  EXPECT_FALSE(r.timedOut) << "the first SIGTERM was not taken";
  EXPECT_EQ(r.exitCode, 128 + SIGTERM);
  EXPECT_EQ(sim.opensSeen(), 0);
  EXPECT_TRUE(sim.bytesFromTool().empty());
}

// A FIFO named like a record in a serial folder (the folder may be shared) hangs no listing.
TEST_F(HostileTest, AFifoInTheRecordsFolderHangsNoHistory) {
  PtyHost& sim = StartSim(Asymmetric());
  ASSERT_EQ(Run({"read", "--port", sim.devicePath()}).exitCode, 0);
  ASSERT_EQ(mkfifo(Path("data/zorv9000/instruments/258/x.json").c_str(), 0600), 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"history"}, {"history", "258"}}) {
    SCOPED_TRACE(args.back());
    const ProcessResult r = Run(args, std::chrono::seconds(10));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
}

// A lock file planted under the port's lock name by any local user is no lock: the command runs.
TEST_F(HostileTest, PlantedLockFilesNeitherHangNorAbort) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string lockDir = dir_ + "/machine/lock";
  fs::create_directories(lockDir);
  env_["ZORVCTL_MACHINE_ROOT"] = dir_ + "/machine";
  const std::string lock = lockDir + "/LCK..pts_" + sim.slavePath().substr(9);
  const std::vector<RefusedFile> cases = {
      {"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, ""},
      {"endless device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, ""},
      {"huge pid", [](const std::string& p) { std::ofstream(p) << std::string(100000, '9'); }, ""},
  };
  for (const RefusedFile& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(lock);
    for (const char* command : {"probe", "read"}) {
      const ProcessResult r = Run({command, "--port", sim.devicePath()}, std::chrono::seconds(15));
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    fs::remove(lock);
  }
}

// Under a real `ulimit -f` the record and the -o file fail as on a full disk: a warning and exit
// 0 for the record, exit 1 for -o, and no temporary file left behind.
TEST_F(HostileTest, AFileSizeLimitIsAWarningNotADeath) {
  PtyHost& sim = StartSim(Asymmetric());
  const ProcessResult r = RunShell("ulimit -f 2;", {"read", "--port", sim.devicePath()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "zorvctl: warning: the service record was not written: cannot write " +
                                  Path("data") + "/zorv9000/instruments/258/"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, ": File too large\n")) << r.err;
  const ProcessResult o =
      RunShell("ulimit -f 2;", {"read", "--port", sim.devicePath(), "-o", Path("set.json")});
  EXPECT_EQ(o.exitCode, 1) << o.err;
  EXPECT_TRUE(Contains(o.err, "zorvctl: error: cannot write " + Path("set.json") + ": File too large\n"))
      << o.err;
  std::vector<std::string> left;
  for (const auto& [path, size] : Tree())
    if (fs::is_regular_file(path)) left.push_back(fs::path(path).filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});  // no record, no -o file, no temporary file
}

// read -o F with a link planted at F.tmp: the link's target keeps its bytes.
TEST_F(HostileTest, ReadOutputFollowsNoPlantedLink) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string victim = Path("victim.txt");
  std::ofstream(victim) << "precious\n";
  fs::create_symlink(victim, Path("set.json.tmp"));
  const ProcessResult r = Run({"read", "--port", sim.devicePath(), "-o", Path("set.json")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadText(victim), "precious\n");
  EXPECT_FALSE(fs::is_symlink(Path("set.json")));
  EXPECT_TRUE(Contains(ReadText(Path("set.json")), "\"serialNo\": 258"));
  EXPECT_TRUE(fs::is_symlink(Path("set.json.tmp")));
}

// No HOME and no home in the password database: said, and no record kept anywhere.
TEST_F(HostileTest, NoHomeMeansNoRecordAndSaysSo) {
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run as an account without a home";
  if (geteuid() != 0) GTEST_SKIP() << "only root can run zorvctl as an account the password database lacks";
  PtyHost& sim = StartSim(Asymmetric());
  chmod(sim.slavePath().c_str(), 0666);
  env_["HOME"] = "";
  env_["XDG_DATA_HOME"] = "";
  env_["XDG_CONFIG_HOME"] = "";
  const bool rootHadLocal = fs::exists("/.local");
  const ProcessResult r = RunUnder({"/usr/bin/setpriv", "--reuid=54321", "--regid=54321", "--clear-groups"},
                                   {"read", "--port", sim.devicePath()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(
      Contains(r.err,
               "zorvctl: warning: the service record was not written: no home folder: HOME is not set and "
               "the password database names none\n"))
      << r.err;
  EXPECT_EQ(fs::exists("/.local"), rootHadLocal);
}

// [RECORDS] Folder=lab is beside the settings file, not in the folder zorvctl was started in.
TEST_F(HostileTest, ARelativeRecordsFolderIsBesideTheSettingsFile) {
  PtyHost& sim = StartSim(Asymmetric());
  const std::string relative = "zorv-hostile-lab-" + std::to_string(getpid());
  std::ofstream(Path("config/zorv9000.ini")) << "[RECORDS]\nFolder=" << relative << "\n";
  const ProcessResult r = Run({"read", "--port", sim.devicePath()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_directory(Path("config/" + relative + "/258")));
  const bool inCurrentFolder = fs::exists(relative);
  std::error_code ec;
  fs::remove_all(relative, ec);
  EXPECT_FALSE(inCurrentFolder);
}

// A stop signal while the port is open ends the command with the signal's code and the port
// closed, its exclusive flag cleared, so that the next program can open it.
TEST_F(HostileTest, StopSignalsInEveryCommandThatOpensAPort) {
  for (const char* command : {"probe", "read", "disconnect"}) {
    SCOPED_TRACE(command);
    PtyHost& sim = StartSim(Asymmetric());
    sim.setFault({FaultKind::Silent, 0, 0});  // each waits for its answer's deadline
    ChildProcess child(Args({command, "--port", sim.devicePath()}), env_);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    child.Signal(SIGINT);
    const ProcessResult r = child.Wait(std::chrono::seconds(10));
    EXPECT_EQ(r.exitCode, 128 + SIGINT);
    EXPECT_TRUE(Contains(r.err, "zorvctl: error: stopped by SIGINT: ")) << r.err;
    EXPECT_EQ(ExclusiveFlag(sim.slavePath()), 0);
    sims_.clear();
  }
}

// The flag left by a program killed with the port open: the refused open says so, and what clears it.
TEST_F(HostileTest, AnExclusiveFlagLeftBehindIsExplained) {
  if (access("/usr/bin/setpriv", X_OK) != 0 || geteuid() != 0)
    GTEST_SKIP() << "root is not refused by the exclusive flag: the test runs zorvctl as nobody";
  PtyHost& sim = StartSim(Asymmetric());
  chmod(sim.slavePath().c_str(), 0666);
  const int fd = open(sim.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ioctl(fd, TIOCEXCL), 0);
  close(fd);  // as a killed program's last close: the pty keeps the flag
  sim.clearTrace();
  const ProcessResult r = RunUnder({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
                                   {"probe", "--port", sim.devicePath()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(Contains(r.err, "Unable to open COM port: " + sim.devicePath() + " is busy")) << r.err;
  EXPECT_TRUE(Contains(r.err, "the port's exclusive flag was left behind by a program that was killed"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "until the program that made the port (zorv-sim, socat) closes it")) << r.err;
  EXPECT_TRUE(sim.bytesFromTool().empty());
  const int clear = open(sim.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ioctl(clear, TIOCNXCL);
  close(clear);
}

}  // namespace

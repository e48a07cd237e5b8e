// zorv-lab-bench: a production bench of paced virtual instruments, each written with its curves,
// by one `zorvctl write --port P,P,...` side by side with one write alone (the baseline) and with
// as many zorvctl processes at once. Wall time from spawn to exit and the CPU time the kernel
// accounts to each process (user + system, from wait4), interleaved run by run; medians.
// Prints figures and exits 0 whatever they are; non-zero only when a write itself fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/instrument.h"
#include "sim/pty_host.h"

// Hosts the virtual instruments in this process and times child processes that write to them. Once
// the input files are made, each round launches three forms in turn: one write, one process given
// the whole port list, and one process per port. A form's children have all been waited for before
// the next form starts, so no two forms use a port at once. Wall and CPU times are collected per
// form, and their medians are divided by those of the single write. Last, the instruments'
// memories are compared with the set that was sent.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// One form's result in one round. A command that cannot be started, exits non-zero or is killed
// clears ok, while the times of the others still count.
struct Run {
  double wallMs = 0;
  double cpuMs = 0;  // of all the processes of the run together
  bool ok = true;
};

// Sorts its own copy, so the caller's run order stays. An even count averages the middle two: 10,
// 20, 30, 40 gives 25. No values give 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Seconds and microseconds are scaled apart and then added: 1 s and 250000 us make 1250.0 ms.
double CpuMs(const rusage& u) {
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// The commands at once, each with stdout and stderr to /dev/null, its records in `home`.
Run Spawn(const std::vector<std::vector<std::string>>& commands, const std::string& home) {
  // These strings must outlive the spawn calls, because envp holds bare pointers into them.
  const std::vector<std::string> env = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                        "XDG_DATA_HOME=" + home + "/data",
                                        "XDG_DATA_DIRS=" + home + "/nodata"};
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  // The inherited HOME and XDG_ settings are left out, so that the ones above are the only ones a
  // child sees and the user's own folders are not used.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "XDG_", 4) != 0) envp.push_back(*e);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opens take place in each child, so this program's own output is not redirected.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Run run;
  // The clock starts before the first launch, so the cost of starting many processes counts
  // against the form that needs them.
  const auto start = Clock::now();
  std::vector<pid_t> pids;
  for (const auto& args : commands) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // argv[0] is taken as a path, without a search of PATH. A failed launch leaves no pid behind,
    // so the wait loop below meets real children only.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
      run.ok = false;
      continue;
    }
    pids.push_back(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Waiting starts once all are launched, so they run side by side. The order of waiting does not
  // matter: a child that ended early keeps its status and usage until it is collected, and the
  // wall time ends with the last one.
  for (pid_t pid : pids) {
    int status = 0;
    rusage usage{};
    // A signal may interrupt the wait; it is then repeated, as otherwise status and usage would
    // not be filled in.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.cpuMs += CpuMs(usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) run.ok = false;
  }
  run.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return run;
}

std::string Machine() {
  utsname u{};
  uname(&u);
  std::string model;
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);)
    if (line.rfind("model name", 0) == 0) {
      // Skips the colon and the blank after it. The first processor's entry is enough; without one
      // the model is left out of the line.
      model = line.substr(line.find(':') + 2);
      break;
    }
  return "machine: nproc " + std::to_string(std::thread::hardware_concurrency()) + ", " + u.sysname + " " +
         u.release + " " + u.machine + (model.empty() ? "" : ", " + model);
}

// Memories that differ from instrument to instrument, as a bench's do.
zorv::sim::Memory Unit(int n) {
  zorv::sim::Memory m = zorv::sim::FactoryMemory();
  // The step 0x0101 is odd, so 16-bit serial numbers repeat only after 65536 instruments.
  // Instrument 0 gets 4096 and instrument 1 gets 4353.
  m.serialNo = static_cast<std::uint16_t>(0x1000 + 0x0101 * n);
  m.coefficient = static_cast<std::uint16_t>(0x1234 + n);
  // Computed last, so that it covers the serial number and the coefficient set above.
  m.crc = zorv::sim::MemoryCrc(m);
  return m;
}

void Usage() {
  std::puts(
      "Usage: zorv-lab-bench [--ports N] [--runs N] [--unpaced] [--quick] [--zorvctl PATH]\n"
      "  --ports N    instruments on the bench (default 16)\n"
      "  --runs N     interleaved runs of each form (default 3; a paced run is about 9 s)\n"
      "  --unpaced    the instruments answer at once (software cost only)\n"
      "  --quick      2 ports, 1 run, unpaced: keeps this program working, measures nothing");
}

}  // namespace

int main(int argc, char** argv) {
  int ports = 16, runs = 3;
  bool paced = true;
  std::string zorvctl = ZORV_ZORVCTL_PATH;
  // Options take effect in the order given: --quick followed by --ports 4 runs 4 ports, the other
  // way round 2. An option whose value is missing falls through to the usage text.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ports" && i + 1 < argc) {
      // Text that is not a number reads as 0 and is raised to 1, so there is at least one
      // instrument for the baseline.
      ports = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--unpaced") {
      paced = false;
    } else if (a == "--quick") {
      ports = 2;
      runs = 1;
      paced = false;
    } else if (a == "--zorvctl" && i + 1 < argc) {
      zorvctl = argv[++i];
    } else {
      Usage();
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }

  char pattern[] = "/tmp/zorv-lab-bench-XXXXXX";
  // Replaces the X's in the array itself, so the path may be copied from it only after this call.
  if (!mkdtemp(pattern)) return 1;
  const std::string home = pattern;
  std::filesystem::create_directories(home + "/config");

  zorv::sim::HostOptions options;
  options.pace = paced;
  // The index ties things together: sims[n] starts with Unit(n), and the files and the final check
  // rely on the same n.
  std::vector<std::unique_ptr<zorv::sim::PtyHost>> sims;
  for (int n = 0; n < ports; ++n) {
    sims.push_back(std::make_unique<zorv::sim::PtyHost>(options, Unit(n)));
    std::string error;
    if (!sims.back()->Start(&error)) {
      std::fprintf(stderr, "zorv-lab-bench: virtual instrument %d: %s\n", n, error.c_str());
      return 1;
    }
  }
  // The curves and the set every instrument gets; the single write's file as a read gives it, the
  // bench's without the serial number, which each instrument keeps.
  zorv::CurvesBlock curves = zorv::sim::FactoryMemory().curves;
  // Every seventh byte is changed, so these curves differ from those the instruments start with,
  // and the final check cannot pass on curves that were never written.
  for (std::size_t i = 0; i < curves.size(); i += 7) curves[i] ^= 0x5A;
  const std::string ref = home + "/ref.bin", bench = home + "/bench.json";
  std::string error;
  if (!zorv::sim::WriteReferenceFile(curves, ref, &error)) return 1;
  std::string ranges;
  // Spreads 128 values over the byte range: entry 0 is 1, entry 1 is 14, and entry 20 is 261 % 256
  // = 5.
  for (int i = 0; i < 128; ++i) ranges += (i ? "," : "") + std::to_string((i * 13 + 1) % 256);
  const std::string fields =
      "\"manufactureDate\": \"2026.12.01\", \"serviceDate\": \"2026.12.24\", "
      "\"curvesDate\": \"2026.11.30\", \"rangeCount\": 90, \"ranges\": [" +
      ranges + "], \"coefficient\": 4660, \"infoText\": \"Linia 3\"";
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // child reads it.
  std::ofstream(bench) << "{\"format\": 1, \"instrument\": \"ZORV 9000\", \"parameters\": {" << fields
                       << "}}\n";
  // A single write takes a whole set: the same fields and the instrument's own serial number.
  auto whole = [&](int n) {
    // One file per instrument, since the serial number in it differs.
    const std::string file = home + "/one-" + std::to_string(n) + ".json";
    std::ofstream(file) << "{\"format\": 1, \"instrument\": \"ZORV 9000\", \"parameters\": {" << fields
                        << ", \"serialNo\": " << Unit(n).serialNo << "}}\n";
    return file;
  };

  std::string list;
  // Joins the device paths with commas, the form in which --port takes several.
  for (const auto& sim : sims) list += (list.empty() ? "" : ",") + sim->devicePath();
  const std::vector<std::vector<std::string>> alone = {
      {zorvctl, "write", whole(0), "--port", sims[0]->devicePath(), "--with-curves", ref}};
  const std::vector<std::vector<std::string>> inOne = {
      {zorvctl, "write", bench, "--port", list, "--with-curves", ref}};
  std::vector<std::vector<std::string>> processes;
  for (int n = 0; n < ports; ++n)
    processes.push_back({zorvctl, "write", whole(n), "--port", sims[n]->devicePath(), "--with-curves", ref});

  std::printf(
      "zorv-lab-bench: %d %s virtual instruments, write --with-curves (8318 bytes each on the line)\n", ports,
      paced ? "paced (9600 baud)" : "unpaced");
  std::printf("%s\nruns: %d of each, interleaved (one alone, %d in one zorvctl, %d zorvctl processes)\n\n",
              Machine().c_str(), runs, ports, ports);
  // Pushes the heading out before the long runs, also when the output goes to a pipe or a file.
  std::fflush(stdout);
  std::vector<double> wall[3], cpu[3];
  bool ok = true;
  for (int r = 0; r < runs; ++r) {
    // A braced list is evaluated from left to right, so the three forms run one after another in
    // this order. A change in the machine's load over time thus touches all three alike.
    const Run results[3] = {Spawn(alone, home), Spawn(inOne, home), Spawn(processes, home)};
    for (int k = 0; k < 3; ++k) {
      wall[k].push_back(results[k].wallMs);
      cpu[k].push_back(results[k].cpuMs);
      ok = ok && results[k].ok;
    }
    std::printf("run %d: %.1f / %.1f / %.1f ms\n", r + 1, results[0].wallMs, results[1].wallMs,
                results[2].wallMs);
    std::fflush(stdout);
  }
  // Each instrument holds the bench's set with its own serial number.
  int wrong = 0;
  // Looks at the memories once, after the last round. The range count of 90 in the files must show
  // as the byte 91, and the serial number must still be the instrument's own.
  for (int n = 0; n < ports; ++n) {
    const zorv::sim::Memory m = sims[n]->memory();
    if (m.serialNo != Unit(n).serialNo || m.coefficient != 4660 || m.rangeCountByte != 91 ||
        m.curves != curves)
      ++wrong;
  }

  const double baseWall = Median(wall[0]), baseCpu = Median(cpu[0]);
  const char* names[3] = {"one write alone (baseline)", nullptr, nullptr};
  const std::string inOneName = std::to_string(ports) + " in one zorvctl";
  const std::string processesName = std::to_string(ports) + " zorvctl processes";
  // The table keeps pointers into the two strings, which therefore have to live until the last
  // print.
  names[1] = inOneName.c_str();
  names[2] = processesName.c_str();
  std::printf("\n%-28s %12s %10s %12s %10s\n", "form", "wall ms", "x alone", "CPU ms", "x alone");
  for (int k = 0; k < 3; ++k)
    std::printf("%-28s %12.1f %10.3f %12.1f %10.2f\n", names[k], Median(wall[k]), Median(wall[k]) / baseWall,
                Median(cpu[k]), Median(cpu[k]) / baseCpu);
  // With 9000 ms alone, up to 9090 ms meets the wall goal. The CPU ratio must stay below the
  // number of ports, so 16 ports at 12.5 meet it.
  const double wallRatio = Median(wall[1]) / baseWall, cpuRatio = Median(cpu[1]) / baseCpu;
  std::printf("\ngoal: %s: wall <= 1.01 x one alone: %.3f, %s; CPU < %d x one alone: %.2f, %s\n",
              inOneName.c_str(), wallRatio, wallRatio <= 1.01 ? "met" : "not met", ports, cpuRatio,
              cpuRatio < ports ? "met" : "not met");
  std::printf("every write exited 0: %s; instruments holding the bench's set: %d of %d\n", ok ? "yes" : "no",
              ports - wrong, ports);
  sims.clear();
  std::filesystem::remove_all(home);
  // A wrong memory fails the bench even when every process exited 0; the goals have no say here.
  return ok && wrong == 0 ? 0 : 1;
}

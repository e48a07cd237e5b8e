// zorv-scale-bench: what a growing lab costs. `zorvctl ports` on generated fake machines of 4, 64
// and 512 tty entries, and `zorvctl history SERIAL` over generated records of one instrument,
// side by side with a Python reader of the same files. Each program runs as a process; the
// figures are medians of interleaved runs, the memory is the process's peak resident set.
// Prints figures and exits 0 whatever they are; non-zero only when a run fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/service_record.h"
#include "tests/support/fake_machine.h"

// Builds its test data on disk, then times child processes over it, one at a time. The port
// listing is measured first, on generated device trees of three sizes; the history follows, on
// record folders of growing size. Both parts use the same routine, which runs one program and
// returns its wall time, peak memory and exit status, and both reduce these to medians for a
// table. A failure in the first part ends the program before the second starts. The data is
// generated outside the timed stretches.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The exit code stays -1 when the program could not be started, so a caller's test for non-zero
// covers that case too.
struct Run {
  double ms = 0;
  double peakMb = 0;
  int exitCode = -1;
};

// Runs the program with stdout to /dev/null and stderr to `errFile`; its time and peak memory.
Run Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
          const std::string& errFile = "/dev/null") {
  // The pointers refer to the caller's strings, which stay in place until the child is started.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The extra settings replace the inherited ones of their names: a program takes the first.
  std::vector<std::string> envText = extraEnv;
  // Compares up to and including the equals sign: for HOME=/tmp/x that is five characters, so
  // HOMEPATH= is not taken for HOME=.
  const auto overridden = [&](const char* e) {
    for (const std::string& x : extraEnv)
      if (std::strncmp(e, x.c_str(), x.find('=') + 1) == 0) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!overridden(*e)) envText.push_back(*e);
  std::vector<char*> envp;
  // Pointers are taken only now that the list is complete; a later push_back could move the
  // strings and leave them dangling.
  for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Run run;
  const auto start = Clock::now();
  pid_t pid = 0;
  // Searches PATH for a name without a slash, which is how python3 is found; a path with a slash
  // is used as it stands.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  rusage usage{};
  // Reports the usage of this one child, so earlier runs do not raise its peak memory.
  wait4(pid, &status, 0, &usage);
  run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Linux gives the peak resident set in kilobytes.
  run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // A child killed by a signal gets 128 plus the signal's number, as in a shell: signal 9 gives
  // 137, which cannot pass for success.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Works on a copy, so the order of the runs is kept. Five runs give the third smallest; 2, 4, 6, 8
// give 5; no values give 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A machine with `entries` tty entries, as a lab PC with many adapters has them: half USB
// adapters with by-id and by-path names, a quarter built-in UARTs, a quarter virtual terminals.
void MakeMachine(const std::string& root, int entries) {
  FakeMachine m(root);
  // The rest of both divisions goes to the virtual terminals, so the parts always add up: 4
  // entries make 2, 1 and 1, and 512 make 256, 128 and 128.
  const int usb = entries / 2, uarts = entries / 4, virtuals = entries - usb - uarts;
  for (int i = 0; i < usb; ++i) {
    const std::string name = "ttyUSB" + std::to_string(i);
    char serial[16];
    // Adapter 3 becomes A00003. The same text goes into the by-id name and the serial field, so
    // the two agree.
    std::snprintf(serial, sizeof serial, "A%05d", i);
    UsbSerialSpec s = Ftdi(name, "1-" + std::to_string(i + 1),
                           "usb-FTDI_FT232R_USB_UART_" + std::string(serial) + "-if00-port0");
    // Set before the adapter is added, so that each one has its own serial and device number.
    s.serial = serial;
    s.devNumber = "188:" + std::to_string(i);
    m.AddUsbSerial(s);
    m.AddByPath("pci-0000:00:14.0-usb-0:" + std::to_string(i + 1) + ":1.0-port0", name);
  }
  for (int i = 0; i < uarts; ++i) m.AddUart("ttyS" + std::to_string(i), 4);
  for (int i = 0; i < virtuals; ++i) m.AddVirtual("tty" + std::to_string(i));
}

// Times the listing for each tool and size and prints one row per tool. Returns 1 at the first
// failed run, without a table, and 0 otherwise.
int BenchPorts(const std::string& zorvctl, const std::string& before, int repeats, const std::string& work) {
  // The three sizes are tied by position to the column titles and to the medians picked out below,
  // so a change here needs one there.
  const std::vector<int> sizes = {4, 64, 512};
  std::vector<std::string> tools = {zorvctl};
  if (!before.empty()) tools.push_back(before);
  // time[tool][size]
  std::vector<std::vector<std::vector<double>>> times(tools.size(),
                                                      std::vector<std::vector<double>>(sizes.size()));
  std::vector<std::string> roots;
  // All trees exist before the first timed run, and roots[s] belongs to sizes[s].
  for (int n : sizes) {
    roots.push_back(work + "/machine-" + std::to_string(n));
    MakeMachine(roots.back(), n);
  }
  const std::vector<std::string> env = {"HOME=" + work, "XDG_CONFIG_HOME=" + work + "/config"};
  // The repeats form the outer loop, so a slow spell of the machine is spread over all sizes and
  // tools instead of falling on one.
  for (int r = 0; r < repeats; ++r)
    for (std::size_t s = 0; s < sizes.size(); ++s)
      for (std::size_t t = 0; t < tools.size(); ++t) {
        std::vector<std::string> e = env;
        // Added to a fresh copy of the settings for each run, so the child is pointed at one tree
        // only.
        e.push_back("ZORVCTL_MACHINE_ROOT=" + roots[s]);
        const Run run = Spawn({tools[t], "ports"}, e);
        if (run.exitCode != 0) {
          std::fprintf(stderr, "zorv-scale-bench: %s ports failed (%d)\n", tools[t].c_str(), run.exitCode);
          return 1;
        }
        times[t][s].push_back(run.ms);
      }
  std::printf("\nzorvctl ports on a fake machine (median of %d runs, ms)\n", repeats);
  std::printf("%-10s %12s %12s %12s %14s  %s\n", "tool", "4 entries", "64 entries", "512 entries", "512 / 4",
              "goal: 512 within 3 x 4");
  for (std::size_t t = 0; t < tools.size(); ++t) {
    // The entries grow 128-fold while the goal allows three times the time: with 2.0 ms for 4
    // entries, up to 6.0 ms for 512 is met.
    const double m4 = Median(times[t][0]), m64 = Median(times[t][1]), m512 = Median(times[t][2]);
    std::printf("%-10s %12.2f %12.2f %12.2f %14.2f  %s\n", t == 0 ? "this" : "before", m4, m64, m512,
                m512 / m4, m512 <= 3 * m4 ? "met" : "not met");
  }
  return 0;
}

// The Python reader the history is measured against: every record loaded whole with the json
// module, compared with the one before, one line each, newest first.
const char kPythonReader[] = R"(import json, os, sys
d = os.path.join(sys.argv[1], sys.argv[2])
names = sorted(n for n in os.listdir(d) if n.endswith('.json') and not n.startswith('.'))
lines, before = [], None
for n in names:
    with open(os.path.join(d, n), 'rb') as f:
        doc = json.load(f)
    p, r, s = doc['parameters'], doc['record'], doc['source']
    changed = 'first record' if before is None else ', '.join(k for k in p if p[k] != before.get(k)) or 'no change'
    lines.append('%s  %s  %s  %s  [%s, %s]  %s' % (s['time'], r['what'], r['result'], changed, r['host'], r['command'], n))
    before = p
sys.stdout.write('\n'.join(reversed(lines)) + '\n')
)";

// `count` records of serial no. 4711 as a bench leaves them: each write between the read before
// it and its read-back, the coefficient changed by every write. Made from the records the
// library itself writes, with the time and the coefficient put in; not synced.
bool MakeRecords(const std::string& folder, int count) {
  // A fixed moment instead of the present one, so the time text in the templates is known and can
  // be found and replaced further down.
  const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1798000000));
  std::string templates[3];
  {
    const std::string stage = folder + "/.stage";
    zorv::RecordKeeper keeper("zorvctl", "zorvctl 1.0.0", [&] { return start; });
    zorv::ParameterSet set;
    set.serialNo = 4711;
    set.coefficient = 1234;
    set.dateCodes = {5434, 12464, 20414};
    set.rangeCountByte = 128;
    const char info[] = "ZORV 9000 bench unit";
    // Leaves out the terminating zero of the literal.
    std::copy(info, info + sizeof info - 1, set.infoText.begin());
    for (std::size_t i = 0; i < set.ranges.size(); ++i) set.ranges[i] = static_cast<std::uint8_t>(i);
    zorv::TransactionFacts facts;
    facts.port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    // The order is that of one service round: the read before, the write, the read-back. The loop
    // below picks a template by i % 3 and relies on it.
    std::string written[3], error;
    facts.command = "write (before)";
    keeper.RecordRead(stage, set, facts, &written[0], &error);
    facts.command = "write";
    keeper.RecordWrite(stage, set, zorv::Outcome{}, facts, &written[1], &error);
    facts.command = "write (verify)";
    keeper.RecordRead(stage, set, facts, &written[2], &error);
    for (int i = 0; i < 3; ++i) {
      std::ifstream in(written[i], std::ios::binary);
      std::ostringstream all;
      all << in.rdbuf();
      templates[i] = all.str();
      // The replacement below needs this exact text; without it, find would give npos and replace
      // would throw. A template that could not be read is empty and is caught here too.
      if (templates[i].find("\"coefficient\": 1234,") == std::string::npos) return false;
    }
    // The three model records are removed, so they are not among the records that are measured.
    fs::remove_all(stage);
  }
  const std::string dir = folder + "/4711";
  fs::create_directories(dir);
  const std::string time = zorv::IsoTime(start);
  for (int i = 0; i < count; ++i) {
    const int kind = i % 3;
    const auto when = start + std::chrono::milliseconds(1500LL * i);
    std::string text = templates[kind];
    // The value moves at each write and holds through the two reads after it: records 0 to 4 get
    // 1000, 1001, 1001, 1001, 1002. After 5000 writes it is back at 1000.
    const int coefficient = 1000 + (i + 2) / 3 % 5000;
    // 20 is the length of the text searched for, with its quotes and comma.
    text.replace(text.find("\"coefficient\": 1234,"), 20,
                 "\"coefficient\": " + std::to_string(coefficient) + ",");
    text.replace(text.find(time), time.size(), zorv::IsoTime(when));
    char unique[32];
    // The product wraps at 32 bits, and as the multiplier is odd, different i give different
    // values. The four-digit part repeats after 65536 records, so the last part is what keeps the
    // names apart. Record 1 gets 4242-0001-9E3779B1.
    std::snprintf(unique, sizeof unique, "4242-%04X-%08X", i & 0xFFFF,
                  static_cast<unsigned>(i * 2654435761u));
    const std::string name = zorv::RecordFileName(when, kind == 1 ? "write" : "read", "bench-3", unique);
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }
  return true;
}

// For each count it makes a folder of records, times the readers in turn over it and prints their
// rows. Failed templates, or a failed run of a reader other than Python, end it with 1.
int BenchHistory(const std::string& zorvctl, const std::string& before, const std::vector<int>& counts,
                 int repeats, const std::string& work, bool keep) {
  const std::string script = work + "/history_reader.py";
  std::ofstream(script) << kPythonReader;
  std::printf("\nzorvctl history 4711 beside a Python reader (median of %d runs; peak resident memory)\n",
              repeats);
  std::printf("%-9s %-10s %10s %10s %12s  %s\n", "records", "reader", "ms", "MB", "vs Python",
              "goal: < 10 MB, <= 0.3 x Python");
  for (int count : counts) {
    const std::string folder = work + "/records-" + std::to_string(count);
    if (!MakeRecords(folder, count)) {
      std::fprintf(stderr, "zorv-scale-bench: the record templates are not as expected\n");
      return 1;
    }
    // A row of the table in the making: the name is both its label and what the code below tells
    // the readers apart by, and the two lists grow by one entry per run.
    struct Reader {
      const char* name;
      std::vector<std::string> args;
      std::vector<double> ms, mb;
    };
    // The order matters: the ratio below takes the Python times from position 1, so the optional
    // third reader has to come after it.
    std::vector<Reader> readers = {{"zorvctl", {zorvctl, "--records", folder, "history", "4711"}, {}, {}},
                                   {"python3", {"python3", script, folder, "4711"}, {}, {}}};
    if (!before.empty())
      readers.push_back({"before", {before, "--records", folder, "history", "4711"}, {}, {}});
    for (int r = 0; r < repeats; ++r)
      for (Reader& reader : readers) {
        const Run run = Spawn(reader.args, {"HOME=" + work, "XDG_CONFIG_HOME=" + work + "/config"});
        // The comparison may be missing without failing the bench. A zero is entered for the run,
        // and with a Python median of 0 the ratio prints as 0.000 instead of being divided.
        if (run.exitCode != 0 && std::string(reader.name) == "python3") {
          std::printf("(no python3 to compare with)\n");
          reader.ms.push_back(0);
          reader.mb.push_back(0);
          continue;
        }
        if (run.exitCode != 0) {
          std::fprintf(stderr, "zorv-scale-bench: %s failed (%d)\n", reader.name, run.exitCode);
          return 1;
        }
        reader.ms.push_back(run.ms);
        reader.mb.push_back(run.peakMb);
      }
    const double python = Median(readers[1].ms);
    for (const Reader& reader : readers) {
      const double ms = Median(reader.ms), mb = Median(reader.mb);
      // The goal is judged for this row alone and has two parts: with Python at 1000 ms, the tool
      // must take at most 300 ms and stay below 10 MB.
      const bool ours = std::string(reader.name) == "zorvctl";
      std::printf("%-9d %-10s %10.1f %10.1f %12.3f  %s\n", count, reader.name, ms, mb,
                  python > 0 ? ms / python : 0.0,
                  ours ? (mb < 10 && ms <= 0.3 * python ? "met" : "not met") : "");
    }
    // Deleted before the next count is generated, so the large sets do not pile up on the disk.
    if (!keep) fs::remove_all(folder);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string zorvctl = ZORV_ZORVCTL_PATH, before, keep;
  int repeats = 5;
  bool quick = false;
  std::vector<int> counts = {1000, 10000, 100000};
  // An unknown word, or an option without its value, prints the usage and ends with 1.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--zorvctl" && i + 1 < argc)
      zorvctl = argv[++i];
    else if (a == "--before" && i + 1 < argc)
      before = argv[++i];
    else if (a == "--repeat" && i + 1 < argc)
      repeats = std::max(1, std::atoi(argv[++i]));
    else if (a == "--quick")
      quick = true;
    else if (a == "--keep" && i + 1 < argc)
      keep = argv[++i];
    else {
      std::fprintf(
          stderr,
          "usage: zorv-scale-bench [--zorvctl PATH] [--before PATH] [--repeat N] [--quick] [--keep DIR]\n"
          "  --before PATH  another zorvctl (an older build) timed side by side\n"
          "  --keep DIR     make the machines and records in DIR and leave them there (for a profiler)\n"
          "  --quick        one run, 300 records: keeps the code working, says nothing\n");
      return 1;
    }
  }
  // Applied after all options are read, so it overrides --repeat wherever that stands on the
  // command line. 300 records are 100 rounds of read, write and read-back.
  if (quick) {
    repeats = 1;
    counts = {300};
  }
  TempDir temporary;
  std::string work = temporary.path;
  if (!keep.empty()) {
    std::error_code ec;
    fs::create_directories(keep, ec);
    // Made absolute, so the paths handed to the children do not depend on a working directory.
    work = fs::absolute(keep).string();
  }
  std::printf("zorv-scale-bench: %s\n", zorvctl.c_str());
  // A result of 0 lets the history part run; any other value becomes the exit status at once.
  if (const int rc = BenchPorts(zorvctl, before, repeats, work)) return rc;
  return BenchHistory(zorvctl, before, counts, repeats, work, !keep.empty());
}

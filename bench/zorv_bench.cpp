// zorv-bench: the tool's read and write transactions, through its own button handlers, timed
// side by side with a bare port loop that makes the same exchanges; against the virtual instrument
// unpaced (software overhead) and paced at 9600 baud (against the wire). The start-up is measured
// by zorv-startup-bench, as a user sees it, on X11.
// Prints figures and exits 0 whatever they are; non-zero only when the exchanges themselves fail.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QWindow>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "link/device_names.h"
#include "link/port_errors.h"
#include "link/serial_port.h"
#include "protocol/commands.h"
#include "protocol/encodings.h"
#include "sim/instrument.h"
#include "sim/pty_host.h"
#include "tests/support/fake_platform.h"

#ifndef ZORV_BENCH_BUILD_TYPE
#define ZORV_BENCH_BUILD_TYPE ""
#endif

namespace {

using Clock = std::chrono::steady_clock;

// 9600 baud 8N1: a start bit, eight data bits and a stop bit per byte.
constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the calling thread: the user-interface thread's own work, apart from waiting.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// A transaction as it travels on the line: the writes and reads, in order, of a tool that does
// nothing else. Built from the command table, so the byte counts follow from the protocol.

struct Op {
  bool write = true;
  std::vector<std::uint8_t> bytes;  // what is written; for a read, its length and first byte matter
  bool checkFirst = false;          // a read whose first byte must equal bytes[0] (echo or ack)
};

struct Plan {
  std::vector<Op> ops;
  std::size_t sent = 0;
  std::size_t received = 0;
  std::size_t total() const { return sent + received; }
  double boundMs() const { return static_cast<double>(total()) * kByteMs; }
  std::vector<std::uint8_t> sentBytes() const {
    std::vector<std::uint8_t> all;
    for (const Op& op : ops)
      if (op.write) all.insert(all.end(), op.bytes.begin(), op.bytes.end());
    return all;
  }
  void Write(std::vector<std::uint8_t> bytes) {
    sent += bytes.size();
    ops.push_back({true, std::move(bytes), false});
  }
  void Read(std::size_t n, int expectFirst = -1) {
    received += n;
    Op op{false, std::vector<std::uint8_t>(n, 0), expectFirst >= 0};
    if (expectFirst >= 0) op.bytes[0] = static_cast<std::uint8_t>(expectFirst);
    ops.push_back(std::move(op));
  }
};

Plan ReadPlan() {
  Plan plan;
  for (std::uint8_t letter : {zorv::kReadManufactureDate, zorv::kReadServiceDate, zorv::kReadCurvesDate,
                              zorv::kReadRangeCount, zorv::kReadRangeTable, zorv::kReadCoefficient,
                              zorv::kReadSerialNo, zorv::kReadInfoText, zorv::kReadCrc}) {
    plan.Write({letter});
    if (letter == zorv::kReadRangeCount) {
      plan.Read(1 + zorv::PayloadLength(letter), letter);  // echo and count in one read
    } else {
      plan.Read(1, letter);
      plan.Read(zorv::PayloadLength(letter));
    }
  }
  return plan;
}

template <std::size_t N>
std::vector<std::uint8_t> Bytes(const std::array<std::uint8_t, N>& a) {
  return {a.begin(), a.end()};
}

// What the tool sends for a window that holds `m`, the instrument's own memory, read just before.
Plan WritePlan(const zorv::sim::Memory& m, bool withCurves) {
  const std::pair<std::uint8_t, std::vector<std::uint8_t>> commands[] = {
      {zorv::kWriteManufactureDate, Bytes(zorv::LowByteFirst(m.dateCodes[0]))},
      {zorv::kWriteServiceDate, Bytes(zorv::LowByteFirst(m.dateCodes[1]))},
      {zorv::kWriteCurvesDate, Bytes(zorv::LowByteFirst(m.dateCodes[2]))},
      {zorv::kWriteRangeCount, {m.rangeCountByte}},
      {zorv::kWriteSerialNo, Bytes(zorv::HighByteFirst(m.serialNo))},
      {zorv::kWriteCoefficient, Bytes(zorv::LowByteFirst(m.coefficient))},
      {zorv::kWriteInfoText, Bytes(m.infoText)},
      {zorv::kWriteRangeTable, Bytes(m.ranges)},
      {zorv::kWriteCurves, Bytes(m.curves)},
      {zorv::kWriteCrc, Bytes(zorv::HighByteFirst(m.crc))},
  };
  Plan plan;
  for (const auto& [letter, payload] : commands) {
    if (letter == zorv::kWriteCurves && !withCurves) continue;
    if (payload.size() != zorv::PayloadLength(letter))
      std::fprintf(stderr, "payload size of %c is off\n", letter);
    plan.Write({letter});
    const std::size_t chunk = letter == zorv::kWriteCurves ? zorv::kCurvesChunk : 1;
    for (std::size_t at = 0; at < payload.size(); at += chunk) {
      plan.Write({payload.begin() + static_cast<std::ptrdiff_t>(at),
                  payload.begin() + static_cast<std::ptrdiff_t>(std::min(at + chunk, payload.size()))});
      plan.Read(1, zorv::kAck);
    }
  }
  return plan;
}

// Answers that the tool waits for: every echo and every acknowledgement.
std::size_t Exchanges(const Plan& plan) {
  return static_cast<std::size_t>(
      std::count_if(plan.ops.begin(), plan.ops.end(), [](const Op& op) { return op.checkFirst; }));
}

// The least any tool must do for the plan: open, write, read what is due, check echo and acks,
// close. `afterAck` lets a diagnostic add one cost of the tool's at each acknowledgement.
bool RunBare(const std::string& device, const Plan& plan, std::string* error,
             const std::function<void()>& afterAck = nullptr) {
  zorv::PortOpenError openError;
  const zorv::PortHandle port = zorv::PortOpen(device, &openError);
  if (port == zorv::kNoPort) {
    *error = "open " + device + ": " + openError.reason;
    return false;
  }
  std::uint8_t buffer[256];
  bool ok = true;
  for (const Op& op : plan.ops) {
    if (op.write) {
      zorv::PortWrite(port, op.bytes.data(), op.bytes.size());
      continue;
    }
    const std::size_t n = op.bytes.size();
    if (zorv::PortRead(port, buffer, n).count != n || (op.checkFirst && buffer[0] != op.bytes[0])) {
      *error = "bare loop: a missing or wrong answer";
      ok = false;
      break;
    }
    if (afterAck && op.checkFirst && op.bytes[0] == zorv::kAck) afterAck();
  }
  zorv::PortClose(port);
  return ok;
}

enum class Kind { Read, Write, WriteCurves };

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Read:
      return "read";
    case Kind::Write:
      return "write";
    case Kind::WriteCurves:
      return "write+calib";
  }
  return "";
}

struct Options {
  int repeat = 30;       // read and write, unpaced
  int calibRepeat = 10;  // write with calib., unpaced
  int pacedRepeat = 5;   // every transaction, paced: a paced read differs from the bare one by 0.1 %
  bool unpacedOnly = false;
  int only = -1;  // -1: every transaction; else the index of the one to time (for a profiler)
  bool quick = false;
  long timerSlackNs = 0;  // 0: the system's own; else set before the instrument's thread starts
  int delayRepeat = 1;    // every transaction paced with a 16 ms answer delay; 0 leaves it out
  std::string zorvctl;    // the command-line tool; empty: this build's
};

bool ParseOptions(int argc, char** argv, Options* o) {
  bool repeatGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto number = [&](int* out) {
      if (i + 1 >= argc) return false;
      *out = std::max(1, std::atoi(argv[++i]));
      return true;
    };
    if (a == "--quick") {
      o->quick = true;
    } else if (a == "--unpaced-only") {
      o->unpacedOnly = true;
    } else if (a == "--repeat") {
      if (!number(&o->repeat)) return false;
      repeatGiven = true;
    } else if (a == "--paced-repeat") {
      if (!number(&o->pacedRepeat)) return false;
    } else if (a == "--only") {
      if (i + 1 >= argc) return false;
      const std::string k = argv[++i];
      o->only = k == "read" ? 0 : k == "write" ? 1 : k == "write+calib" ? 2 : -2;
      if (o->only == -2) return false;
    } else if (a == "--delay-repeat") {
      if (i + 1 >= argc) return false;
      o->delayRepeat = std::max(0, std::atoi(argv[++i]));
    } else if (a == "--zorvctl") {
      if (i + 1 >= argc) return false;
      o->zorvctl = argv[++i];
    } else if (a == "--timer-slack-ns") {
      int ns = 0;
      if (!number(&ns)) return false;
      o->timerSlackNs = ns;
    } else {
      return false;
    }
  }
  if (o->quick) {
    if (!repeatGiven) o->repeat = 5;
    o->pacedRepeat = 1;
  }
  // Write with calib. moves twenty times the bytes of a plain write: a third of the repeats.
  o->calibRepeat = std::max(1, (o->repeat + 2) / 3);
  return true;
}

// A settings file and a matching zorv5000.bin in a folder of their own, the instrument on a pty.
class Rig {
 public:
  Rig() : host_({}, zorv::sim::FactoryMemory()) {}

  bool Start(std::string* error) {
    if (!dir_.isValid()) {
      *error = "no temporary folder";
      return false;
    }
    if (!host_.Start(error)) return false;
    platform.settingsPath = dir_.filePath("config/zorv9000.ini");
    platform.programDir = dir_.filePath("bin");
    QDir().mkpath(platform.programDir);
    QDir().mkpath(dir_.filePath("config"));
    QFile settings(platform.settingsPath);
    if (!settings.open(QIODevice::WriteOnly)) {
      *error = "cannot write the settings file";
      return false;
    }
    settings.write("[DEVICES]\nCOM1=" + QByteArray::fromStdString(host_.devicePath()) + "\n[PORT]\nCOM=0\n");
    settings.close();
    return zorv::sim::WriteReferenceFile(host_.memory().curves,
                                         (platform.programDir + "/zorv5000.bin").toStdString(), error);
  }

  // Builds and shows the window as the program does; the progress window beside it.
  void OpenWindow() {
    form2 = std::make_unique<TForm2>();
    Form2 = form2.get();
    form = std::make_unique<TForm1>(platform);
    form->show();
    WaitExposed(form.get());
  }
  void CloseWindow() {
    form.reset();
    Form2 = nullptr;
    form2.reset();
  }

  static void WaitExposed(QWidget* w) {
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < until && !(w->windowHandle() && w->windowHandle()->isExposed()))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
  }

  // Runs the button's handler; true when it ended as a clean transaction does.
  bool RunTool(Kind kind, std::string* error) {
    platform.clear();
    try {
      switch (kind) {
        case Kind::Read:
          form->BitBtn2Click();
          break;
        case Kind::Write:
          form->BitBtn3Click();
          break;
        case Kind::WriteCurves:
          form->BitBtn4Click();
          break;
      }
    } catch (const std::exception& e) {
      *error = std::string("handler threw: ") + e.what();
      return false;
    }
    const QString expected = kind == Kind::Read ? QString()
                             : kind == Kind::Write
                                 ? QStringLiteral("Data written to device")
                                 : QStringLiteral("Data (including callibration curves) written to device");
    const bool ok = kind == Kind::Read ? platform.boxes.isEmpty() && platform.beeps == 1 && form->paramsRead()
                                       : platform.boxTexts() == QStringList{expected};
    if (!ok) *error = "the tool reported: " + platform.boxTexts().join(" | ").toStdString();
    return ok;
  }

  std::string device() const { return host_.devicePath(); }
  std::string configDir() const { return dir_.filePath("config").toStdString(); }
  std::string referenceFile() const { return (platform.programDir + "/zorv5000.bin").toStdString(); }
  zorv::sim::PtyHost& host() { return host_; }

  FakePlatform platform;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<TForm2> form2;

 private:
  QTemporaryDir dir_;
  zorv::sim::PtyHost host_;
};

struct Row {
  std::string transaction;
  std::string mode;
  double tool = 0, bare = -1, bound = -1;
  std::size_t bytes = 0;
  std::string goal;
  int met = -1;  // -1: no goal
  std::vector<std::string> notes;
};

struct Timing {
  std::vector<double> tool, bare, drain, toolCpu, bareCpu;
};

// Tool and bare loop one after the other, `n` times, so that any drift of the machine hits both.
bool Measure(Rig& rig, Kind kind, const Plan& plan, int n, Timing* t, std::string* error) {
  for (int i = 0; i < n; ++i) {
    auto start = Clock::now();
    double cpu = ThreadCpuMs();
    if (!rig.RunTool(kind, error)) return false;
    t->tool.push_back(MsSince(start));
    t->toolCpu.push_back(ThreadCpuMs() - cpu);
    // What the handler left to the event loop (paints of the changed fields), apart.
    start = Clock::now();
    QCoreApplication::processEvents();
    t->drain.push_back(MsSince(start));

    start = Clock::now();
    cpu = ThreadCpuMs();
    if (!RunBare(rig.device(), plan, error)) return false;
    t->bare.push_back(MsSince(start));
    t->bareCpu.push_back(ThreadCpuMs() - cpu);
  }
  return true;
}

// The tool's traffic, once, against the plan and the bare loop's: the very same exchanges.
bool SameTraffic(Rig& rig, Kind kind, const Plan& plan, std::string* error) {
  using Direction = zorv::sim::TraceEntry::Direction;
  auto split = [](const std::vector<zorv::sim::TraceEntry>& trace, std::size_t* received) {
    std::vector<std::uint8_t> sent;
    *received = 0;
    for (const auto& e : trace) {
      if (e.direction == Direction::FromTool) sent.push_back(e.byte);
      if (e.direction == Direction::ToTool) ++*received;
    }
    return sent;
  };
  rig.host().clearTrace();
  if (!rig.RunTool(kind, error)) return false;
  QCoreApplication::processEvents();
  std::size_t toolReceived = 0;
  const std::vector<std::uint8_t> toolSent = split(rig.host().takeTrace(), &toolReceived);
  if (!RunBare(rig.device(), plan, error)) return false;
  std::size_t bareReceived = 0;
  const std::vector<std::uint8_t> bareSent = split(rig.host().takeTrace(), &bareReceived);
  if (toolSent != plan.sentBytes() || bareSent != toolSent) {
    *error = "the tool sent " + std::to_string(toolSent.size()) + " bytes, the bare loop " +
             std::to_string(bareSent.size()) + ", and they differ";
    return false;
  }
  if (toolReceived != plan.received || bareReceived != plan.received) {
    *error = "received " + std::to_string(toolReceived) + " (tool) and " + std::to_string(bareReceived) +
             " (bare) bytes, " + std::to_string(plan.received) + " expected";
    return false;
  }
  return true;
}

std::string Machine() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = sched_getaffinity(0, sizeof set, &set) == 0
                       ? CPU_COUNT(&set)
                       : static_cast<int>(std::thread::hardware_concurrency());
  utsname u{};
  uname(&u);
  std::string model;
  QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
  if (cpuinfo.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : cpuinfo.readAll().split('\n')) {
      if (line.startsWith("model name")) {
        model = line.mid(line.indexOf(':') + 1).trimmed().toStdString();
        break;
      }
    }
  }
  std::string text =
      "machine: nproc " + std::to_string(cpus) + ", " + u.sysname + " " + u.release + " " + u.machine;
  if (!model.empty()) text += ", " + model;
  return text;
}

std::string BuildType() {
  std::string type = ZORV_BENCH_BUILD_TYPE;
  if (type.empty()) type = "(none)";
#ifdef ZORV_BENCH_SANITIZED
  type += ", AddressSanitizer+UBSan";
#endif
#ifndef NDEBUG
  type += ", assertions on";
#endif
  return type;
}

std::string Fixed(double v, int decimals) {
  if (v < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

void PrintTable(const std::vector<Row>& rows) {
  std::printf("%-22s %-8s %10s %10s %9s %10s %10s  %-38s %s\n", "transaction", "mode", "tool ms", "bare ms",
              "tool/bare", "bound ms", "bare/bound", "goal", "met");
  for (const Row& r : rows) {
    const double ratio = r.bare > 0 ? r.tool / r.bare : -1;
    const double wire = r.bound > 0 && r.bare > 0 ? r.bare / r.bound : -1;
    std::printf("%-22s %-8s %10s %10s %9s %10s %10s  %-38s %s\n", r.transaction.c_str(), r.mode.c_str(),
                Fixed(r.tool, 3).c_str(), Fixed(r.bare, 3).c_str(), Fixed(ratio, 3).c_str(),
                Fixed(r.bound, 1).c_str(), Fixed(wire, 4).c_str(), r.goal.empty() ? "-" : r.goal.c_str(),
                r.met < 0 ? "-"
                : r.met   ? "yes"
                          : "no");
  }
}

// The progress bar as the write leaves it: one setValue and one repaint per acknowledgement.
double RepaintMicroseconds(int n) {
  Form2->ShowNow();
  Form2->postep->setMaximum(n);
  const auto start = Clock::now();
  for (int i = 1; i <= n; ++i) {
    Form2->postep->setValue(i);
    Form2->postep->repaint();
  }
  const double us = MsSince(start) * 1000.0 / n;
  Form2->hide();
  QCoreApplication::processEvents();
  return us;
}

// A whole process, from the spawn to its exit: the exit code, or -1 when it could not start.
int RunProcess(const std::vector<std::string>& args, const std::vector<std::string>& env, double* ms) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) envp.push_back(*e);
  envp.push_back(nullptr);
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  *ms = MsSince(start);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// zorvctl of the same build tree as this program, if it is still there.
std::string BuiltZorvctl() {
  return access(ZORV_ZORVCTL_PATH, X_OK) == 0 ? ZORV_ZORVCTL_PATH : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(
        stderr,
        "usage: zorv-bench [--repeat N] [--paced-repeat N] [--quick] [--unpaced-only]\n"
        "  --repeat N        unpaced repeats of read and write (default 30; write with calib. a third)\n"
        "  --paced-repeat N  paced repeats of every transaction (default 5)\n"
        "  --quick           5 unpaced repeats, 1 paced\n"
        "  --unpaced-only    leave out the paced runs\n"
        "  --only KIND       time only read, write or write+calib (for a profiler)\n"
        "  --delay-repeat N  paced repeats with a 16 ms answer delay (default 1; 0: none)\n"
        "  --zorvctl PATH    time `zorvctl read` (default: this build's cli/zorvctl)\n"
        "  --timer-slack-ns N  timer slack of the process and the instrument's thread\n");
    return 2;
  }
  // Threads take the slack of the thread that starts them: the instrument's sleeps end this late.
  if (options.timerSlackNs > 0)
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(options.timerSlackNs), 0, 0, 0);
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The offscreen platform says so on every show of the progress window.
  static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text != QLatin1String("This plugin does not support raise()")) previous(type, context, text);
  });

  Rig rig;
  std::string error;
  if (!rig.Start(&error)) {
    std::fprintf(stderr, "zorv-bench: cannot start the virtual instrument: %s\n", error.c_str());
    return 1;
  }
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "zorv-bench: %s: %s\n", what, error.c_str());
    return 1;
  };

  std::printf("zorv-bench: ZORV 9000 service tool against the virtual instrument on %s\n",
              rig.device().c_str());
  std::printf("%s\nbuild: %s, Qt %s, platform %s\n", Machine().c_str(), BuildType().c_str(), qVersion(),
              qPrintable(QGuiApplication::platformName()));
  std::printf("timer slack: %ld ns (the paced instrument's sleeps end up to this late)\n",
              static_cast<long>(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)));
  std::printf("repeats: %d read and write, %d write with calib. unpaced; %d paced\n\n", options.repeat,
              options.calibRepeat, options.unpacedOnly ? 0 : options.pacedRepeat);

  rig.form2 = std::make_unique<TForm2>();
  Form2 = rig.form2.get();
  rig.OpenWindow();
  // The window takes the instrument's values first, so that every write sends them back unchanged.
  if (!rig.RunTool(Kind::Read, &error)) return fail("first read");
  QCoreApplication::processEvents();

  const zorv::sim::Memory memory = rig.host().memory();
  const struct {
    Kind kind;
    Plan plan;
    int repeat;
    std::size_t expectedBytes;
    double expectedBoundMs;
  } transactions[] = {
      {Kind::Read, ReadPlan(), options.repeat, 212, 220.8},
      {Kind::Write, WritePlan(memory, false), options.repeat, 397, 413.5},
      {Kind::WriteCurves, WritePlan(memory, true), options.calibRepeat, 8318, 8665.0},
  };

  std::printf("bytes on the line (sent + received = total; wire time at 9600 8N1):\n");
  for (const auto& t : transactions) {
    const bool agrees =
        t.plan.total() == t.expectedBytes && std::abs(t.plan.boundMs() - t.expectedBoundMs) < 0.5;
    std::printf("  %-12s %4zu + %4zu = %4zu bytes, %8.1f ms  (expected %zu, %.1f ms: %s)\n", KindName(t.kind),
                t.plan.sent, t.plan.received, t.plan.total(), t.plan.boundMs(), t.expectedBytes,
                t.expectedBoundMs, agrees ? "agrees" : "DIFFERS");
    if (!SameTraffic(rig, t.kind, t.plan, &error)) return fail("traffic check");
  }
  std::printf("  the tool and the bare loop exchanged exactly these bytes, in the same order\n\n");

  std::vector<Row> rows;
  std::string zorvctlNote;
  Timing unpaced[3], paced[3];
  for (int k = 0; k < 3; ++k) {
    if (options.only >= 0 && options.only != k) continue;
    const auto& t = transactions[k];
    std::fprintf(stderr, "unpaced %s ...\n", KindName(t.kind));
    if (!Measure(rig, t.kind, t.plan, t.repeat, &unpaced[k], &error)) return fail(KindName(t.kind));
    Row r;
    r.transaction = KindName(t.kind);
    r.mode = "unpaced";
    r.tool = Median(unpaced[k].tool);
    r.bare = Median(unpaced[k].bare);
    r.bytes = t.plan.total();
    r.goal = "tool <= 1.2 x bare";
    r.met = r.tool <= 1.2 * r.bare;
    rows.push_back(r);
  }
  if (!options.unpacedOnly) {
    rig.host().setPace(true);
    for (int k = 0; k < 3; ++k) {
      if (options.only >= 0 && options.only != k) continue;
      const auto& t = transactions[k];
      std::fprintf(stderr, "paced %s ...\n", KindName(t.kind));
      if (!Measure(rig, t.kind, t.plan, options.pacedRepeat, &paced[k], &error))
        return fail(KindName(t.kind));
      Row r;
      r.transaction = std::string(KindName(t.kind)) + " (" + std::to_string(t.plan.total()) + " B)";
      r.mode = "paced";
      r.tool = Median(paced[k].tool);
      r.bare = Median(paced[k].bare);
      r.bound = t.plan.boundMs();
      r.bytes = t.plan.total();
      r.goal = "bare <= 1.02 x bound, tool <= 1.01 x bare";
      r.met = r.bare <= 1.02 * r.bound && r.tool <= 1.01 * r.bare;
      rows.push_back(r);
    }
    // zorvctl read as a user starts it: a process of its own, from its start to its exit.
    const std::string zorvctl = options.zorvctl.empty() ? BuiltZorvctl() : options.zorvctl;
    if (zorvctl.empty()) {
      zorvctlNote = "zorvctl read: not timed, this build's zorvctl is gone (give --zorvctl PATH)";
    } else {
      std::fprintf(stderr, "paced zorvctl read ...\n");
      std::vector<double> times;
      for (int i = 0; i < options.pacedRepeat; ++i) {
        double ms = 0;
        const int code =
            RunProcess({zorvctl, "-q", "read", "--port", rig.device(), "--reference", rig.referenceFile()},
                       {"XDG_CONFIG_HOME=" + rig.configDir()}, &ms);
        if (code != 0) {
          error = zorvctl + " read exited with " + std::to_string(code);
          return fail("zorvctl read");
        }
        times.push_back(ms);
      }
      Row r;
      r.transaction = "zorvctl read (212 B)";
      r.mode = "paced";
      r.tool = Median(times);
      r.bound = transactions[0].plan.boundMs();
      r.bytes = transactions[0].plan.total();
      r.goal = "process <= bound + 50 ms";
      r.met = r.tool <= r.bound + 50.0;
      rows.push_back(r);
    }
    rig.host().setPace(false);
  }
  PrintTable(rows);
  if (!zorvctlNote.empty()) std::printf("%s\n", zorvctlNote.c_str());

  // As behind a USB adapter without its low-latency mode: every answer held 16 ms.
  if (!options.unpacedOnly && options.delayRepeat > 0) {
    constexpr int kDelayMs = 16;
    rig.host().setPace(true);
    rig.host().setAnswerDelayMs(kDelayMs);
    std::printf("\npaced, every answer held %d ms (the instrument's --delay):\n", kDelayMs);
    std::printf("  %-12s %10s %10s %9s %10s %11s %10s\n", "transaction", "tool ms", "bare ms", "tool/bare",
                "exchanges", "wire+delay", "tool/that");
    for (int k = 0; k < 3; ++k) {
      if (options.only >= 0 && options.only != k) continue;
      const auto& t = transactions[k];
      std::fprintf(stderr, "paced with delay %s ...\n", KindName(t.kind));
      Timing d;
      if (!Measure(rig, t.kind, t.plan, options.delayRepeat, &d, &error)) return fail(KindName(t.kind));
      const std::size_t exchanges = Exchanges(t.plan);
      const double expected = t.plan.boundMs() + kDelayMs * static_cast<double>(exchanges);
      std::printf("  %-12s %10.1f %10.1f %9.3f %10zu %11.1f %10.3f\n", KindName(t.kind), Median(d.tool),
                  Median(d.bare), Median(d.tool) / Median(d.bare), exchanges, expected,
                  Median(d.tool) / expected);
    }
    rig.host().setAnswerDelayMs(0);
    rig.host().setPace(false);
  }

  // Where the tool's time goes beyond the bare loop's.
  std::printf("\nbreakdown:\n");
  for (int k = 0; k < 3; ++k) {
    if (options.only >= 0 && options.only != k) continue;
    const auto& t = transactions[k];
    const std::size_t exchanges = Exchanges(t.plan);
    const double extra = Median(unpaced[k].tool) - Median(unpaced[k].bare);
    std::printf(
        "  %-12s unpaced: %zu answered exchanges; bare %.1f us each; tool %+.3f ms over bare (%+.1f us "
        "per exchange); CPU of the UI thread tool %.3f ms, bare %.3f ms; event loop after the handler %.3f "
        "ms\n",
        KindName(t.kind), exchanges, Median(unpaced[k].bare) * 1000.0 / static_cast<double>(exchanges), extra,
        extra * 1000.0 / static_cast<double>(exchanges), Median(unpaced[k].toolCpu),
        Median(unpaced[k].bareCpu), Median(unpaced[k].drain));
    if (!options.unpacedOnly) {
      const double pacedExtra = Median(paced[k].tool) - Median(paced[k].bare);
      const double overWire = Median(paced[k].bare) - t.plan.boundMs();
      std::printf(
          "  %-12s paced:   bare %+.2f ms over the wire time (%+.1f us per exchange); tool %+.2f ms over "
          "bare (%+.1f us per exchange)\n",
          KindName(t.kind), overWire, overWire * 1000.0 / static_cast<double>(exchanges), pacedExtra,
          pacedExtra * 1000.0 / static_cast<double>(exchanges));
      // The pty hands a byte over at once and the instrument's thread times the wire from when it
      // woke, so each exchange adds at least one unpaced round trip (two thread wake-ups).
      const double floor = t.plan.boundMs() + Median(unpaced[k].bare);
      std::printf(
          "  %-12s paced:   floor of this rig: wire time + %zu unpaced round trips = %.1f ms, %.4f x the "
          "wire "
          "time (bare %.4f)\n",
          KindName(t.kind), exchanges, floor, floor / t.plan.boundMs(),
          Median(paced[k].bare) / t.plan.boundMs());
    }
  }
  {
    std::vector<double> times;
    for (int i = 0; i < options.repeat; ++i) {
      const auto start = Clock::now();
      const zorv::PortHandle port = zorv::PortOpen(rig.device());
      zorv::PortClose(port);
      times.push_back(MsSince(start));
    }
    std::printf("  port: open and set up + close %.3f ms (in every transaction, tool and bare)\n",
                Median(times));
  }
  if (options.only < 0) {
    // What every read does beside its exchanges, each timed alone (medians of `repeat`).
    std::vector<double> lookup, checked, crc;
    zorv::ComPorts ports(rig.platform.PortRoots());
    const std::string settings = rig.platform.settingsPath.toStdString();
    zorv::ParameterSet set;
    const zorv::CurvesBlock curves = rig.host().memory().curves;
    volatile unsigned sink = 0;
    for (int i = 0; i < options.repeat; ++i) {
      auto start = Clock::now();
      const std::string device = ports.Entry(0, settings).device;
      lookup.push_back(MsSince(start));
      start = Clock::now();
      const zorv::PortHandle port = zorv::PortOpenChecked(device, rig.platform.PortRoots(), nullptr);
      checked.push_back(MsSince(start));
      zorv::PortClose(port);
      start = Clock::now();
      sink = sink + zorv::ChecksumOf(set, curves);
      crc.push_back(MsSince(start));
    }
    std::printf(
        "  read         beside the exchanges: the port's entry looked up (settings file and port discovery) "
        "%.3f ms, opened with the lock check %.3f ms, the checksum over 7811 bytes bit by bit %.3f ms\n",
        Median(lookup), Median(checked), Median(crc));
    const double readTool = Median(unpaced[0].tool), readBare = Median(unpaced[0].bare);
    std::printf("  read         unpaced: tool less the port lookup %.3f ms, %.3f x bare\n",
                readTool - Median(lookup), (readTool - Median(lookup)) / readBare);
  }
  const double repaintUs = RepaintMicroseconds(500);
  std::printf(
      "  progress bar: setValue + repaint %.1f us each; a write repaints 194 times (%.2f ms), a write "
      "with calib. 434 (%.2f ms)\n",
      repaintUs, repaintUs * 194 / 1000.0, repaintUs * 434 / 1000.0);
  if (options.only < 0) {
    // The bare write with only the tool's progress repaint added at each acknowledgement.
    std::vector<double> times;
    Form2->ShowNow();
    Form2->postep->setMaximum(194);
    for (int i = 0; i < options.repeat; ++i) {
      int units = 0;
      const auto start = Clock::now();
      if (!RunBare(rig.device(), transactions[1].plan, &error, [&] {
            Form2->postep->setValue(++units);
            Form2->postep->repaint();
          }))
        return fail("bare write with repaint");
      times.push_back(MsSince(start));
    }
    Form2->hide();
    QCoreApplication::processEvents();
    std::printf(
        "  write        unpaced: bare loop + the progress repaint per ack %.3f ms (bare %.3f, tool %.3f)\n",
        Median(times), Median(unpaced[1].bare), Median(unpaced[1].tool));
  }

  rig.CloseWindow();
  return 0;
}

// zorv-startup-bench: how long the tool takes from exec to its first visible window, on the X11
// platform under a virtual X server of its own, side by side with a bare Qt program of the same
// size, in interleaved runs. Also the peak memory of each. Prints figures and exits 0 whatever
// they are; exits 1 only when it cannot measure.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// One connection to a virtual X server watches for new windows while the tool and a bare program
// are started in turn. Each start is spawned, timed until a map event arrives on that connection,
// then ended and reaped, and its time and peak memory are appended to its Program record. A map
// event is not matched to a process, so starts must run strictly one after another. The server and
// the temporary folder are cleared away before the medians are printed.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The two vectors grow together, one entry each per successful start, so index i in both belongs
// to the same run.
struct Program {
  const char* name;
  std::string path;
  std::vector<double> ms;
  std::vector<double> peakMiB;
};

// Takes a copy so that sorting leaves the caller's run order alone. An even count averages the
// middle pair: {4, 1, 3, 2} gives 2.5. An empty vector gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Starts Xvfb on a display number it picks itself; returns that number, or -1.
int StartXvfb(pid_t* pid) {
  int fds[2];
  // On this return *pid keeps the caller's 0, which tells main that there is no server to stop.
  if (pipe(fds) != 0) return -1;
  *pid = fork();
  if (*pid == 0) {
    close(fds[0]);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    // The write end must stay open across the exec: Xvfb reports its chosen display number on this
    // descriptor, followed by a newline.
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    // _exit skips the exit handlers and stdio buffers that the child copied from its parent.
    _exit(127);
  }
  // With the parent's write end closed, a child that dies makes read return 0; otherwise the loop
  // below would block forever.
  close(fds[1]);
  char buffer[32] = {};
  std::size_t got = 0;
  // The number may arrive in pieces, so reading goes on to the newline. The last byte of the
  // zeroed buffer is never filled, which keeps it a terminated string for atoi.
  while (got < sizeof buffer - 1) {
    const ssize_t n = read(fds[0], buffer + got, sizeof buffer - 1 - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (std::memchr(buffer, '\n', got)) break;
  }
  close(fds[0]);
  return got > 0 ? std::atoi(buffer) : -1;
}

class Display {
 public:
  explicit Display(const std::string& name) : c_(xcb_connect(name.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    // Without a window manager a top-level window's map shows up as a MapNotify on the root.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
    ok_ = true;
  }
  ~Display() { xcb_disconnect(c_); }
  bool ok() const { return ok_; }

  void Drain() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) free(e);
  }
  // Waits for the first top-level window to be mapped; false at the deadline.
  bool WaitForMap(Clock::time_point deadline) {
    // Events that xcb has already read from the socket no longer wake poll, so its queue must be
    // emptied before each wait.
    const int fd = xcb_get_file_descriptor(c_);
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        // The mask removes the bit that marks an event sent by another client. Override-redirect
        // windows, such as menus and tooltips, do not count as the program's window.
        const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                            !reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect;
        free(e);
        if (mapped) return true;
      }
      // Recomputed on every pass, so unrelated events cannot extend the deadline. A remainder
      // under one millisecond truncates to 0 and ends the wait.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || xcb_connection_has_error(c_)) return false;
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    }
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  bool ok_ = false;
};

// Inherited values are dropped before the new ones are appended, because a lookup usually takes
// the first of two entries with the same name. The match is anchored at position 0, so "DISPLAY="
// does not hit "WAYLAND_DISPLAY=".
std::vector<std::string> Environment(const std::string& display, const fs::path& dir) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    for (const char* drop :
         {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR="})
      if (v.rfind(drop, 0) == 0) goto skip;
    env.push_back(v);
  skip:;
  }
  env.push_back("DISPLAY=" + display);
  env.push_back("QT_QPA_PLATFORM=xcb");
  env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
  env.push_back("XDG_RUNTIME_DIR=" + (dir / "run").string());
  return env;
}

// One start: exec to the first mapped top-level window; then the program is ended.
bool RunOnce(Display& x, Program& p, const std::vector<std::string>& env) {
  // These pointers refer to the strings in env, which must stay unchanged until the spawn has
  // returned.
  std::vector<char*> envp;
  for (const std::string& v : env) envp.push_back(const_cast<char*>(v.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(p.path.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Discards events left from the previous start; an old map event would end this wait at once.
  x.Drain();
  pid_t pid = 0;
  const auto start = Clock::now();
  const int spawned = posix_spawn(&pid, p.path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "zorv-startup-bench: cannot start %s: %s\n", p.path.c_str(), std::strerror(spawned));
    return false;
  }
  const bool mapped = x.WaitForMap(start + std::chrono::seconds(20));
  // Taken before the signal, so the program's shutdown is not part of the figure.
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, and only once it has ended. A program that showed
  // no window is reaped here too.
  wait4(pid, &status, 0, &usage);
  if (!mapped) {
    std::fprintf(stderr, "zorv-startup-bench: %s showed no window within 20 s\n", p.name);
    return false;
  }
  p.ms.push_back(ms);
  // Linux gives ru_maxrss in KiB: 51200 becomes 50.0 MiB.
  p.peakMiB.push_back(static_cast<double>(usage.ru_maxrss) / 1024.0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      // At least one run is needed, since the summary dereferences the minimum and maximum of the
      // times. Text that is no number becomes 0 and so 1.
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: zorv-startup-bench [--runs N]   (default 10)\n");
      return 2;
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  // The tool with a reference file beside it, so that the main window is the first to show.
  const fs::path dir = fs::temp_directory_path() / ("zorv-startup-" + std::to_string(getpid()));
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "config");
  fs::create_directories(dir / "run");
  // The runtime directory is expected to be accessible to its owner alone.
  fs::permissions(dir / "run", fs::perms::owner_all);
  fs::copy_file(ZORV_TOOL_PATH, dir / "bin" / "zorv9000", fs::copy_options::overwrite_existing);
  {
    std::ofstream ref(dir / "bin" / "zorv5000.bin", std::ios::binary);
    // Writes 8064 bytes of a repeating pattern: 18, 25, 32 and so on, wrapping to 0 at i = 34.
    for (int i = 0; i < 384 + 7680; ++i) ref.put(static_cast<char>((i * 7 + 0x12) & 0xFF));
  }
  Program tool{"zorv9000", (dir / "bin" / "zorv9000").string(), {}, {}};
  Program bare{"bare Qt window", ZORV_BARE_PATH, {}, {}};

  pid_t xvfb = 0;
  const int number = StartXvfb(&xvfb);
  int result = 0;
  if (number < 0) {
    std::fprintf(stderr, "zorv-startup-bench: Xvfb did not start\n");
    result = 1;
  } else {
    const std::string display = ":" + std::to_string(number);
    const std::vector<std::string> env = Environment(display, dir);
    Display x(display);
    if (!x.ok()) {
      std::fprintf(stderr, "zorv-startup-bench: cannot connect to %s\n", display.c_str());
      result = 1;
    }
    // Once each first, unmeasured, so that both find the libraries and fonts in the page cache.
    Program warm[] = {tool, bare};
    // warm holds copies, so the figures of these starts never reach tool or bare.
    for (Program& p : warm)
      if (result == 0 && !RunOnce(x, p, env)) result = 1;
    for (int i = 0; i < runs && result == 0; ++i) {
      Program* order[2] = {&tool, &bare};
      // Odd runs start the bare program first, so neither one always benefits from going second.
      if (i % 2) std::swap(order[0], order[1]);
      for (Program* p : order)
        if (result == 0 && !RunOnce(x, *p, env)) result = 1;
    }
  }
  // The guard matters because kill with 0 or -1 would signal a whole group of processes. The
  // Display is already disconnected at this point, having gone out of scope.
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  // Past this line both programs have one entry per run, so the extremes exist.
  if (result != 0) return result;

  std::printf("zorv-startup-bench: exec to the first visible top-level window, xcb platform under Xvfb\n");
  std::printf("runs: %d of each, interleaved, after one unmeasured start of each\n\n", runs);
  std::printf("%-16s %10s %10s %10s %14s\n", "program", "median ms", "fastest", "slowest", "peak MiB");
  for (const Program* p : {&tool, &bare})
    std::printf("%-16s %10.1f %10.1f %10.1f %14.1f\n", p->name, Median(p->ms),
                *std::min_element(p->ms.begin(), p->ms.end()), *std::max_element(p->ms.begin(), p->ms.end()),
                Median(p->peakMiB));
  // The ratio of the medians, not the median of per-run ratios: 300 ms against 200 ms gives 1.50,
  // which still meets the goal.
  const double ratio = Median(tool.ms) / Median(bare.ms);
  std::printf("\nstart-up tool/bare %.2f x (goal <= 1.5 x: %s); peak memory tool/bare %.2f x\n", ratio,
              ratio <= 1.5 ? "met" : "not met", Median(tool.peakMiB) / Median(bare.peakMiB));
  return 0;
}

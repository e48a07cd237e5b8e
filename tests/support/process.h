#pragma once
// A program run as a child process with its stdout and stderr captured, for the command-line
// tests, and a child that only stands there under a name, as the holder of a port or a lock.
// POSIX only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

struct ProcessResult {
  int exitCode = -1;  // 128 + n when ended by signal n without a handler of its own
  bool timedOut = false;
  std::string out;
  std::string err;
  double seconds = 0;
};

class ChildProcess {
 public:
  // `env` entries are set (an empty value unsets the variable) on top of this process's own.
  // With `stderrOnTerminal` the child's stderr is a pseudo-terminal, as a person's shell gives it,
  // `columns` wide when given.
  ChildProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               bool stderrOnTerminal = false, unsigned short columns = 0) {
    int out[2], err[2];
    if (pipe(out) != 0) return;
    std::string terminal;
    if (stderrOnTerminal) {
      err[0] = posix_openpt(O_RDWR | O_NOCTTY);
      if (err[0] < 0 || grantpt(err[0]) != 0 || unlockpt(err[0]) != 0) return;
      terminal = ptsname(err[0]);
      if (columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        ioctl(err[0], TIOCSWINSZ, &size);
      }
      err[1] = -1;
    } else if (pipe(err) != 0) {
      return;
    }
    start_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      if (stderrOnTerminal) err[1] = open(terminal.c_str(), O_RDWR | O_NOCTTY);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      close(out[0]);
      close(err[0]);
      for (const auto& [name, value] : env) {
        if (value.empty())
          unsetenv(name.c_str());
        else
          setenv(name.c_str(), value.c_str(), 1);
      }
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    if (err[1] >= 0) close(err[1]);
    out_ = out[0];
    err_ = err[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
  }
  ~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Signal(int signal) const { kill(pid_, signal); }

  // Collects the output until the child has ended, killing it after `timeout`.
  ProcessResult Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    ProcessResult r;
    const auto deadline = start_ + timeout;
    int status = 0;
    for (;;) {
      Drain();
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) {
        r.timedOut = true;
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      poll(fds, 2, 20);
    }
    reaped_ = true;
    Drain();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = out_text_;
    r.err = err_text_;
    return r;
  }

 private:
  void Drain() {
    char buffer[4096];
    for (auto [fd, text] : {std::pair<int, std::string*>{out_, &out_text_}, {err_, &err_text_}}) {
      for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool reaped_ = false;
  std::string out_text_;
  std::string err_text_;
  std::chrono::steady_clock::time_point start_;
};

// A child that sits still under a name of its own until it is killed; `ready` runs in it first.
struct Child {
  template <typename F>
  Child(const char* name, F ready) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_NAME, name);
      ready();
      const char ok = 1;
      (void)!write(fds[1], &ok, 1);
      for (;;) pause();
    }
    close(fds[1]);
    char ok = 0;
    (void)!read(fds[0], &ok, 1);
    close(fds[0]);
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid = -1;
};

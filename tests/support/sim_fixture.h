#pragma once
// A window whose "COM 1" is a virtual instrument on a real pseudo-terminal, with a zorv5000.bin
// beside the program that matches the instrument's curves (unless told otherwise).
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <string>

#include "link/serial_port.h"

#include "sim/instrument.h"
#include "sim/pty_host.h"
#include "tests/support/form_fixture.h"
#include "tests/support/sim_host.h"

// Whether another process could open the device for itself at this moment, as zorvctl or a
// terminal program would (exclusive, so a port still held refuses it); the child closes it as
// it exits.
inline bool AnotherProcessOpens(const std::string& device) {
  const pid_t pid = fork();
  if (pid == 0) _exit(zorv::PortOpen(device) == zorv::kNoPort ? 1 : 0);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline QByteArray SettingsFor(const std::string& device, int port = 0) {
  return QByteArray("[DEVICES]\nCOM1=") + QByteArray::fromStdString(device) +
         "\n[PORT]\nCOM=" + QByteArray::number(port) + "\n";
}

enum class RefFile { Matching, None };

// With options.linkPath set, "COM 1" names the link, which follows the instrument when it is
// unplugged and plugged in again.
struct SimFixture : SimHost, FormFixture {
  explicit SimFixture(const zorv::sim::Memory& memory = zorv::sim::FactoryMemory(),
                      RefFile ref = RefFile::Matching, const zorv::sim::HostOptions& options = {})
      : SimHost(memory, options), FormFixture(SettingsFor(host.devicePath()), true, [&](FormFixture& f) {
          if (ref == RefFile::Matching)
            zorv::sim::WriteReferenceFile(memory.curves, f.ProgramFile("zorv5000.bin").toStdString());
        }) {
    platform.clear();
    host.clearTrace();
  }

  // Bytes the tool sent since the trace was last cleared.
  QByteArray Sent() const {
    const std::vector<std::uint8_t> bytes = host.bytesFromTool();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  }
  // Waits until the tool's side of the port is closed again (the instrument sees the hang-up).
  bool PortClosed(int timeoutMs = 1000) const {
    QElapsedTimer t;
    t.start();
    while (host.slaveOpen() && t.elapsed() < timeoutMs) QTest::qWait(2);
    return !host.slaveOpen() && form->comHandle() == zorv::kNoPort;
  }
};

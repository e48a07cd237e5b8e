// The ZORV 9000 service tool.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <sstream>

#include "files/windows_text.h"
#endif

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/application.h"
#include "link/termination_signals.h"
#include "version.h"

namespace {

// Without a display Qt gives up with a fatal message and an abort. While the application object
// opens the display its messages are held back, so that failure can be told in one plain line
// with status 1; once the display is open they are passed on as usual.
struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
std::vector<HeldMessage> heldMessages;
QtMessageHandler passOn = nullptr;

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

void HoldWhileOpeningDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    heldMessages.push_back({type, QByteArray(context.category), text});
    return;
  }
  std::string reason;
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("QT_QPA_PLATFORM"))
    reason = "no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)";
  else
    reason = "cannot open the display: " +
             (heldMessages.empty() ? text.section(QLatin1Char('\n'), 0, 0) : heldMessages.front().text)
                 .toStdString();
  std::fprintf(stderr, "zorv9000: %s\n", reason.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

void PassOnHeldMessages() {
  qInstallMessageHandler(passOn);
  for (const HeldMessage& m : heldMessages) {
    const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
    qt_message_output(m.type, context, m.text);
  }
  heldMessages.clear();
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef SIGXFSZ
  // A file-size limit (ulimit -f) fails a record's or the settings file's write with EFBIG, which
  // is told like a full disk, instead of killing the window.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // The command line is read before the application object exists, so --help and --version
  // need no display.
  CLI::App cli(
      "Service tool for the ZORV 9000 measuring instrument: reads, edits and writes its "
      "parameters over a serial port, in one window.",
      "zorv9000");
  cli.set_version_flag("--version", std::string("zorv9000 ") + ZORV_VERSION);
#ifdef _WIN32
  cli.footer(
      "The reference file zorv5000.bin is looked for beside the program, then in "
      "%LOCALAPPDATA%\\zorv9000\\ and %PROGRAMDATA%\\zorv9000\\. Settings: "
      "%LOCALAPPDATA%\\zorv9000.ini. Service records: %LOCALAPPDATA%\\zorv9000\\instruments\\.");
#else
  cli.footer(
      "The reference file zorv5000.bin is looked for beside the program, then in "
      "~/.local/share/zorv9000/, /usr/local/share/zorv9000/ and /usr/share/zorv9000/ (the XDG "
      "data folders). Settings: ~/.config/zorv9000.ini. Service records: "
      "~/.local/share/zorv9000/instruments/. See zorv9000(1).");
#endif
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
#ifdef _WIN32
    // A window program has no console on Windows: what --help, --version or a wrong option
    // would print is shown in a box.
    std::ostringstream out, err;
    const int code = cli.exit(error, out, err);
    const std::wstring text = zorv::WidePath(out.str() + err.str());
    MessageBoxW(nullptr, text.c_str(), L"ZORV 9000", MB_OK | (code == 0 ? MB_ICONINFORMATION : MB_ICONERROR));
    return code == 0 ? 0 : 1;
#else
    return cli.exit(error) == 0 ? 0 : 1;
#endif
  }

  passOn = qInstallMessageHandler(HoldWhileOpeningDisplay);
  zorv::DesktopPlatform platform;
  zorv::Application app(argc, argv, platform);
  PassOnHeldMessages();

#ifndef Q_OS_WIN
  // SIGTERM, SIGINT or SIGHUP end the run as the window's close box would: a write stops between
  // chunks, the port is closed, the settings are saved when the window goes, and no disconnect
  // request is sent. A Windows window program has no console to be stopped from: log-off and
  // shutdown reach it as window messages, which the platform watches for the window.
  std::unique_ptr<QSocketNotifier> stop;
  if (zorv::InstallTerminationHandlers()) {
    stop = std::make_unique<QSocketNotifier>(zorv::TerminationPipe(), QSocketNotifier::Read);
    QObject::connect(stop.get(), &QSocketNotifier::activated, [&stop] {
      zorv::DrainTerminationPipe();
      stop->setEnabled(false);
      // Ends every event loop, a modal box's too; boxes opened after this return at once.
      QCoreApplication::exit(zorv::TerminationExitCode(zorv::TerminationSignal()));
    });
  } else {
    std::perror("zorv9000: termination signals");
  }
#endif
  TForm1 form(platform);
  TForm2 progress;
  Form2 = &progress;
  form.show();
  // A signal or the session's end taken during the start-up load's box ended that box's loop
  // before exec() began.
  const int result = zorv::TerminationRequested() || platform.SessionEndRequested() ? 0 : app.exec();
  Form2 = nullptr;
  const int signal = zorv::TerminationSignal();
  return signal != 0 ? zorv::TerminationExitCode(signal) : result;
}

#pragma once
// Everything the window needs from the outside world, apart from the serial port. Tests give
// the window a replacement that answers boxes from a queue and records them.
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "link/port_discovery.h"

class QWidget;

namespace zorv {

enum class BoxIcon { None, Information, Error };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

// The open-file dialog's settings; fileName is where the dialog starts and is kept between uses.
struct OpenDialogSettings {
  QString title;
  QString filter;         // Qt form, e.g. "pliki referencyjne zorv (*.bin)"
  QString defaultSuffix;  // added to a name typed without one
  QString fileName;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Modal; returns the button pressed. `details` goes into the box's expandable details area.
  virtual BoxAnswer MessageBox(QWidget* parent, const QString& text, const QString& caption, BoxIcon icon,
                               BoxButtons buttons, const QString& details = QString()) = 0;
  virtual void Beep() = 0;
  // Modal; the chosen existing file's full path, or an empty text when cancelled.
  virtual QString OpenFile(QWidget* parent, const OpenDialogSettings& settings) = 0;
  virtual QDate Today() = 0;
  virtual QString SettingsPath() = 0;  // the full path of zorv9000.ini
  // Full paths where zorv5000.bin is looked for at start, in order; the first that opens wins.
  virtual QStringList ReferencePlaces() = 0;
  // Where serial ports are discovered: the machine's own trees, or a fake one in tests.
  virtual DiscoveryRoots PortRoots() { return {}; }
  // The service records' folder: [RECORDS] Folder= of the settings file, else
  // $XDG_DATA_HOME/zorv9000/instruments. Read afresh for every record; never written.
  virtual QString RecordsFolder() = 0;

  // Log-off and shutdown, as the system tells a window of them (Windows; elsewhere the
  // termination signals do this). `ending` runs when the session ends while no write holds it
  // up; the process may be ended as soon as it returns. A write brackets itself with Hold and
  // Release, asks SessionEndRequested() between chunks, and the window ends once it has stopped.
  // An empty `ending` stops the watch (the window is going).
  virtual void WatchSessionEnd(QWidget* /*window*/, std::function<void()> /*ending*/) {}
  virtual bool SessionEndRequested() { return false; }
  // While held, the system is asked to wait for the window, with `reason` shown to the user.
  virtual void HoldSessionEnd(QWidget* /*window*/, const QString& /*reason*/) {}
  virtual void ReleaseSessionEnd(QWidget* /*window*/) {}
};

class SessionEndFilter;

// The real desktop: QMessageBox, the system bell, QFileDialog, the clock, the user's
// configuration folder, and the executable's folder followed by the XDG data folders; on
// Windows the log-off and shutdown messages.
class DesktopPlatform : public Platform {
 public:
  DesktopPlatform();
  ~DesktopPlatform() override;
  BoxAnswer MessageBox(QWidget* parent, const QString& text, const QString& caption, BoxIcon icon,
                       BoxButtons buttons, const QString& details = QString()) override;
  void Beep() override;
  QString OpenFile(QWidget* parent, const OpenDialogSettings& settings) override;
  QDate Today() override;
  QString SettingsPath() override;
  QStringList ReferencePlaces() override;
  QString RecordsFolder() override;
#ifdef Q_OS_WIN
  void WatchSessionEnd(QWidget* window, std::function<void()> ending) override;
  bool SessionEndRequested() override;
  void HoldSessionEnd(QWidget* window, const QString& reason) override;
  void ReleaseSessionEnd(QWidget* window) override;

 private:
  std::unique_ptr<SessionEndFilter> sessionEnd_;
#endif
};

}  // namespace zorv

/*
 * Gives the window its boxes, file dialog, clock and folders on the real desktop and, on Windows,
 * notice of the session's end. The boxes and the file dialog block until answered and return plain
 * values, so callers handle no Qt dialog. The settings, reference and records paths come from the
 * core and cross its encoding through CorePath() and FromCorePath(). The session calls share one
 * filter, which WatchSessionEnd() creates; without it they do nothing.
 */
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextEdit>

#include "app/core_path.h"
#include "app/platform.h"
#include "records/service_record.h"
#include "refdata/reference_places.h"
#include "settings/settings_location.h"
#ifdef Q_OS_WIN
#include "app/session_end_filter.h"
#endif

namespace zorv {

// Constructor and destructor are defined here because platform.h only declares SessionEndFilter,
// and on Windows the unique_ptr needs the complete type to delete it.
DesktopPlatform::DesktopPlatform() = default;
DesktopPlatform::~DesktopPlatform() = default;

namespace {

// The details of a box are paths and reasons, a by-id name among them: the text area gets the
// width of its longest line (within the screen), unwrapped, so that none is broken mid-name.
void FitDetails(QMessageBox* box) {
  // QMessageBox creates this text area in setDetailedText(), so the details must be set before
  // this runs.
  QTextEdit* area = box->findChild<QTextEdit*>();
  if (!area) return;
  area->setLineWrapMode(QTextEdit::NoWrap);
  const QFontMetrics metrics(area->font());
  int longest = 0;
  const QStringList lines = area->toPlainText().split(QLatin1Char('\n'));
  for (const QString& line : lines) longest = qMax(longest, metrics.horizontalAdvance(line));
  // Everything beside the text that takes up width: frame and document margin on both sides, the
  // vertical scroll bar, and one average character to spare.
  const int chrome = 2 * area->frameWidth() + 2 * static_cast<int>(area->document()->documentMargin()) +
                     area->verticalScrollBar()->sizeHint().width() + metrics.averageCharWidth();
  const QScreen* screen = box->screen();
  // At most nine tenths of the usable screen width: 1728 of 1920 pixels. Longer lines are then
  // reached by scrolling. Without a screen the full width is taken.
  const int room = screen ? screen->availableGeometry().width() * 9 / 10 : longest + chrome;
  area->setMinimumWidth(qMin(longest + chrome, room));
}

}  // namespace

BoxAnswer DesktopPlatform::MessageBox(QWidget* parent, const QString& text, const QString& caption,
                                      BoxIcon icon, BoxButtons buttons, const QString& details) {
  const QMessageBox::Icon qtIcon = icon == BoxIcon::Error         ? QMessageBox::Critical
                                   : icon == BoxIcon::Information ? QMessageBox::Information
                                                                  : QMessageBox::NoIcon;
  const QMessageBox::StandardButtons qtButtons =
      buttons == BoxButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok;
  QMessageBox box(qtIcon, caption, text, qtButtons, parent);
  if (!details.isEmpty()) {
    box.setDetailedText(details);
    FitDetails(&box);
  }
  // A question is answered No by a slip of Enter: the reset it guards cannot be undone.
  if (buttons == BoxButtons::YesNo) box.setDefaultButton(QMessageBox::No);
  const int pressed = box.exec();
  // An Ok box has one answer however it was closed. For a question, anything but Yes counts as No,
  // including Escape or closing the box.
  if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
  return pressed == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
}

void DesktopPlatform::Beep() { QApplication::beep(); }

QString DesktopPlatform::OpenFile(QWidget* parent, const OpenDialogSettings& settings) {
  QFileDialog dialog(parent, settings.title);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setNameFilter(settings.filter);
  dialog.setDefaultSuffix(settings.defaultSuffix);
  const QFileInfo last(settings.fileName);
  // An empty or relative name says nothing reliable about a folder, so the dialog then keeps its
  // own starting directory. The folder is set before the file is selected, because the bare name
  // is looked up in it.
  if (last.isAbsolute()) dialog.setDirectory(last.absolutePath());
  dialog.selectFile(last.fileName());
  // An empty text tells the caller that nothing was chosen.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return QDir::toNativeSeparators(dialog.selectedFiles().first());
}

QDate DesktopPlatform::Today() { return QDate::currentDate(); }

QString DesktopPlatform::SettingsPath() {
  // The rule zorvctl keeps as well.
  return FromCorePath(zorv::SettingsFilePath());
}

QStringList DesktopPlatform::ReferencePlaces() {
  // Beside the program (a portable install), then the user's and the system's data folders.
  const QString programDir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
  QStringList places;
  // The order of the places is kept, since the caller takes the first file that opens.
  for (const std::string& place : SystemReferenceFilePlaces(CorePath(programDir), ProcessEnvironment))
    places << FromCorePath(place);
  return places;
}

QString DesktopPlatform::RecordsFolder() {
  // Derived from the settings path on every call and not cached here.
  return FromCorePath(zorv::RecordsFolder(CorePath(SettingsPath()), ProcessEnvironment));
}

#ifdef Q_OS_WIN
void DesktopPlatform::WatchSessionEnd(QWidget* window, std::function<void()> ending) {
  // The old filter goes first, so two filters do not watch at once; with an empty callback this is
  // the whole job.
  sessionEnd_.reset();
  if (ending) sessionEnd_ = std::make_unique<SessionEndFilter>(window, std::move(ending));
}

// Without a watch no end of session is reported, so a write simply carries on.
bool DesktopPlatform::SessionEndRequested() { return sessionEnd_ && sessionEnd_->Requested(); }

// The window argument is unused: the filter was given its window in WatchSessionEnd().
void DesktopPlatform::HoldSessionEnd(QWidget*, const QString& reason) {
  if (sessionEnd_) sessionEnd_->Hold(reason);
}

void DesktopPlatform::ReleaseSessionEnd(QWidget*) {
  if (sessionEnd_) sessionEnd_->Release();
}
#endif

}  // namespace zorv

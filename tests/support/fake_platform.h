#pragma once
// The outside world for window tests: boxes answered from a queue and recorded, beeps counted,
// the open dialog answered from a queue, a fixed today, files in a temporary folder,
// zorv5000.bin looked for in programDir and then in dataDirs, service records in a temporary
// folder of their own.
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

#include "app/platform.h"

struct RecordedBox {
  QString text;
  QString caption;
  zorv::BoxIcon icon;
  zorv::BoxButtons buttons;
  QString details;
};

class FakePlatform : public zorv::Platform {
 public:
  zorv::BoxAnswer MessageBox(QWidget*, const QString& text, const QString& caption, zorv::BoxIcon icon,
                             zorv::BoxButtons buttons, const QString& details = QString()) override {
    boxes.append({text, caption, icon, buttons, details});
    if (onBox) onBox(boxes.last());
    if (!answers.isEmpty()) return answers.takeFirst();
    return buttons == zorv::BoxButtons::YesNo ? zorv::BoxAnswer::No : zorv::BoxAnswer::Ok;
  }
  void Beep() override { ++beeps; }
  QString OpenFile(QWidget*, const zorv::OpenDialogSettings& settings) override {
    dialogs.append(settings);
    return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
  }
  QDate Today() override { return today; }
  QString SettingsPath() override { return settingsPath; }
  QStringList ReferencePlaces() override {
    QStringList places;
    for (const QString& dir : QStringList{programDir} + dataDirs)
      places << dir + QStringLiteral("/zorv5000.bin");
    return places;
  }
  zorv::DiscoveryRoots PortRoots() override { return portRoots; }
  QString RecordsFolder() override { return recordsFolder; }
  // Log-off and shutdown: the window's `ending` is kept for the test to call, a write asks
  // endSessionWhen between chunks, and the holds are recorded.
  void WatchSessionEnd(QWidget*, std::function<void()> ending) override { sessionEnding = std::move(ending); }
  bool SessionEndRequested() override { return endSessionWhen && endSessionWhen(); }
  void HoldSessionEnd(QWidget*, const QString& reason) override { sessionHolds << reason; }
  void ReleaseSessionEnd(QWidget*) override { sessionHolds << QString(); }

  QStringList boxTexts() const {
    QStringList texts;
    for (const RecordedBox& b : boxes) texts << b.text;
    return texts;
  }
  void clear() {
    boxes.clear();
    beeps = 0;
  }

  QList<RecordedBox> boxes;
  QList<zorv::BoxAnswer> answers;
  std::function<void(const RecordedBox&)> onBox;  // runs while the box is "up"
  int beeps = 0;
  std::function<void()> sessionEnding;
  std::function<bool()> endSessionWhen;
  QStringList sessionHolds;  // a reason for each hold, an empty text for each release
  QStringList openAnswers;
  QList<zorv::OpenDialogSettings> dialogs;
  QDate today{2024, 3, 5};
  QString settingsPath;
  QString programDir;
  zorv::DiscoveryRoots portRoots;  // FormFixture points it at an empty machine
  QStringList dataDirs;            // searched after programDir, as the XDG data folders are
  QTemporaryDir recordsDir;        // the service records go here, never into the real home
  QString recordsFolder = recordsDir.path() + QStringLiteral("/instruments");
};

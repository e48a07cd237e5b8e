#pragma once
// A main window and its progress window on a fake platform, with the settings file and the
// program's folder in a temporary folder of their own.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "tests/support/fake_platform.h"

struct FormFixture {
  // `prepare` runs once the folders exist and before the window is made (e.g. to put files there).
  explicit FormFixture(const QByteArray& settings = QByteArray(), bool show = true,
                       const std::function<void(FormFixture&)>& prepare = nullptr) {
    platform.settingsPath = dir.filePath("config/zorv9000.ini");
    platform.programDir = dir.filePath("bin");
    // No ports detected unless a test builds a fake tree: what the machine has must not matter.
    const std::string machine = dir.filePath("machine").toStdString();
    platform.portRoots = {machine + "/sys", machine + "/dev", "/proc", machine + "/lock", machine + "/udev"};
    QDir().mkpath(platform.programDir);
    if (!settings.isNull()) WriteSettings(settings);
    if (prepare) prepare(*this);
    Create(show);
  }
  QString ProgramFile(const QString& name) const { return platform.programDir + QLatin1Char('/') + name; }
  ~FormFixture() { Destroy(); }

  void Create(bool show) {
    form = std::make_unique<TForm1>(platform);
    form2 = std::make_unique<TForm2>();
    Form2 = form2.get();
    if (show) {
      form->show();
      form->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
  }
  void Destroy() {
    form.reset();
    form2.reset();
    Form2 = nullptr;
  }

  void WriteSettings(const QByteArray& content) {
    QDir().mkpath(QFileInfo(platform.settingsPath).absolutePath());
    QFile f(platform.settingsPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  QByteArray Settings() const {
    QFile f(platform.settingsPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir dir;
  FakePlatform platform;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<TForm2> form2;
};

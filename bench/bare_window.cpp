// The yardstick for the tool's start-up: a bare Qt window of about the tool's size and number of
// controls (20 buttons, 8 line edits, 617 x 463), nothing else.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare"));
  window.setFixedSize(617, 463);
  for (int i = 0; i < 20; ++i)
    (new QPushButton(QStringLiteral("Button %1").arg(i + 1), &window))
        ->setGeometry(16 + (i % 4) * 148, 16 + (i / 4) * 40, 136, 28);
  for (int i = 0; i < 8; ++i)
    (new QLineEdit(QStringLiteral("edit %1").arg(i + 1), &window))
        ->setGeometry(16 + (i % 2) * 296, 236 + (i / 2) * 40, 280, 24);
  window.show();
  return app.exec();
}

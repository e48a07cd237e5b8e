#pragma once
// The main window: every control, the private state and every handler of the service tool.
// The handlers are defined in the folder of their subsystem: link/ (port, search, disconnect),
// protocol/ (read, checksum, write), refdata/ (reference files), app/ (the window itself).
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "app/controls.h"
#include "app/platform.h"
#include "app/range_grid.h"
#include "link/serial_port.h"
#include "protocol/checksum.h"

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(zorv::Platform& platform, QWidget* parent = nullptr);
  ~TForm1() override;

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label8;
  QLabel* Label9;
  QLabel* Label10;
  QLineEdit* datwytw;
  QLineEdit* datserw;
  QLineEdit* datchar;
  QSpinBox* ilzakres;
  QLineEdit* wklb;
  QLineEdit* sno;
  zorv::RangeGrid* zakresy;
  QLineEdit* txt;
  QComboBox* comport;
  QPushButton* BitBtn2;
  QPushButton* BitBtn1;
  QPushButton* swoff;
  QPushButton* Podlacz;
  QPushButton* BitBtn3;
  QPushButton* BitBtn4;
  QPushButton* exitbtn;
  QToolButton* SpeedButton1;
  zorv::Lamp* led;
  zorv::TagTimer* Timer1;
  zorv::OpenDialogSettings OpenDialog1;

  // Window events.
  void FormCreate();
  void FormShow();
  void FormDestroy();
  void datwytwDblClick(QLineEdit* Sender);
  void wklbExit();
  void snoExit();
  // Range grid.
  void ilzakresChange();
  void zakresyDrawCell(QPainter* Canvas, int ACol, int ARow, const QRect& Rect,
                       const zorv::GridDrawState& State);
  void zakresyGetEditMask(int ACol, int ARow, QString& Value);
  void zakresySelectCell(int ACol, int ARow, bool& CanSelect);
  void SpeedButton1Click();
  // Buttons and the search timer.
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn4Click();
  void PodlaczClick();
  void swoffClick();
  void exitbtnClick();
  void Timer1Timer();

  // Read-only views of the private state, for the tests and the benchmarks.
  zorv::PortHandle comHandle() const { return ComHandle; }
  const zorv::CurvesBlock& refData() const { return RefData; }
  std::uint16_t deviceCrc() const { return DeviceCrc; }
  std::int32_t progressCount() const { return ProgressCount; }
  bool paramsRead() const { return ParamsRead; }

  // The count of ranges as the grid sees it: the spin box's text, 1 when it is no number.
  int RangeCount() const;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class ParameterReader;
  friend class ParameterWriter;

  void CreateControls();
  void ConnectHandlers();
  // Runs a handler; a failure no handler caught reaches the application's default error box.
  void Guarded(const std::function<void()>& handler);
  void ShowDefaultError(const QString& text);

  // Serial port access.
  bool OpenPort(std::uint8_t index);
  void ClosePort();
  bool ReadAck();
  // Link supervision.
  bool SendDisconnect();
  void SetDeviceButtons(bool enabled);
  // Device protocol.
  bool ReadParameters();
  static std::uint16_t CalcCrc16(const std::uint8_t* data, std::uint16_t length);
  std::uint16_t ParameterCrc();
  bool SendAcked(zorv::PortHandle port, const std::uint8_t* data, int total, int chunkSize);
  bool WriteParameters(bool WithCurves);
  void ShowError(const QString& text);
  void SetDefaultRanges();

  zorv::Platform& platform_;
  bool shown_ = false;

  zorv::PortHandle ComHandle = zorv::kNoPort;
  zorv::CurvesBlock RefData{};
  zorv::CurvesBlock RefStaging{};
  std::uint16_t DeviceCrc = 0;
  std::int32_t ProgressCount = 0;
  bool ParamsRead = false;
};

extern TForm1* Form1;

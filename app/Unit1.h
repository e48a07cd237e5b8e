#pragma once
// The main window: every control, the private state and every handler of the service tool. It
// keeps no parameter set of its own: its texts become a zorv::ParameterSet when a transaction or
// the checksum needs one, and the session (session/) does the talking. The handlers are defined
// in app/: port_access.cpp, link_supervision.cpp, read_transaction.cpp, write_transaction.cpp,
// parameter_checksum.cpp, reference_load.cpp, range_editor.cpp, service_record.cpp and Unit1.cpp.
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
#include "link/device_names.h"
#include "link/serial_port.h"
#include "protocol/checksum.h"
#include "protocol/parameter_set.h"
#include "records/record_queue.h"
#include "records/service_record.h"
#include "session/session.h"
#include "version.h"

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(zorv::Platform& platform, QWidget* parent = nullptr);
  ~TForm1() override;

  QLabel* Label1;             // "Manufactured:"
  QLabel* Label2;             // "Serviced:"
  QLabel* Label3;             // "Calibration curves:"
  QLabel* Label4;             // "Number of ranges:"
  QLabel* Label5;             // "Ranges"
  QLabel* Label6;             // "Calibration coeff.:"
  QLabel* Label7;             // "Serial no.:"
  QLabel* Label8;             // "Info:"
  QLabel* Label9;             // "port:"
  QLabel* Label10;            // the active reference file, "Brak pliku referencyjnego" until one is loaded
  QLineEdit* datwytw;         // date of manufacture
  QLineEdit* datserw;         // date of the last service
  QLineEdit* datchar;         // date of the calibration curves
  zorv::SpinEdit* ilzakres;   // number of ranges, 1 to 127
  QLineEdit* wklb;            // calibration coefficient
  QLineEdit* sno;             // serial number
  zorv::RangeGrid* zakresy;   // the range table, entries 0 to 127
  QLineEdit* txt;             // info text, up to 53 characters
  QComboBox* comport;         // "COM 1" to "COM 4"
  QPushButton* BitBtn2;       // "Read parameters"
  QPushButton* BitBtn1;       // "Load ref. from file"
  QPushButton* swoff;         // "Disconnect"
  QPushButton* Podlacz;       // "Connect", "Stop" while searching
  QPushButton* BitBtn3;       // "Write parameters"
  QPushButton* BitBtn4;       // "Write with calib."
  QPushButton* exitbtn;       // "Close"
  QToolButton* SpeedButton1;  // the pen beside the table: default ranges back, after asking
  zorv::Lamp* led;            // gray idle, yellow searching, green found
  zorv::TagTimer* Timer1;     // the search tick, four times a second
  zorv::OpenDialogSettings OpenDialog1;  // the reference file's open dialog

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

  // Returns once the service records of the transactions so far are written (or reported as
  // not written); they are made beside the window's work.
  void WaitForRecords();

  // The count of ranges as the grid sees it: the spin box's text, 1 when it is no number.
  int RangeCount() const;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void ConnectHandlers();
  // Runs a handler; a failure no handler caught reaches the application's default error box.
  void Guarded(const std::function<void()>& handler);
  void ShowDefaultError(const QString& text);

  // Range entry n sits in column n mod 16 + 1, row n div 16 + 1 of the grid.
  static int RangeColumn(int n) { return n % 16 + 1; }
  static int RangeRow(int n) { return n / 16 + 1; }
  static int RangeEntry(int ACol, int ARow) { return (ACol - 1) + (ARow - 1) * 16; }
  // The window's texts as the core takes them, and back.
  zorv::ParameterTexts Texts() const;
  void ShowField(zorv::Field field, const zorv::ParameterSet& set);
  // The control that shows a field (none for the checksum).
  QWidget* FieldControl(zorv::Field field) const;
  // The message of a text that does not convert, then the field in error selected and focused.
  void ShowTextFailure(const zorv::TextFailure& failure);
  // After a read or a reference load: a beep when the instrument's checksum agrees, else `mismatch`.
  void CompareDeviceCrc(const QString& mismatch);

  // The settings file's path as the core's file functions take it.
  std::string SettingsFile() const;
  // Serial port access.
  bool OpenPort(std::uint8_t index);
  void ClosePort();
  // Names each entry's device in its tool tip, with what is behind it now.
  void UpdatePortTips();
  // Link supervision.
  bool SendDisconnect();
  void SetDeviceButtons(bool enabled);
  // Device protocol.
  bool ReadParameters();
  static std::uint16_t CalcCrc16(const std::uint8_t* data, std::uint16_t length);
  std::uint16_t ParameterCrc();
  bool WriteParameters(bool WithCurves);
  void ShowError(const QString& text);
  void SetDefaultRanges();
  // Log-off or shutdown: the settings are saved at once and the program ends.
  void EndSession();
  // The service record of a complete read and of a write; one that cannot be written changes
  // nothing the window shows or sends, its reason goes to stderr.
  void KeepReadRecord(const zorv::ParameterSet& set);
  void KeepWriteRecord(const zorv::ParameterSet& sent, bool WithCurves, const zorv::Outcome& outcome);

  zorv::Platform& platform_;
  bool shown_ = false;
  zorv::ComPorts ports_;      // "COM 1" to "COM 4" and the ports behind them
  std::string portDevice_;    // the device the last successful OpenPort opened
  std::string searchDevice_;  // the device the running search has opened, for a replug

  zorv::Session session_;
  zorv::PortHandle ComHandle = zorv::kNoPort;  // session_'s port while a device action holds it
  zorv::CurvesBlock RefData{};
  QString RefFile;  // the reference file RefData came from; empty while none was loaded
  zorv::CurvesBlock RefStaging{};
  std::uint16_t DeviceCrc = 0;
  std::int32_t ProgressCount = 0;
  bool ParamsRead = false;
  // Touched only by the jobs of recordQueue_, which is declared after it so that it runs what it
  // holds before the keeper goes.
  zorv::RecordKeeper records_{"zorv9000", std::string("zorv9000 ") + ZORV_VERSION};
  zorv::RecordQueue recordQueue_;
};

extern TForm1* Form1;

#include "app/Unit1.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <iostream>

#include "app/application.h"
#include "app/core_path.h"
#include "app/pictures.h"
#include "app/ui_font.h"
#include "protocol/date_code.h"
#include "protocol/int_conversion.h"
#include "settings/port_setting.h"
#include "settings/profile_file.h"

TForm1* Form1 = nullptr;

using zorv::BoxButtons;
using zorv::BoxIcon;

namespace {

zorv::DateParts PartsOf(const QDate& date) { return {date.year(), date.month(), date.day()}; }

// The narrowest space between a label and its field in the window's places ("port:").
constexpr int kLabelGap = 3;

template <typename W>
W* Place(W* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QLatin1String(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                  int height) {
  auto* label = Place(new QLabel(caption, parent), name, left, top, width, height);
  label->setFocusPolicy(Qt::NoFocus);
  label->adjustSize();  // labels grow with their text
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, int maxLength, int left, int top,
                    int width, int height) {
  auto* edit = Place(new QLineEdit(text, parent), name, left, top, width, height);
  edit->setMaxLength(maxLength);
  return edit;
}

// A picture drawn for ordinary and for high-density screens; Qt picks the one that fits.
QIcon Picture(QPixmap (*draw)(qreal)) {
  QIcon icon;
  for (const qreal ratio : {1.0, 2.0, 3.0}) icon.addPixmap(draw(ratio));
  return icon;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QIcon& picture,
                        const QString& description, int left, int top, int width, int height) {
  auto* button = Place(new QPushButton(caption, parent), name, left, top, width, height);
  button->setAccessibleDescription(description);
  if (!picture.isNull()) {
    button->setIcon(picture);
    button->setIconSize(picture.availableSizes().value(0, QSize(16, 16)));
  }
  return button;
}

}  // namespace

TForm1::TForm1(zorv::Platform& platform, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      platform_(platform),
      ports_(platform.PortRoots()) {
  Form1 = this;
  CreateControls();
  ConnectHandlers();
  FormCreate();
  // The application's icon has been drawing on a worker thread while the controls were made (see
  // zorv::Application); a window made without that application (the tests) draws its own.
  if (auto* app = dynamic_cast<zorv::Application*>(QCoreApplication::instance())) app->InstallIcon();
  if (QApplication::windowIcon().isNull()) setWindowIcon(zorv::ApplicationIcon());
  platform_.WatchSessionEnd(this, [this] { Guarded([this] { EndSession(); }); });
}

TForm1::~TForm1() {
  // Closing the window takes the focus from the spin box, which then brings its text into
  // bounds: no handler may run on a window half destroyed.
  disconnect(ilzakres, nullptr, this, nullptr);
  platform_.WatchSessionEnd(this, nullptr);
  FormDestroy();
  ClosePort();
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::CreateControls() {
  setWindowTitle(QStringLiteral("ZORV 9000"));
  setFont(zorv::UiFont());
  setFixedSize(562, 402);

  Label1 = MakeLabel(this, "Label1", QStringLiteral("Manufactured:"), 40, 16, 69, 13);
  Label2 = MakeLabel(this, "Label2", QStringLiteral("Serviced:"), 232, 16, 45, 13);
  Label3 = MakeLabel(this, "Label3", QStringLiteral("Calibration curves:"), 368, 16, 87, 13);
  Label4 = MakeLabel(this, "Label4", QStringLiteral("Number of ranges:"), 24, 51, 87, 13);
  Label5 = MakeLabel(this, "Label5", QStringLiteral("Ranges"), 24, 80, 37, 13);
  Label6 = MakeLabel(this, "Label6", QStringLiteral("Calibration coeff.:"), 200, 48, 82, 13);
  Label7 = MakeLabel(this, "Label7", QStringLiteral("Serial no.:"), 416, 48, 47, 13);
  Label8 = MakeLabel(this, "Label8", QStringLiteral("Info:"), 24, 290, 21, 13);
  Label9 = MakeLabel(this, "Label9", QStringLiteral("port:"), 24, 326, 21, 13);
  Label10 = MakeLabel(this, "Label10", QStringLiteral("Brak pliku referencyjnego"), 24, 384, 120, 13);

  const QString designDate = QStringLiteral("2002.07.01");
  datwytw = MakeEdit(this, "datwytw", designDate, 10, 120, 14, 65, 21);
  datserw = MakeEdit(this, "datserw", designDate, 10, 288, 14, 65, 21);
  datchar = MakeEdit(this, "datchar", designDate, 10, 472, 14, 65, 21);

  ilzakres = Place(new zorv::SpinEdit(this), "ilzakres", 120, 46, 65, 22);
  ilzakres->setRange(1, 127);
  ilzakres->setSingleStep(1);
  ilzakres->setValue(127);

  wklb = MakeEdit(this, "wklb", QStringLiteral("0"), 5, 288, 46, 65, 21);
  sno = MakeEdit(this, "sno", QStringLiteral("0"), 5, 472, 46, 49, 21);

  zakresy = Place(new zorv::RangeGrid(17, 9, this), "zakresy", 24, 96, 497, 177);
  zakresy->setFont(zorv::UiFont(true));
  zakresy->setAccessibleName(QStringLiteral("Range table"));
  zakresy->setAccessibleDescription(QStringLiteral(
      "Range entries 0 to 127, row by row; entries up to the number of ranges are active. F2 edits a cell."));
  // 28 x 18 cells with a one-pixel grid line, inside a two-pixel frame.
  for (int c = 0; c < 17; ++c) zakresy->setColumnWidth(c, 29);
  for (int r = 0; r < 9; ++r) zakresy->setRowHeight(r, 19);

  txt = MakeEdit(this, "txt", QString(), static_cast<int>(zorv::kInfoTextBytes), 88, 286, 433, 21);
  txt->setValidator(new zorv::InfoTextValidator(txt));

  comport = Place(new QComboBox(this), "comport", 48, 322, 65, 21);
  comport->setEditable(false);
  comport->setItemDelegate(new zorv::FixedHeightDelegate(13, comport));
  comport->addItems(
      {QStringLiteral("COM 1"), QStringLiteral("COM 2"), QStringLiteral("COM 3"), QStringLiteral("COM 4")});

  BitBtn2 =
      MakeButton(this, "BitBtn2", QStringLiteral("Read parameters"), Picture(zorv::ReadParametersPicture),
                 QStringLiteral("Reads the parameter set from the instrument"), 168, 320, 121, 25);
  BitBtn1 =
      MakeButton(this, "BitBtn1", QStringLiteral("Load ref. from file"), Picture(zorv::LoadReferencePicture),
                 QStringLiteral("Loads the calibration curves from a reference file"), 312, 320, 121, 25);
  swoff = MakeButton(this, "swoff", QStringLiteral("Disconnect"), Picture(zorv::DisconnectPicture),
                     QStringLiteral("Asks the instrument to end the session"), 448, 320, 89, 25);
  Podlacz = MakeButton(this, "Podlacz", QStringLiteral("Connect"), QIcon(),
                       QStringLiteral("Searches for the instrument on the chosen port"), 24, 352, 89, 25);
  BitBtn3 =
      MakeButton(this, "BitBtn3", QStringLiteral("Write parameters"), Picture(zorv::WriteParametersPicture),
                 QStringLiteral("Writes the parameters shown to the instrument"), 168, 352, 121, 25);
  BitBtn4 = MakeButton(
      this, "BitBtn4", QStringLiteral("Write with calib."), Picture(zorv::WriteParametersPicture),
      QStringLiteral("Writes the parameters and the reference file's calibration curves"), 312, 352, 121, 25);
  exitbtn = MakeButton(this, "exitbtn", QStringLiteral("Close"), Picture(zorv::CloseDoorPicture),
                       QStringLiteral("Ends the session with the instrument and closes the tool"), 448, 352,
                       89, 25);
  auto* enterPresses = new zorv::EnterPresses(this);
  for (QPushButton* b : {BitBtn2, BitBtn1, swoff, Podlacz, BitBtn3, BitBtn4, exitbtn}) {
    b->setAutoDefault(false);
    b->installEventFilter(enterPresses);
  }
  BitBtn2->setEnabled(false);
  BitBtn3->setEnabled(false);
  BitBtn4->setEnabled(false);
  swoff->setEnabled(false);

  SpeedButton1 = Place(new QToolButton(this), "SpeedButton1", 528, 96, 25, 25);
  SpeedButton1->setFocusPolicy(Qt::NoFocus);
  SpeedButton1->setIcon(Picture(zorv::ResetRangesPicture));
  SpeedButton1->setAccessibleName(QStringLiteral("Reset ranges"));
  SpeedButton1->setAccessibleDescription(QStringLiteral("Puts the default range table back, after asking"));
  // It takes no focus, so the keyboard reaches it by its shortcut.
  SpeedButton1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  SpeedButton1->setToolTip(QStringLiteral("Reset ranges (Ctrl+R)"));
  SpeedButton1->setAutoRaise(true);

  led = Place(new zorv::Lamp(this), "led", 128, 356, 17, 17);
  led->setAccessibleName(QStringLiteral("Link lamp"));
  led->describe(zorv::clGray, QStringLiteral("No link"));
  led->describe(zorv::clYellow, QStringLiteral("Searching for the instrument"));
  led->describe(zorv::clGreen, QStringLiteral("The instrument answered"));
  led->setBrushColor(zorv::clGray);

  Timer1 = new zorv::TagTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(250);

  OpenDialog1.title = QStringLiteral("Wczytaj plik referencyjny");
  OpenDialog1.filter = QStringLiteral("pliki referencyjne zorv (*.bin)");
  // Lower case, so that a name typed without extension finds its file on case-sensitive systems.
  OpenDialog1.defaultSuffix = QStringLiteral("bin");
  OpenDialog1.fileName = QStringLiteral("zorv5000.bin");

  // Screen readers name each field after its label.
  Label1->setBuddy(datwytw);
  Label2->setBuddy(datserw);
  Label3->setBuddy(datchar);
  Label4->setBuddy(ilzakres);
  Label6->setBuddy(wklb);
  Label7->setBuddy(sno);
  Label8->setBuddy(txt);
  Label9->setBuddy(comport);
  // With a font wider than the one the places were made for, a label would reach into its
  // field, which hides the caption's end: such a label ends just before its field instead.
  for (QLabel* label : {Label1, Label2, Label3, Label4, Label6, Label7, Label8, Label9}) {
    const int end = label->buddy()->x() - kLabelGap;
    if (label->x() + label->width() > end) label->move(end - label->width(), label->y());
  }

  const QList<QWidget*> tabOrder = {datwytw, datserw, datchar, ilzakres, wklb,    sno,     zakresy, txt,
                                    comport, BitBtn2, BitBtn1, swoff,    Podlacz, BitBtn3, BitBtn4, exitbtn};
  for (int i = 0; i + 1 < tabOrder.size(); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);
  datwytw->setFocus();
}

void TForm1::ConnectHandlers() {
  for (QLineEdit* date : {datwytw, datserw, datchar}) date->installEventFilter(this);
  wklb->installEventFilter(this);
  sno->installEventFilter(this);
  comport->installEventFilter(this);
  connect(comport, &QComboBox::currentIndexChanged, this,
          [this](int index) { comport->setToolTip(comport->itemData(index, Qt::ToolTipRole).toString()); });

  connect(ilzakres, &zorv::SpinEdit::Changed, this, [this] { Guarded([this] { ilzakresChange(); }); });
  zakresy->OnDrawCell = [this](QPainter* p, int c, int r, const QRect& rect, const zorv::GridDrawState& s) {
    zakresyDrawCell(p, c, r, rect, s);
  };
  zakresy->OnGetEditMask = [this](int c, int r, QString& mask) { zakresyGetEditMask(c, r, mask); };
  zakresy->OnSelectCell = [this](int c, int r, bool& can) { zakresySelectCell(c, r, can); };
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { Guarded([this] { SpeedButton1Click(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn1Click(); }); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn2Click(); }); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn3Click(); }); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn4Click(); }); });
  connect(Podlacz, &QPushButton::clicked, this, [this] { Guarded([this] { PodlaczClick(); }); });
  connect(swoff, &QPushButton::clicked, this, [this] { Guarded([this] { swoffClick(); }); });
  connect(exitbtn, &QPushButton::clicked, this, [this] { Guarded([this] { exitbtnClick(); }); });
  connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });
}

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const zorv::EConvertError& error) {
    ShowDefaultError(QString::fromStdString(error.message()));
  } catch (const std::exception& error) {
    ShowDefaultError(QString::fromLocal8Bit(error.what()));
  }
}

void TForm1::ShowDefaultError(const QString& text) {
  platform_.MessageBox(this, text, QStringLiteral("ZORV 9000"), BoxIcon::Error, BoxButtons::Ok);
}

void TForm1::ShowError(const QString& text) {
  platform_.MessageBox(this, text, QStringLiteral("Error"), BoxIcon::Error, BoxButtons::Ok);
}

void TForm1::FormCreate() {
  // Dates are read and printed as yyyy.mm.dd with literal points throughout (protocol/date_code),
  // whatever the user's locale says, so no process-wide convention needs changing here.
  for (int r = 1; r <= 8; ++r) zakresy->SetCells(0, r, QString::number(r - 1));
  for (int c = 1; c <= 16; ++c) zakresy->SetCells(c, 0, QString::number(c - 1, 16).toUpper());
  SetDefaultRanges();
  zakresy->SetCol(2);
  zakresy->SetRow(1);

  datwytw->setText(QString::fromStdString(zorv::FormatDate(PartsOf(platform_.Today()))));
  datserw->setText(datwytw->text());
  datchar->setText(datwytw->text());

  comport->setCurrentIndex(zorv::RememberedComEntry(SettingsFile()));
  UpdatePortTips();
}

void TForm1::FormDestroy() {
  const int index = comport->currentIndex();
  // A failed write shows no box: the next start uses what the file held before.
  std::string error;
  if (!zorv::WriteProfileString(SettingsFile(), zorv::kPortSection, zorv::kPortKey, std::to_string(index),
                                &error))
    std::cerr << "zorv9000: " << error << std::endl;
}

void TForm1::EndSession() {
  // The system may end the process as soon as this returns, so the port setting is saved now;
  // saving it again when the window goes changes nothing. No port is open here: a device action
  // holds one only while it runs, and of them only a write lets the system's messages in, between
  // chunks; it stops there and closes its port itself. No disconnect request is sent.
  Timer1->SetEnabled(false);
  FormDestroy();
  // Ends every event loop, a box's too, as a termination signal does.
  QCoreApplication::exit(0);
}

void TForm1::datwytwDblClick(QLineEdit* Sender) {
  Sender->setText(QString::fromStdString(zorv::FormatDate(PartsOf(platform_.Today()))));
}

namespace {
bool IsWordValue(const QString& text) {
  std::int32_t v = 0;
  return zorv::TryStrToInt(text.toStdString(), &v) && v >= 0 && v <= 65535;
}
}  // namespace

void TForm1::wklbExit() {
  if (!IsWordValue(wklb->text())) wklb->setFocus();
}

void TForm1::snoExit() {
  if (!IsWordValue(sno->text())) sno->setFocus();
}

int TForm1::RangeCount() const {
  std::int32_t count = 0;
  return zorv::TryStrToInt(ilzakres->cleanText().toStdString(), &count) ? count : ilzakres->minimum();
}

zorv::ParameterTexts TForm1::Texts() const {
  zorv::ParameterTexts t;
  t.dates = {datwytw->text().toStdString(), datserw->text().toStdString(), datchar->text().toStdString()};
  t.rangeCount = RangeCount();
  for (int n = 0; n < int(zorv::kRangeEntries); ++n)
    t.ranges[n] = zakresy->Cells(RangeColumn(n), RangeRow(n)).toStdString();
  t.coefficient = wklb->text().toStdString();
  t.serialNo = sno->text().toStdString();
  t.infoText = txt->text().toStdString();
  return t;
}

void TForm1::ShowField(zorv::Field field, const zorv::ParameterSet& set) {
  using zorv::Field;
  auto date = [&](int i) {
    return QString::fromStdString(zorv::DateTextFromCode(set.dateCodes[i], PartsOf(platform_.Today())));
  };
  switch (field) {
    case Field::ManufactureDate:
      datwytw->setText(date(0));
      return;
    case Field::ServiceDate:
      datserw->setText(date(1));
      return;
    case Field::CurvesDate:
      datchar->setText(date(2));
      return;
    case Field::RangeCount:
      ilzakres->setValue(set.rangeCountByte - 1);  // the spin box's own limits apply
      return;
    case Field::RangeTable:
      // One repaint of the grid for all 128 cells, not one per cell.
      zakresy->setUpdatesEnabled(false);
      for (int n = 0; n < int(zorv::kRangeEntries); ++n)
        zakresy->SetCells(RangeColumn(n), RangeRow(n), QString::number(set.ranges[n]));
      zakresy->setUpdatesEnabled(true);
      return;
    case Field::Coefficient:
      wklb->setText(QString::number(set.coefficient));
      return;
    case Field::SerialNo:
      sno->setText(QString::number(set.serialNo));
      return;
    case Field::InfoText:
      txt->setText(QString::fromStdString(zorv::InfoTextFromBytes(set.infoText.data(), set.infoText.size())));
      return;
    case Field::Checksum:
      DeviceCrc = set.crc;
      return;
  }
}

QWidget* TForm1::FieldControl(zorv::Field field) const {
  using zorv::Field;
  switch (field) {
    case Field::ManufactureDate:
      return datwytw;
    case Field::ServiceDate:
      return datserw;
    case Field::CurvesDate:
      return datchar;
    case Field::RangeCount:
      return ilzakres;
    case Field::RangeTable:
      return zakresy;
    case Field::Coefficient:
      return wklb;
    case Field::SerialNo:
      return sno;
    case Field::InfoText:
      return txt;
    case Field::Checksum:
      break;  // shown nowhere
  }
  return nullptr;
}

void TForm1::ShowTextFailure(const zorv::TextFailure& failure) {
  ShowError(QString::fromStdString(failure.message));
  if (failure.field == zorv::Field::RangeTable) {
    const int n = static_cast<int>(failure.rangeEntry);
    zakresy->SetRow(RangeRow(n));
    zakresy->SetCol(RangeColumn(n));
  }
  if (QWidget* control = FieldControl(failure.field)) control->setFocus();
}

void TForm1::showEvent(QShowEvent* event) {
  if (!shown_) {
    shown_ = true;
    // The start-up load comes first, so its error box is up before the window is on the screen.
    Guarded([this] { FormShow(); });
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - frameGeometry().center() + pos());
  }
  QWidget::showEvent(event);
}

std::string TForm1::SettingsFile() const { return zorv::CorePath(platform_.SettingsPath()); }

void TForm1::UpdatePortTips() {
  const std::vector<zorv::ComEntry> entries = ports_.Entries(SettingsFile());
  for (int i = 0; i < comport->count() && i < static_cast<int>(entries.size()); ++i)
    comport->setItemData(i,
                         QString::fromStdString(zorv::ComEntryText(i, entries[static_cast<std::size_t>(i)])),
                         Qt::ToolTipRole);
  comport->setToolTip(comport->itemData(comport->currentIndex(), Qt::ToolTipRole).toString());
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // Adapters come and go while the window is open: the tips are made afresh when the pointer
  // comes to the list.
  if (watched == comport && event->type() == QEvent::Enter) UpdatePortTips();
  if (event->type() == QEvent::MouseButtonDblClick) {
    for (QLineEdit* date : {datwytw, datserw, datchar})
      if (watched == date) Guarded([this, date] { datwytwDblClick(date); });
  } else if (event->type() == QEvent::FocusOut) {
    // Only a move of the focus within the window is an exit, not a box or another window coming up.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      // The focus is taken back once Qt has finished moving it.
      if (watched == wklb)
        QMetaObject::invokeMethod(
            this, [this] { Guarded([this] { wklbExit(); }); }, Qt::QueuedConnection);
      if (watched == sno)
        QMetaObject::invokeMethod(
            this, [this] { Guarded([this] { snoExit(); }); }, Qt::QueuedConnection);
    }
  }
  return QWidget::eventFilter(watched, event);
}

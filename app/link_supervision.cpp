// Finding the instrument (the presence probe every 250 ms), the link lamp, and the disconnect
// request. Found only means that the instrument answered a probe; the port is closed at once.
#include "app/Unit1.h"

using zorv::clGray;
using zorv::clGreen;
using zorv::clYellow;

void TForm1::SetDeviceButtons(bool enabled) {
  BitBtn2->setEnabled(enabled);
  BitBtn3->setEnabled(enabled);
  BitBtn4->setEnabled(enabled);
  swoff->setEnabled(enabled);
}

void TForm1::PodlaczClick() {
  Timer1->Tag = 1;
  if (Timer1->Enabled()) {
    Timer1->SetEnabled(false);
    led->setBrushColor(clGray);
    Podlacz->setText(QStringLiteral("Connect"));
  } else {
    Podlacz->setText(QStringLiteral("Stop"));
    searchDevice_.clear();
    led->setBrushColor(clYellow);
    Timer1->SetEnabled(true);
    SetDeviceButtons(false);
  }
  Timer1->Tag = 0;
}

void TForm1::Timer1Timer() {
  if (Timer1->Tag != 0) return;
  Timer1->Tag = 1;
  const int index = comport->currentIndex();
  // The adapter this search has already talked to was pulled out: wait for it to come back
  // rather than end the search.
  if (!searchDevice_.empty() && !zorv::DevicePresent(searchDevice_) &&
      ports_.Entry(index, SettingsFile()).device == searchDevice_) {
    Timer1->Tag = 0;
    return;
  }
  if (!OpenPort(static_cast<std::uint8_t>(index))) {
    // The guard stays raised; the next Connect lowers it, and only Connect restarts the timer.
    led->setBrushColor(clGray);
    Podlacz->setText(QStringLiteral("Connect"));
    SetDeviceButtons(true);
    return;
  }
  searchDevice_ = portDevice_;
  // Only the first byte of the answer counts; anything after it is flushed by the next open.
  if (session_.Probe().ok()) {
    Timer1->SetEnabled(false);
    led->setBrushColor(clGreen);
    Podlacz->setText(QStringLiteral("Connect"));
    BitBtn1->setEnabled(true);
    SetDeviceButtons(true);
    ClosePort();
    BitBtn2Click();
  }
  ClosePort();
  Timer1->Tag = 0;
}

bool TForm1::SendDisconnect() {
  if (!OpenPort(static_cast<std::uint8_t>(comport->currentIndex()))) {
    ClosePort();
    return false;
  }
  if (!session_.Disconnect().ok()) {
    // Released before the box, so that the port is free while the box is up.
    ClosePort();
    ShowError(QStringLiteral("Device is not responding  (code 2(hex))"));
    return false;
  }
  led->setBrushColor(clGray);
  ClosePort();
  return true;
}

void TForm1::swoffClick() {
  if (SendDisconnect())
    platform_.MessageBox(this, QStringLiteral("Disconect request send to device"),
                         QStringLiteral("Information"), zorv::BoxIcon::Information, zorv::BoxButtons::Ok);
}

void TForm1::exitbtnClick() {
  // The request goes out unanswered: the window closes at once.
  if (OpenPort(static_cast<std::uint8_t>(comport->currentIndex()))) session_.Disconnect(false);
  ClosePort();
  close();
}

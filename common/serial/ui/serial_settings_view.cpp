/*
 * Builds the modal serial settings dialog on top of the frmPTSerialConfig presenter. The
 * constructor loads the presenter first. It then fills one combo box per choice list, plus the
 * autobaud check box, from the presenter's state, and wires each widget so every change is written
 * straight back into the presenter. OK asks the presenter to take the choices and closes the
 * dialog only when it agrees; Cancel rejects at once. ShowSerialSettings builds the view on the
 * stack and runs its modal loop, so the presenter and the widgets exist only for that one call.
 */
#include "common/serial/ui/serial_settings_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/windows/text.h"

namespace common {

using platform::windows::ToQString;

SerialSettingsView::SerialSettingsView(SerialLineSettings& settings, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      presenter_(settings) {
  // Load must run before any widget is built, since AddList and the check box read the presenter's
  // lists, indexes and flag for their start state.
  presenter_.Load();
  setWindowTitle(ToQString(frmPTSerialConfig::kCaption));
  setModal(true);

  auto* form = new QFormLayout;
  AddList(*form, "cboPort", frmPTSerialConfig::kPortLabel, presenter_.cboPort);
  AddList(*form, "cboBaudRate", frmPTSerialConfig::kBaudRateLabel, presenter_.cboBaudRate);
  AddList(*form, "cboParity", frmPTSerialConfig::kParityLabel, presenter_.cboParity);
  AddList(*form, "cboDatabits", frmPTSerialConfig::kDatabitsLabel, presenter_.cboDatabits);
  AddList(*form, "cboStopbit", frmPTSerialConfig::kStopbitLabel, presenter_.cboStopbit);
  AddList(*form, "cboFlowControl", frmPTSerialConfig::kFlowControlLabel, presenter_.cboFlowControl);

  chkAutobaud_ = new QCheckBox(ToQString(frmPTSerialConfig::kAutobaudCaption));
  chkAutobaud_->setObjectName("chkAutobaud");
  // The start state is set before the toggled connection is made, so it is not echoed back into
  // the presenter.
  chkAutobaud_->setChecked(presenter_.chkAutobaud);
  connect(chkAutobaud_, &QCheckBox::toggled, this,
          [this](bool checked) { presenter_.chkAutobaud = checked; });
  form->addRow(QString(), chkAutobaud_);

  auto* ok = new QPushButton(ToQString(frmPTSerialConfig::kOkCaption));
  ok->setObjectName("cmdOK");
  ok->setDefault(true);
  // OK goes through OkClicked rather than straight to accept, so a refusal from the presenter
  // keeps the dialog open.
  connect(ok, &QPushButton::clicked, this, [this] { OkClicked(); });
  auto* cancel = new QPushButton(ToQString(frmPTSerialConfig::kCancelCaption));
  cancel->setObjectName("cmdCancel");
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  // SetFixedSize holds the dialog at its layout's size hint, in line with the fixed-size window
  // hint given above.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void SerialSettingsView::AddList(QFormLayout& form, const char* name, std::string_view label,
                                 ChoiceList& list) {
  auto* box = new QComboBox;
  box->setObjectName(name);
  for (const auto& item : list.Items()) box->addItem(ToQString(item));
  // The index is set before the connection, so filling the box writes nothing back. The lambda
  // keeps a reference to the list; each caller passes a member of presenter_, which lives as long
  // as the box.
  box->setCurrentIndex(list.ListIndex());
  connect(box, &QComboBox::currentIndexChanged, this,
          [&list](int index) { list.SetListIndex(index); });
  form.addRow(ToQString(label), box);
}

void SerialSettingsView::OkClicked() {
  // The dialog closes as accepted only when the presenter's OkClicked returns true; otherwise it
  // stays open with the user's choices.
  if (presenter_.OkClicked()) accept();
}

int ShowSerialSettings(SerialLineSettings& settings, QWidget* owner) {
  SerialSettingsView view(settings, owner);
  // exec returns QDialog::Accepted or Rejected from the modal loop. The view, and with it the
  // presenter, is destroyed on return.
  return view.exec();
}

}  // namespace common

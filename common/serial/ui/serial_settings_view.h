// The Qt view of the "Serial Settings" dialog. It shows what the
// frmPTSerialConfig presenter holds and passes the user's choices back; all
// logic is in the presenter.
#pragma once

#include <QDialog>

#include "common/serial/serial_settings_dialog.h"

class QCheckBox;
class QComboBox;
class QFormLayout;

namespace common {

class SerialSettingsView final : public QDialog {
 public:
  // Loads the presenter for `settings` (which must outlive the view).
  explicit SerialSettingsView(SerialLineSettings& settings, QWidget* owner = nullptr);

  frmPTSerialConfig& presenter() { return presenter_; }

 private:
  void AddList(QFormLayout& form, const char* name, std::string_view label, ChoiceList& list);
  void OkClicked();

  frmPTSerialConfig presenter_;
  QCheckBox* chkAutobaud_ = nullptr;
};

// Shows the dialog modally over `owner` for one serial line. Returns
// QDialog::Accepted after OK (the line holds the choices), Rejected after
// Cancel (the line is as it was).
int ShowSerialSettings(SerialLineSettings& settings, QWidget* owner);

}  // namespace common

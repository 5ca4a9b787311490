/*
 * Builds the Printer Settings form in code, fills its lists when it loads and, on OK, writes the
 * edited values back into the caller's PrinterPortSettings. The constructor adds every control and
 * keeps pointers to the six drop-down lists and the text box; Form_Load, ShowStoredValues and
 * cmdOK_Click work only through those pointers. Form_Load fills each list and selects its default,
 * then ShowStoredValues lays the stored values over them; a text a list does not hold throws and
 * skips everything after it. OK builds a whole new record from the controls; Cancel only unloads.
 */
#include "configurator/printer_port_dialog.h"

#include <stdexcept>

#include "common/mervasco_string.h"
#include "common/serial/comm_parms.h"
#include "configurator/control_list.h"

namespace mervascoconfig {

using common::CommParms;
using platform::forms::Control;
using platform::forms::ControlKind;

namespace {

// Each default must be an item that the matching CommParms fill puts into its list, or Form_Load
// stops at that list and every later list stays unselected.
constexpr std::string_view kDefaultPort = "COM1";
constexpr std::string_view kDefaultBaudRate = "9600";
constexpr std::string_view kDefaultParity = "NONE";
constexpr std::string_view kDefaultDatabits = "8";
constexpr std::string_view kDefaultStopbit = "1";
constexpr std::string_view kDefaultFlowControl = "Hardware";

// Shows `text` in `list`; a text the list does not hold ends the showing.
void Show(Control& list, const std::string& text) {
  // The exception names the list; Form_Load catches it, so a missing item cuts the loading short
  // instead of failing it.
  if (!list.SelectText(text)) throw std::invalid_argument("not in " + list.Name());
}

}  // namespace

frmPTSerialConfig::frmPTSerialConfig(PrinterPortSettings& settings)
    : Form(std::string(kFormName)), settings_(settings) {
  SetCaption(kCaption);
  // Positions and sizes are in twips, the unit of Row::top.
  SetSize(4440, 4665);
  Control& frame = Add("Frame1", ControlKind::kFrame);
  frame.Move(120, 0, 4215, 4095);
  // One row per serial setting: its label and its list share a top, and `list` points at the
  // member pointer so the second loop can store the created list there.
  struct Row {
    const char* label_name;
    std::string_view label;
    const char* list_name;
    Control** list;
    platform::forms::Twips top;
  };
  const Row rows[] = {
      {"lblPort", kPortLabel, "cboPort", &cboPort_, 360},
      {"lblBaudRate", kBaudRateLabel, "cboBaudRate", &cboBaudRate_, 720},
      {"lblParity", kParityLabel, "cboParity", &cboParity_, 1080},
      {"lblDatabits", kDatabitsLabel, "cboDatabits", &cboDatabits_, 1440},
      {"lblStopbit", kStopbitLabel, "cboStopbit", &cboStopbit_, 1800},
      {"lblFlowControl", kFlowControlLabel, "cboFlowControl", &cboFlowControl_, 2160},
  };
  // Labels first: only the lists, the box and the buttons take the focus,
  // in the order they are added.
  for (const Row& row : rows) {
    // Labels sit 45 below their list's top to line up with the text, e.g. the port list at 360 and
    // its label at 405; rows are 360 apart.
    Control& label = Add(row.label_name, ControlKind::kLabel, &frame);
    label.SetText(row.label);
    label.Move(120, row.top + 45, 1935, 255);
  }
  // The paper-cut label and box sit under the last row (flow control at 2160), at 2760 and 3000.
  Control& cut_label = Add("lblPaperCut", ControlKind::kLabel, &frame);
  cut_label.SetText(kPaperCutLabel);
  cut_label.Move(120, 2760, 3615, 255);
  for (const Row& row : rows) {
    *row.list = &Add(row.list_name, ControlKind::kDropDownList, &frame);
    (*row.list)->Move(2160, row.top, 1575, 315);
  }
  // Added after the lists so the box follows them in the tab order and comes before OK and Cancel.
  txtPaperCut_ = &Add("txtPaperCut", ControlKind::kTextBox, &frame);
  txtPaperCut_->Move(120, 3000, 3615, 315);
  // OK and Cancel are added with no parent, on the form below the frame, whose bottom is at 4095.
  Control& ok = Add("cmdOK", ControlKind::kButton);
  ok.SetText(kOkCaption);
  ok.Move(1560, 4200, 1335, 375);
  ok.OnClick([this] { cmdOK_Click(); });
  Control& cancel = Add("cmdCancel", ControlKind::kButton);
  cancel.SetText(kCancelCaption);
  cancel.Move(3000, 4200, 1335, 375);
  // Cancel only unloads, so settings_ keeps what it held; the close box takes the same path.
  cancel.OnClick([this] { Unload(); });
}

// Every list is filled and given its default before any stored value is shown, so a stored value
// that fails its test leaves a selected default rather than an empty list.
void frmPTSerialConfig::Form_Load() {
  try {
    ControlList ports(*cboPort_);
    CommParms::FillBoxWithPorts(ports);
    Show(*cboPort_, std::string(kDefaultPort));
    ControlList baud_rates(*cboBaudRate_);
    CommParms::FillBoxWithBaudRates(baud_rates);
    Show(*cboBaudRate_, std::string(kDefaultBaudRate));
    ControlList parities(*cboParity_);
    CommParms::FillBoxWithParity(parities);
    Show(*cboParity_, std::string(kDefaultParity));
    ControlList databits(*cboDatabits_);
    CommParms::FillBoxWithDatabits(databits);
    Show(*cboDatabits_, std::string(kDefaultDatabits));
    ControlList stopbits(*cboStopbit_);
    CommParms::FillBoxWithStopBits(stopbits);
    Show(*cboStopbit_, std::string(kDefaultStopbit));
    ControlList flow_controls(*cboFlowControl_);
    CommParms::FillBoxWithFlowControlTypes(flow_controls);
    Show(*cboFlowControl_, std::string(kDefaultFlowControl));
    // Runs last so the stored values override the defaults just selected.
    ShowStoredValues();
  } catch (const std::exception&) {
    // The dialog opens with what was shown so far.
  }
}

// Each stored value goes through its CommParms test or conversion first; a failed test or an empty
// text skips that list and keeps its default. For example "odd" is shown as "ODD", while a baud
// rate of 0 keeps 9600. A value that passes but is not listed throws out of here, and the
// paper-cut box is then never set.
void frmPTSerialConfig::ShowStoredValues() {
  const PrinterPortSettings& stored = settings_;
  const std::string port = CommParms::GetCommPortStr(stored.strPort);
  if (!port.empty()) Show(*cboPort_, port);
  if (CommParms::IsValidBaudRate(stored.lBaudRate))
    Show(*cboBaudRate_, std::to_string(stored.lBaudRate));
  const std::string parity = CommParms::GetParityStr(stored.strParity);
  if (!parity.empty()) Show(*cboParity_, parity);
  if (CommParms::IsValidDataBits(stored.iDatabits))
    Show(*cboDatabits_, std::to_string(stored.iDatabits));
  if (CommParms::IsValidStopbit(stored.dStopbit))
    Show(*cboStopbit_, CommParms::StopBitText(stored.dStopbit));
  if (CommParms::IsValidFlowControlID(stored.iFlowControl))
    Show(*cboFlowControl_, CommParms::GetFlowControlStr(stored.iFlowControl));
  // An empty sequence shows kDefaultCutPaper; any other text is shown as stored, without checking
  // that it is hexadecimal.
  txtPaperCut_->SetText(stored.strCutPaper.empty() ? kDefaultCutPaper
                                                   : std::string_view(stored.strCutPaper));
}

// Builds a fresh record from the controls' texts, so no old field survives. The lenient
// conversions give 0 for a text that is not a number, and flow control is mapped back to its ID,
// e.g. "Hardware" gives 2.
void frmPTSerialConfig::cmdOK_Click() {
  using namespace common::MervascoString;
  PrinterPortSettings edited;
  edited.strPort = cboPort_->Text();
  edited.lBaudRate = SafeCLng(cboBaudRate_->Text());
  edited.strParity = cboParity_->Text();
  edited.iDatabits = SafeCInt(cboDatabits_->Text());
  edited.dStopbit = SafeCDbl(cboStopbit_->Text());
  edited.iFlowControl = CommParms::GetFlowControlID(cboFlowControl_->Text());
  edited.strCutPaper = txtPaperCut_->Text();
  // All fields are read before the shared settings are replaced in one assignment, and before
  // Unload.
  settings_ = edited;
  Unload();
}

}  // namespace mervascoconfig

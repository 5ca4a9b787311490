/*
 * Builds the TMS Call dialog's controls in the constructor and answers their events. Loading fills
 * the list from kTmsTypes, picks the first entry and shows its description. A list click shows the
 * description of the picked entry. Run stores the list position in the caller's value and unloads;
 * Cancel stores kNoTmsCall and unloads.
 */
#include "configurator/tms_call_dialog.h"

namespace mervascoconfig {

using platform::forms::ControlKind;

frmTms::frmTms(int32_t& lSelectedTmsType)
    : Form(std::string(kFormName)), selected_(lSelectedTmsType) {
  SetCaption(kCaption);
  SetSize(5895, 2730);
  auto& frame = Add("fraTmsType", ControlKind::kFrame);
  frame.SetText(kFrameCaption);
  frame.Move(120, 120, 5655, 2055);
  auto& run = Add("cmdTms", ControlKind::kButton);
  run.SetText(kRunCaption);
  run.Move(120, 2280, 1815, 375);
  run.OnClick([this] { cmdTms_Click(); });
  auto& cancel = Add("cmdCancel", ControlKind::kButton);
  cancel.SetText(kCancelCaption);
  cancel.Move(3960, 2280, 1815, 375);
  cancel.OnClick([this] { cmdCancel_Click(); });
  cboTmsType_ = &Add("cboTmsType", ControlKind::kDropDownList, &frame);
  cboTmsType_->Move(120, 480, 5415, 315);
  cboTmsType_->OnClick([this] { cboTmsType_Click(); });
  lblDesc_ = &Add("lblDesc", ControlKind::kLabel, &frame);
  lblDesc_->Move(120, 960, 5415, 975);
}

void frmTms::Form_Load() {
  // Reset on every load, so closing without Run leaves -1 even after an earlier run chose a type.
  selected_ = kNoTmsCall;
  cboTmsType_->Clear();
  for (const TmsType& type : kTmsTypes) cboTmsType_->AddItem(type.entry);
  cboTmsType_->SetListIndex(0);
  // Called directly, so the first entry's description is on show as soon as the dialog loads.
  cboTmsType_Click();
}

void frmTms::cboTmsType_Click() {
  lblDesc_->SetText("");
  const int index = cboTmsType_->ListIndex();
  // The bounds check covers an index of -1 (nothing picked), which leaves the label empty.
  if (index >= 0 && index < static_cast<int>(kTmsTypes.size()))
    lblDesc_->SetText(kTmsTypes[static_cast<size_t>(index)].description);
}

void frmTms::cmdTms_Click() {
  selected_ = cboTmsType_->ListIndex();
  Unload();
}

void frmTms::cmdCancel_Click() {
  selected_ = kNoTmsCall;
  Unload();
}

}  // namespace mervascoconfig

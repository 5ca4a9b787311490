// frmTms, the "TMS Call" dialog: the engineer picks the kind of TMS call for
// the PIN entry device and runs it, or cancels. The dialog starts nothing;
// it leaves the chosen kind in the selected TMS type that it shares with
// its caller: -1 no call (cancelled or closed), else the position of the
// chosen entry (0 standard call, 1 full download, 2 upload of the log
// files), which the caller passes to the TMS call script as its argument.
//
// Each show loads afresh: the value is -1 and the first entry is chosen.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/forms/form.h"

namespace mervascoconfig {

class frmTms final : public platform::forms::Form {
 public:
  static constexpr std::string_view kFormName = "frmTms";
  static constexpr std::string_view kCaption = "TMS Call";
  static constexpr std::string_view kFrameCaption = "Select TMS Type";
  static constexpr std::string_view kRunCaption = "&Run TMS Call";
  static constexpr std::string_view kCancelCaption = "&Cancel";

  // The list's entries in the order of their value, and what each does.
  struct TmsType {
    std::string_view entry;
    std::string_view description;
  };
  static constexpr std::array<TmsType, 3> kTmsTypes = {{
      {"Standard TMS call",
       "If ped already has an application on board, a check will be made with Halcyra server to "
       "check if there are any updates for the ped. If ped has no application on board then a "
       "full application download to the ped will be performed."},
      {"Force full download to ped",
       "If there is an application on board the ped and if the application is at a minimum "
       "version then this option will force a full application download to the ped."},
      {"Upload log files from ped",
       "If there is an application on board the ped and if the application is at a minimum "
       "version then this option will force the ped to upload it's log files to Halcyra "
       "server."},
  }};

  // The value meaning that no call is to run.
  static constexpr int32_t kNoTmsCall = -1;

  // `lSelectedTmsType` (the caller's) must outlive the dialog.
  explicit frmTms(int32_t& lSelectedTmsType);

 protected:
  void Form_Load() override;
  // A show that could not be seen runs no call.
  void SetNegativeAnswer() override { selected_ = kNoTmsCall; }

 private:
  void cboTmsType_Click();
  void cmdTms_Click();
  void cmdCancel_Click();

  int32_t& selected_;
  platform::forms::Control* cboTmsType_;
  platform::forms::Control* lblDesc_;
};

}  // namespace mervascoconfig

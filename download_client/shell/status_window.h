// frmTravokeStatus, the download client's "Download Status" window: runs one
// download session for the profile in the shell's state (oConfig,
// lProfileId) and shows its progress. 300 ms after it opens it makes a new
// engine and runs the session inside that tick; the engine's waits let the
// 100 ms update timer show the state, the file in transfer and its share
// received, and add each downloaded file as a row of the main window's list
// view. "Cancel Communications" asks the engine to stop; the window cannot
// be closed while the session runs. The outcome is a message box, then the
// window closes itself.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "download_client/shell/travoke_clnt.h"
#include "platform/forms/form.h"
#include "platform/windows/prompt_service.h"

namespace travoke {

// The date of a file row in the system's short form, from local time.
using ShortDate = std::function<std::string(const std::tm& local)>;
// The locale's own short date (strftime "%x").
std::string LocaleShortDate(const std::tm& local);

class frmTravokeStatus final : public platform::forms::Form {
 public:
  static constexpr std::string_view kFormName = "frmTravokeStatus";
  static constexpr std::string_view kCaption = "Download Status";
  static constexpr std::string_view kFailed = "Communications with Travoke Server failed.";
  static constexpr std::string_view kSucceeded =
      "Communications with Travoke Server completed successfully";
  static constexpr std::string_view kScriptStep = "PROCESSING DOWNLOADED SCRIPT FILE...PLEASE WAIT";
  static constexpr platform::Millis kStartDelay{300};
  static constexpr platform::Millis kUpdateInterval{100};

  // The text of the engine's state `lCurrentState`.
  static std::string StateText(int32_t lCurrentState);

  // `state`, `prompts` and `files` (the main window's list view) must
  // outlive the window; `config_folder` holds TravokeClient.ini.
  frmTravokeStatus(TravokeClnt::ProcessObjects& state, std::string config_folder,
                   platform::windows::PromptService& prompts, platform::forms::Control& files,
                   ShortDate short_date = LocaleShortDate);

  bool Busy() const { return busy_; }

 protected:
  void Form_Load() override;
  void Form_Unload(bool& Cancel) override { Cancel = busy_; }

 private:
  void tmrStart_Timer();
  void tmrUpdate_Timer();
  void RunSession();
  platform::forms::Control& Element(int index) const { return (*this)("txtTravoke", index); }

  TravokeClnt::ProcessObjects& state_;
  std::string config_folder_;
  platform::windows::PromptService& prompts_;
  platform::forms::Control& files_;
  ShortDate short_date_;
  bool busy_ = false;
  int32_t rows_ = 0;
};

}  // namespace travoke

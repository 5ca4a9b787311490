/*
 * Drives the configurator's Qt views end to end. Each test registers the views, uses the Qt dialog
 * service, arms a callback for the next modal window and then shows the presenter modally. The
 * checks therefore run inside the shown window, and results are read after it closes. The TMS Call
 * test picks an entry through the combo box. The wizard tests run over a temporary program folder
 * with a fake settings store: they page through the wizard, edit the printer settings through the
 * nested dialog, and run Finish with its progress and TMS call dialog.
 */
#include "configurator/ui/configurator_views.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

#include "addin/settings/settings_store_testing.h"
#include "configurator/tms_call_dialog.h"
#include "configurator/wizard_form.h"
#include "platform/event_pump.h"
#include "platform/forms/dialog_service.h"
#include "platform/windows/qt_prompt_service.h"
#include "platform/windows/snapshot.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/widgets.h"

namespace mervascoconfig {
namespace {

TEST(TmsCallView, ChoosesTheLogUploadAndRunsIt) {
  platform::windows::QtDialogService& dialogs = platform::windows::QtDialogs();
  RegisterConfiguratorViews(dialogs);
  platform::forms::ScopedDialogService use(dialogs);
  testsupport::TempFolder folder;
  const std::string png = folder / "tms_call.png";
  bool saved = false;
  QImage picture;
  // Armed before ShowModal, because ShowModal does not return until the dialog closes; the
  // callback then works on the open dialog as a user would.
  testsupport::WhenModalShows([&](QWidget& modal) {
    auto* dialog = qobject_cast<QDialog*>(&modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "TMS Call");
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "a fixed dialog";
    auto* list = dialog->findChild<QComboBox*>("cboTmsType");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentText(), "Standard TMS call");
    // Changing the Qt combo box's index must reach the presenter, which then puts the log upload
    // description in the label.
    list->setCurrentIndex(list->findText("Upload log files from ped"));
    EXPECT_TRUE(dialog->findChild<QLabel*>("lblDesc")->text().contains("upload it's log files"));
    // The PNG is saved and loaded back while the dialog is still open, before Run closes it;
    // loading it lets the final check confirm the file holds a real, non-blank picture.
    saved = platform::windows::SaveWindowPng(*dialog, png);
    picture.load(QString::fromStdString(png));
    dialog->findChild<QPushButton*>("cmdTms")->click();
  });
  // Starts at -1, so a value of 2 after the show can only come from Run with the third entry
  // chosen.
  int32_t selected = -1;
  frmTms dialog(selected);
  platform::forms::ShowModal(dialog);
  EXPECT_EQ(selected, 2);
  EXPECT_TRUE(saved);
  EXPECT_FALSE(platform::windows::IsBlankImage(picture));
}

// Records a non-fatal failure naming the widget when no child of that type and name exists, and
// returns null in that case.
template <typename Widget>
Widget* Find(QWidget& window, const char* name) {
  auto* widget = window.findChild<Widget*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// The wizard over a program folder with one live connection; PATH leads
// nowhere, so no system printer shows.
class WizardViewTest : public ::testing::Test {
 protected:
  // The connection list has one entry named Live One, which the Finish test picks for
  // cboMervascoId.
  void SetUp() override {
    testsupport::WriteText(folder_ / "connectioninfo.ini",
                           "[GENERAL]\r\nCount=1\r\n"
                           "1=0,Live One,10.0.0.1,10.0.0.2,10.0.0.3,4000,4001,4002\r\n");
    // Registers the views on the shared Qt service for each test, before any wizard is shown.
    RegisterConfiguratorViews(platform::windows::QtDialogs());
  }
  // Saves a PNG of the window; false when it is missing or blank.
  bool Picture(QWidget& window, const std::string& name) {
    return testsupport::SavedPicture(window, folder_ / name);
  }

  ccaddin::fakes::ScopedSettingsStore store_;
  testsupport::TempFolder folder_;
  testsupport::ScopedEnv path_{"PATH", folder_.path()};
  // Declared last, so it is set up after the store, the folder and PATH, and undone first.
  platform::forms::ScopedDialogService use_{platform::windows::QtDialogs()};
};

TEST_F(WizardViewTest, PagesShowInTurnAndTheModeGreysTheAcquirer) {
  frmMervascoConfig wizard(folder_.path() + "/");
  std::vector<std::string> blank;
  testsupport::WhenModalShows([&](QWidget& window) {
    EXPECT_EQ(window.windowTitle(), "Quorvane Vestorin Configuration Utility");
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "a fixed window";
    EXPECT_EQ(window.width(), platform::windows::PixelsFromTwips(8895, window.logicalDpiX()));
    auto* next = Find<QPushButton>(window, "cmdNext");
    // Next is clicked after pages 0 to 4, which reaches page 5; Next never reaches page 6, so the
    // loop shows it with ShowPage.
    for (int page = 0; page <= 6; ++page) {
      if (page == 6) wizard.ShowPage(6);
      EXPECT_TRUE(
          Find<QWidget>(window, ("fraInstall(" + std::to_string(page) + ")").c_str())->isVisible())
          << page;
      // Each page's picture is saved; the numbers of blank or unsaved pages are gathered and
      // reported together at the end instead of failing inside the loop.
      if (!Picture(window, "page" + std::to_string(page) + ".png"))
        blank.push_back(std::to_string(page));
      if (page < 5) next->click();
    }
    wizard.ShowPage(1);
    auto* mode = Find<QComboBox>(window, "cboConfigMode");
    EXPECT_FALSE(mode->isEditable()) << "pick only";
    mode->setCurrentIndex(mode->findText("Semi Integrated"));
    auto* acquirer = Find<QComboBox>(window, "cboAcquirer");
    EXPECT_FALSE(acquirer->isEnabled());
    // While disabled, the acquirer list's Button colour is the application's Button colour; once
    // enabled again it takes the Base colour instead.
    EXPECT_EQ(acquirer->palette().color(QPalette::Button),
              QApplication::palette().color(QPalette::Active, QPalette::Button));
    // The presenter's own control follows the choice made in the Qt combo box.
    EXPECT_EQ(wizard["cboConfigMode"].Text(), "Semi Integrated");
    mode->setCurrentIndex(mode->findText("Fully Integrated"));
    EXPECT_TRUE(acquirer->isEnabled());
    EXPECT_EQ(acquirer->palette().color(QPalette::Button),
              QApplication::palette().color(QPalette::Active, QPalette::Base));
    Find<QPushButton>(window, "cmdClose")->click();
  });
  platform::forms::ShowModal(wizard);
  EXPECT_FALSE(wizard.Loaded());
  EXPECT_TRUE(blank.empty()) << "blank or unsaved pages: " << ::testing::PrintToString(blank);
}

TEST_F(WizardViewTest, ThePrinterSettingsDialogEditsTheSharedSettings) {
  frmMervascoConfig wizard(folder_.path() + "/");
  bool dialog_pictured = false;
  std::string after_cancel;
  testsupport::WhenModalShows([&](QWidget& window) {
    // On page 3, Direct Serial sets optOPOS to 0 and must leave the printer settings button
    // enabled.
    wizard.ShowPage(3);
    Find<QRadioButton>(window, "optDirectSerial")->click();
    EXPECT_EQ(wizard["optOPOS"].Value(), 0);
    auto* settings = Find<QPushButton>(window, "cmdComPort");
    ASSERT_TRUE(settings->isEnabled());
    // Nested: this callback is for the printer dialog that the settings click opens modally from
    // within the wizard's callback.
    testsupport::WhenModalShows([&](QWidget& modal) {
      EXPECT_EQ(modal.windowTitle(), "Printer Settings");
      EXPECT_EQ(modal.width(), platform::windows::PixelsFromTwips(4440, modal.logicalDpiX()));
      dialog_pictured = Picture(modal, "printer_settings.png");
      auto* port = Find<QComboBox>(modal, "cboPort");
      EXPECT_EQ(port->currentText(), "COM1");
      port->setCurrentIndex(port->findText("COM4"));
      Find<QPushButton>(modal, "cmdOK")->click();
    });
    settings->click();
    // OK writes the chosen port into the wizard's printer settings as soon as the dialog closes.
    EXPECT_EQ(wizard.oPrinterPortSettings.strPort, "COM4");
    testsupport::WhenModalShows([&](QWidget& modal) {
      auto* port = Find<QComboBox>(modal, "cboPort");
      // The second show starts from the saved COM4, not from the default COM1.
      EXPECT_EQ(port->currentText(), "COM4");
      port->setCurrentIndex(port->findText("LPT1"));
      Find<QPushButton>(modal, "cmdCancel")->click();
    });
    settings->click();
    // Cancel keeps COM4 even though LPT1 was picked.
    after_cancel = wizard.oPrinterPortSettings.strPort;
    Find<QPushButton>(window, "cmdClose")->click();
  });
  platform::forms::ShowModal(wizard);
  EXPECT_TRUE(dialog_pictured);
  EXPECT_EQ(after_cancel, "COM4");
  // The baud rate is 9600 after both shows.
  EXPECT_EQ(wizard.oPrinterPortSettings.lBaudRate, 9600);
}

// Runs `act` on the modal window titled `title` once it is the active one;
// the run before it pumps events, where another modal window is active.
void WhenModalTitled(const QString& title, std::function<void(QWidget&)> act, int tries = 1000) {
  // Checks every 10 ms, up to tries + 1 times (about 10 s with the default 1000). It re-arms
  // itself while another modal window, such as the wizard, is active, and captures by value
  // because it runs after this call returns.
  QTimer::singleShot(10, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->windowTitle() == title) {
      act(*modal);
    } else if (tries > 0) {
      WhenModalTitled(title, act, tries - 1);
    } else {
      ADD_FAILURE() << "no modal window " << title.toStdString();
    }
  });
}

// One Finish through the view: page 6 pictured at a status tick during the
// run, the TMS call dialog answered (Cancel), the window back on page 0.
TEST_F(WizardViewTest, FinishRunsWithProgressAndOffersTheTmsCall) {
  // Writes the files present in the program folder before Finish; tmscall.vbs begins as a shell
  // script that exits with 0 at once.
  for (const auto& [name, text] :
       {std::pair<const char*, const char*>{"qvkeyfile_live.txt", "[KEY]\r\nKey=LIVE\r\n"},
        {"QvClientConfig.ini", "[OPERATING MODE]\r\nMode=0\r\n"},
        {"TravokeClient.ini", "[GENERAL]\r\nProfilecount=1\r\n[PROFILE_1]\r\nProfileName=a\r\n"},
        {"tmscall.vbs", "#!/bin/sh\nexit 0\nConst QVMERCHANTID=\"0\"\r\n"}})
    testsupport::WriteText(folder_ / name, text);
  // Scripted prompts catch any message box, and the test ends by expecting that none was asked.
  platform::windows::ScriptedPrompts prompts;
  platform::windows::ScopedPromptService use_prompts(prompts);
  frmMervascoConfig wizard(folder_.path() + "/");
  bool progress_pictured = false, dialog_pictured = false;
  std::string status;
  int page_after = -1;
  testsupport::WhenModalShows([&](QWidget& window) {
    // Selects each list's entry through the presenter; SelectText returns false when the entry is
    // missing, which stops the callback.
    for (const auto& [list, text] : {std::pair<const char*, const char*>{"cboAcquirer", "AIB"},
                                     {"cboCurrency", "EUR"},
                                     {"cboDevice", "VeriFone VX820"},
                                     {"cboPort", "COM3"},
                                     {"cboMervascoId", "Live One"}})
      ASSERT_TRUE(wizard[list].SelectText(text)) << list;
    auto* finish = Find<QPushButton>(window, "cmdfInish");
    ASSERT_TRUE(finish->isEnabled());
    // Runs each time events are pumped during Finish. While the run is on page 6, it fires the
    // status timer itself, and once the status text is non-empty it processes events and takes a
    // single picture.
    platform::PumpHook previous = platform::SetPumpHook([&] {
      if (progress_pictured || !wizard.Running() || wizard.lCurrentPage != 6) return;
      wizard.tmrStatus_Timer();
      status = wizard["capstatus"].Text();
      if (status.empty()) return;
      QApplication::processEvents();
      progress_pictured = Picture(window, "finish_progress.png");
    });
    // Armed before the click, because the TMS dialog opens during the run; polling waits past the
    // wizard, which is the active modal window until then.
    WhenModalTitled("TMS Call", [&](QWidget& modal) {
      dialog_pictured = Picture(modal, "finish_tms_call.png");
      Find<QPushButton>(modal, "cmdCancel")->click();
    });
    finish->click();
    // The previous hook is restored before the end state is checked.
    platform::SetPumpHook(std::move(previous));
    page_after = wizard.lCurrentPage;
    EXPECT_TRUE(Find<QWidget>(window, "fraInstall(0)")->isVisible());
    // After the run the window is back on page 0, with Finish disabled and no override cursor
    // left.
    EXPECT_FALSE(finish->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the pointer is normal again";
    Find<QPushButton>(window, "cmdClose")->click();
  });
  platform::forms::ShowModal(wizard);
  // The message after the check is built only on failure, so front() is read only when at least
  // one prompt exists.
  EXPECT_TRUE(prompts.Asked().empty()) << prompts.Asked().front().text;
  EXPECT_TRUE(progress_pictured);
  EXPECT_FALSE(status.empty());
  EXPECT_TRUE(dialog_pictured);
  EXPECT_EQ(page_after, 0);
  EXPECT_FALSE(wizard.Loaded());
}

}  // namespace
}  // namespace mervascoconfig

/*
 * Drives each registered Qt view through its presenter with the real Qt dialog service. A callback
 * queued before ShowModal finds the modal window, checks its title, widgets and layout, and acts
 * on it by clicks and keys. It saves a picture and closes the window, after which the test checks
 * what the presenter stored. The fixture registers the views and makes the Qt dialogs the dialog
 * service for each test, and pictures land in the test's temporary folder. The last test runs a
 * real download against the simulated download service, with nested callbacks for each window it
 * opens.
 */
#include "download_client/shell/ui/download_client_views.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <filesystem>

#include "download_client/shell/main_window.h"
#include "download_client/shell/network_config_dialog.h"
#include "download_client/shell/profile_form.h"
#include "download_client/shell/profile_list.h"
#include "download_client/shell/run_dialog.h"
#include "download_client/shell/select_folder_dialog.h"
#include "download_client/shell/travoke_profile_testing.h"
#include "platform/forms/dialog_service.h"
#include "simulators/download_sim.h"
#include "tests/support/temp_folder.h"
#include "tests/support/widgets.h"

namespace travoke {
namespace {

// Looks up a child by its object name. A missing widget is recorded as a failure but still returns
// nullptr, so callers assert before using it.
template <typename Widget>
Widget* Find(QWidget& window, const char* name) {
  auto* widget = window.findChild<Widget*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Runs `act` once the modal window named `name` is the active one, from the
// event loop; `until` (on the window) can keep it waiting for more. Not
// within 20 seconds: a test failure.
void WhenWindowShows(const QString& name, std::function<void(QWidget&)> act,
                     std::function<bool(QWidget&)> until = {}) {
  // The timer is made on the heap and freed by deleteLater from its own timeout, so it outlives
  // this function. It fires every 10 ms until it either acts or gives up.
  auto* poll = new QTimer();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  QObject::connect(poll, &QTimer::timeout, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    // The window must be the active modal one, matched by object name, and must also pass `until`
    // when one is given. For example, the status window is waited on until the service has
    // stalled.
    const bool ready = modal != nullptr && modal->objectName() == name && (!until || until(*modal));
    // While not ready and before the deadline, the timer keeps polling; after the deadline it
    // falls through and reports the failure once.
    if (!ready && std::chrono::steady_clock::now() < deadline) return;
    // The timer is stopped before `act` runs, because `act` may open a modal whose nested event
    // loop would otherwise fire this timer again.
    poll->stop();
    poll->deleteLater();
    if (ready) {
      act(*modal);
    } else {
      ADD_FAILURE() << name.toStdString() << " did not show";
    }
  });
  poll->start(10);
}

class DownloadClientViewTest : public ::testing::Test {
 protected:
  // The views are registered before each test so that ShowModal finds a view for every presenter
  // name used.
  DownloadClientViewTest() { RegisterDownloadClientViews(platform::windows::QtDialogs()); }

  bool Picture(QWidget& window, const std::string& name) {
    return testsupport::SavedPicture(window, folder_ / name);
  }

  testsupport::TempFolder folder_;
  // Makes the Qt dialogs the service behind platform::forms::ShowModal while the fixture lives.
  platform::forms::ScopedDialogService use_{platform::windows::QtDialogs()};
};

TEST_F(DownloadClientViewTest, NetworkSettingsEditTheProfile) {
  TTravokeClientConfig config;
  config.strServerIPAddress1 = "10.0.0.1";
  config.lServerPort1 = 4000;
  config.lServerConnectTimeout = 20;
  config.bServerBlockedSocket = true;
  bool pictured = false;
  testsupport::WhenModalShows([&](QWidget& modal) {
    EXPECT_EQ(modal.windowTitle(), "Network Settings");
    EXPECT_EQ(modal.minimumSize(), modal.maximumSize()) << "a fixed dialog";
    auto* timeout = Find<QLineEdit>(modal, "txtConnTimeout");
    auto* non_block = Find<QCheckBox>(modal, "chkNonBlock");
    ASSERT_TRUE(timeout && non_block);
    EXPECT_EQ(non_block->text(), "Use non-blocking socket creation");
    EXPECT_FALSE(non_block->isChecked());
    // With bServerBlockedSocket true, the non-blocking box starts unchecked and the timeout box
    // starts disabled and empty, even though the timeout is 20.
    EXPECT_FALSE(timeout->isEnabled());
    EXPECT_EQ(timeout->text(), "");
    non_block->click();
    EXPECT_TRUE(timeout->isEnabled());
    // The "x" is dropped from the typed text, so the stored timeout becomes 45.
    QTest::keyClicks(timeout, "4x5");
    auto* port2 = Find<QLineEdit>(modal, "txtPort2");
    ASSERT_NE(port2, nullptr);
    // lServerPort2 was never set and shows empty; the letter in "80a81" is filtered out as well.
    EXPECT_EQ(port2->text(), "") << "port 0 shows empty";
    QTest::keyClicks(port2, "80a81");
    EXPECT_EQ(port2->text(), "8081");
    pictured = Picture(modal, "network_settings.png");
    Find<QPushButton>(modal, "cmdOK")->click();
  });
  frmPTNetworkConfig dialog(config);
  platform::forms::ShowModal(dialog);
  EXPECT_TRUE(pictured);
  // Clicking the box turned the blocked socket off, and port 1 keeps its 4000.
  EXPECT_FALSE(config.bServerBlockedSocket);
  EXPECT_EQ(config.lServerConnectTimeout, 45);
  EXPECT_EQ(config.lServerPort1, 4000);
  EXPECT_EQ(config.lServerPort2, 8081);
}

TEST_F(DownloadClientViewTest, TheFolderDialogPicksAFolderAndEscLeavesItAsItCame) {
  std::filesystem::create_directories(folder_ / "base/alpha");
  const std::string base = folder_ / "base";
  platform::windows::ScriptedPrompts prompts;
  std::string strFolder = base;
  bool pictured = false;
  testsupport::WhenModalShows([&](QWidget& modal) {
    EXPECT_EQ(modal.windowTitle(), "Select Folder");
    EXPECT_EQ(Find<QGroupBox>(modal, "fraDirectory")->title(), "Directory");
    auto* path = Find<QLineEdit>(modal, "txtPath");
    auto* list = Find<QListWidget>(modal, "Dir1");
    ASSERT_TRUE(path && list);
    EXPECT_EQ(path->text().toStdString(), base);
    // The folder list holds full paths, so alpha is found by its whole path; selecting it copies
    // that path into txtPath.
    const auto alpha = list->findItems(QString::fromStdString(base + "/alpha"), Qt::MatchExactly);
    ASSERT_EQ(alpha.size(), 1);
    list->setCurrentItem(alpha[0]);
    EXPECT_EQ(path->text().toStdString(), base + "/alpha");
    pictured = Picture(modal, "select_folder.png");
    // Escape cancels, so strFolder stays at base even though the box showed alpha, and no prompt
    // is asked.
    QTest::keyClick(path, Qt::Key_Escape);
  });
  frmSelDir dialog(strFolder, "Select Folder", prompts);
  platform::forms::ShowModal(dialog);
  EXPECT_TRUE(pictured);
  EXPECT_EQ(strFolder, base);
  EXPECT_TRUE(prompts.Asked().empty());

  // Enter in the path box is "&OK".
  testsupport::WhenModalShows([&](QWidget& modal) {
    auto* path = Find<QLineEdit>(modal, "txtPath");
    ASSERT_NE(path, nullptr);
    path->selectAll();
    QTest::keyClicks(path, QString::fromStdString(base + "/alpha"));
    // Return accepts the typed path, so strFolder becomes base/alpha and the form ends unloaded.
    QTest::keyClick(path, Qt::Key_Return);
  });
  frmSelDir again(strFolder, "Select Folder", prompts);
  platform::forms::ShowModal(again);
  EXPECT_EQ(strFolder, base + "/alpha");
  EXPECT_FALSE(again.Loaded());
}

TEST_F(DownloadClientViewTest, TheProfileFormShowsEachTabAndEditsTheDeviceSerialLine) {
  testsupport::WriteText(folder_ / "TravokeClient.ini",
                         "[GENERAL]\r\nProfilecount=0\r\n[PLATFORMS]\r\n1=VX520,E1,APP1\r\n");
  TravokeClnt::ProcessObjects state;
  state.lProfileId = -1;
  platform::windows::ScriptedPrompts prompts;
  int pictures = 0;
  int32_t client_port = 0;
  testsupport::WhenModalShows([&](QWidget& modal) {
    EXPECT_EQ(modal.windowTitle(), "Mervasco Travoke Client Configuration");
    auto* tabs = Find<QTabBar>(modal, "TabStrip1");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 4);
    // Each tab from 3 down to 0 must show its own frame, fraTravoke(n), and yields one picture,
    // four in all.
    for (int tab = 3; tab >= 0; --tab) {
      tabs->setCurrentIndex(tab);
      auto* frame = modal.findChild<QGroupBox*>(
          QString::fromStdString("fraTravoke(" + std::to_string(tab) + ")"));
      ASSERT_NE(frame, nullptr);
      EXPECT_TRUE(frame->isVisible()) << tab;
      if (Picture(modal, "profile_form_" + std::to_string(tab) + ".png")) ++pictures;
    }
    auto* modes = Find<QComboBox>(modal, "cboOperatingMode");
    ASSERT_NE(modes, nullptr);
    // The third operating mode is chosen before the client comms button opens the serial dialog
    // through ShowProfileSerialSettings; the nested callback picks COM4, which lands in
    // iClientComPort.
    modes->setCurrentIndex(2);
    tabs->setCurrentIndex(1);
    // This callback is queued before the click, because the click blocks in the serial dialog's
    // modal loop until it closes; the port is read after the click returns.
    testsupport::WhenModalShows([&](QWidget& serial) {
      EXPECT_EQ(serial.windowTitle(), "Serial Settings");
      auto* port = Find<QComboBox>(serial, "cboPort");
      ASSERT_NE(port, nullptr);
      port->setCurrentIndex(port->findText("COM4"));
      Find<QPushButton>(serial, "cmdOK")->click();
    });
    Find<QPushButton>(modal, "cmdClientComms")->click();
    client_port = state.oConfig->iClientComPort;
    // The scripted No is queued for the save question that closing asks, and that question must be
    // the only prompt.
    prompts.Answer(platform::windows::PromptAnswer::kNo);
    Find<QPushButton>(modal, "cmdClose")->click();
  });
  frmTravokeConfig form(state, folder_.path(), prompts, ShowProfileSerialSettings);
  platform::forms::ShowModal(form);
  EXPECT_EQ(pictures, 4);
  EXPECT_EQ(client_port, 4);
  EXPECT_FALSE(form.Loaded());
  ASSERT_EQ(prompts.Asked().size(), 1u);
  EXPECT_EQ(prompts.Asked()[0].text, "Save changes to Travoke Profile?");
}

TEST_F(DownloadClientViewTest, TheProfileListAndTheRunDialogShowTheProfiles) {
  testsupport::WriteText(folder_ / "TravokeClient.ini",
                         "[GENERAL]\r\nProfilecount=1\r\n[APPLICATION]\r\n1=EFT\r\n"
                         "[PROFILE_1]\r\nProfileName=Shop\r\n");
  TravokeClnt::ProcessObjects state;
  platform::windows::ScriptedPrompts prompts;
  bool list_pictured = false;
  testsupport::WhenModalShows([&](QWidget& modal) {
    EXPECT_EQ(modal.windowTitle(), "Mervasco Travoke Profiles");
    auto* list = Find<QListWidget>(modal, "lstProfiles");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(), "Shop");
    EXPECT_TRUE(Find<QPushButton>(modal, "cmdModify")->isEnabled());
    list_pictured = Picture(modal, "profile_list.png");
    Find<QPushButton>(modal, "cmdClose")->click();
  });
  // The run dialog gets no serial settings function here.
  frmTravokeProfiles list(state, folder_.path(), prompts, {});
  platform::forms::ShowModal(list);
  EXPECT_TRUE(list_pictured);

  bool run_pictured = false;
  testsupport::WhenModalShows([&](QWidget& modal) {
    EXPECT_EQ(modal.windowTitle(), "Select Travoke Profile");
    auto* apps = Find<QComboBox>(modal, "cboAppName");
    ASSERT_NE(apps, nullptr);
    EXPECT_TRUE(apps->isEditable());
    // The application box is editable, so "LOYAL" is stored as strApplicationID although the ini
    // lists only EFT. "T42" becomes strTerminalId, and the only profile makes lProfileId 1.
    QTest::keyClicks(apps, "LOYAL");  // an application not listed can be typed
    QTest::keyClicks(Find<QLineEdit>(modal, "txtTid"), "T42");
    run_pictured = Picture(modal, "run_dialog.png");
    Find<QPushButton>(modal, "cmdSelect")->click();
  });
  frmSelectProfile run(state, folder_.path());
  platform::forms::ShowModal(run);
  EXPECT_TRUE(run_pictured);
  EXPECT_EQ(state.lProfileId, 1);
  EXPECT_EQ(state.oConfig->strApplicationID, "LOYAL");
  EXPECT_EQ(state.oConfig->strTerminalId, "T42");
}

// The main window runs profile 1 against the download service: rows arrive
// in its list while the status window shows the download; Cancel while the
// service stalls ends in the failure box. Then the list is cleared and the
// window quits, by the menu's shortcuts.
TEST_F(DownloadClientViewTest, TheMainWindowRunsAProfileAndCancelsIt) {
  sim::DownloadService service;
  std::atomic<bool> stalled{false};
  // The transcript reports "silence" when the service reaches its pause, which happens after a.txt
  // and b.txt have been sent.
  service.SetTranscriptSink([&](const std::string& line) {
    if (line == "silence") stalled = true;
  });
  sim::DownloadServiceOptions options;
  // a.txt is 700 bytes, more than the profile's BlockSize of 512; c.txt and the final packet come
  // only after a one-second pause.
  options.script = {sim::DownloadAction::File("a.txt", std::string(700, 'a')),
                    sim::DownloadAction::File("b.txt", "b"),
                    sim::DownloadAction::Silence(std::chrono::milliseconds(1000)),
                    sim::DownloadAction::File("c.txt", "c"), sim::DownloadAction::Packet("S")};
  ASSERT_TRUE(service.Start(options));
  // Writes profile 1, named "Till", with its working folder at folder_/work, pointed at the
  // service's port.
  shelltest::WriteTestProfile(folder_.path(), service.Port());
  TravokeClnt::ProcessObjects& state = TravokeClnt::State();
  // The state is shared process-wide, so it is reset to fresh objects before this run.
  state = TravokeClnt::ProcessObjects{};
  platform::windows::ScriptedPrompts prompts;
  QTreeWidget* files = nullptr;
  int pictures = 0;
  const auto picture = [&](QWidget& window, const std::string& name) {
    if (Picture(window, name)) ++pictures;
  };

  WhenWindowShows("frmTravokeClient", [&](QWidget& main) {
    EXPECT_EQ(main.windowTitle().toStdString(), frmTravokeClient::CaptionText());
    EXPECT_NE(main.minimumSize(), main.maximumSize()) << "the user sizes it";
    auto* menu = Find<QMenuBar>(main, "menuBar");
    files = Find<QTreeWidget>(main, "lstFiles");
    ASSERT_TRUE(menu && files);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "&Action");
    EXPECT_EQ(files->headerItem()->text(1), "Download Folder");
    // Processing events applies the resize before the list's geometry is compared.
    main.resize(900, 400);
    QApplication::processEvents();
    EXPECT_EQ(files->geometry(), QRect(0, menu->height(), 900, 400 - menu->height()))
        << "the list fills the window below the menu";

    files->setFocus();
    // Queued before the Ctrl+C below, because that key opens this list modally and blocks until
    // the callback closes it.
    WhenWindowShows("frmTravokeProfiles", [&](QWidget& profiles) {
      EXPECT_EQ(Find<QListWidget>(profiles, "lstProfiles")->count(), 1);
      Find<QPushButton>(profiles, "cmdClose")->click();
    });
    QTest::keyClick(files, Qt::Key_C, Qt::ControlModifier);  // not the list's copy
    // Focus goes back to the main window so that the next shortcut reaches it.
    main.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));

    WhenWindowShows("frmSelectProfile", [&](QWidget& run) {
      EXPECT_EQ(Find<QListWidget>(run, "lstProfile")->currentItem()->text(), "Till");
      // The status window is acted on only once the service has stalled, the list holds two rows
      // and field 2 shows b.txt, so Cancel falls inside the one-second pause.
      WhenWindowShows(
          "frmTravokeStatus",
          [&](QWidget& status) {
            EXPECT_EQ(status.windowTitle(), "Download Status");
            EXPECT_EQ(Find<QLineEdit>(status, "txtTravoke(2)")->text(), "b.txt");
            EXPECT_EQ(Find<QProgressBar>(status, "ProgressBar1")->value(), 100);
            picture(status, "status_window.png");
            picture(main, "main_window.png");
            status.close();  // refused while busy
            EXPECT_TRUE(status.isVisible());
            // Cancelling aborts the session, which ends in the failure box checked at the end of
            // the test.
            Find<QPushButton>(status, "cmdCancel")->click();
          },
          [&](QWidget& status) {
            return stalled && files->topLevelItemCount() == 2 &&
                   Find<QLineEdit>(status, "txtTravoke(2)")->text() == "b.txt";
          });
      Find<QPushButton>(run, "cmdSelect")->click();
    });
    // Ctrl+D opens the run dialog queued above; it returns once the cancelled session is over.
    QTest::keyClick(&main, Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(files->topLevelItemCount(), 2);
    // The second row is b.txt, downloaded into the working folder shown with a trailing slash;
    // c.txt never arrived.
    EXPECT_EQ(files->topLevelItem(1)->text(2), "b.txt");
    EXPECT_EQ(files->topLevelItem(1)->text(1).toStdString(), folder_ / "work/");
    main.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    // Ctrl+L clears the list and Ctrl+Q should close the window; if the window is still visible,
    // it is closed so that ShowModal returns.
    QTest::keyClick(&main, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(files->topLevelItemCount(), 0);
    QTest::keyClick(&main, Qt::Key_Q, Qt::ControlModifier);
    if (main.isVisible()) {
      ADD_FAILURE() << "Ctrl+Q left the window open";
      main.close();
    }
  });
  frmTravokeClient window(state, folder_.path(), prompts, {});
  platform::forms::ShowModal(window);
  EXPECT_FALSE(window.Loaded());
  // The two pictures are the status window and the main window.
  EXPECT_EQ(pictures, 2);
  ASSERT_EQ(prompts.Asked().size(), 1u);
  EXPECT_EQ(prompts.Asked()[0].text,
            "Communications with Travoke Server failed.\r\nCommunications aborted by user");
  // The service is stopped only after the window has closed.
  service.Stop();
}

}  // namespace
}  // namespace travoke

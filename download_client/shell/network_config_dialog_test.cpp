/*
 * Tests the Network Settings dialog by showing it modally over a profile held in memory, with a
 * scripted action playing the user once the dialog has loaded. Each test checks the boxes the
 * dialog shows, drives them by typing and clicking, ends with OK, Cancel or the close box, and
 * then compares the profile's network fields with what it expects. The timeout box follows the
 * non-blocking check box, and the port and timeout boxes take only digits.
 */
#include "download_client/shell/network_config_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "platform/forms/dialog_service.h"
#include "platform/forms/scripted_dialogs.h"

namespace travoke {
namespace {

using platform::forms::Form;
using platform::forms::ScriptedDialogs;
using platform::forms::SystemColour;

// The profile has an empty second address, a zero port, a six-digit port and a non-blocking
// socket, so that each display case appears once.
TTravokeClientConfig NonBlockingProfile() {
  TTravokeClientConfig c;
  c.strServerIPAddress1 = "10.0.0.1";
  c.strServerIPAddress2 = "";
  c.strServerIPAddress3 = "host.example";
  c.lServerPort1 = 4000;
  c.lServerPort2 = 0;
  c.lServerPort3 = 123456;
  c.lServerConnectTimeout = 15;
  c.bServerBlockedSocket = false;
  return c;
}

// The settings the dialog edits, to compare as one value.
auto NetworkOf(const TTravokeClientConfig& c) {
  // Lets one EXPECT_EQ compare all eight network fields at once.
  return std::make_tuple(c.strServerIPAddress1, c.strServerIPAddress2, c.strServerIPAddress3,
                         c.lServerPort1, c.lServerPort2, c.lServerPort3, c.lServerConnectTimeout,
                         c.bServerBlockedSocket);
}

// Shows the dialog over `config` with `user` acting on the loaded window.
void ShowWith(TTravokeClientConfig& config, ScriptedDialogs::Act user) {
  ScriptedDialogs dialogs;
  // The scripted action runs when a form named kFormName is shown, with that form passed in as
  // `d`.
  dialogs.WhenShown(std::string(frmPTNetworkConfig::kFormName), std::move(user));
  // The scripted dialogs stay installed as the dialog service until ShowWith returns.
  platform::forms::ScopedDialogService use(dialogs);
  frmPTNetworkConfig dialog(config);
  platform::forms::ShowModal(dialog);
  // Every action ends with OK, Cancel or an unload, so the dialog must already be unloaded once
  // ShowModal returns.
  EXPECT_FALSE(dialog.Loaded());
}

TEST(frmPTNetworkConfig, ShowsTheProfileAndStoresItBackUnchanged) {
  TTravokeClientConfig config = NonBlockingProfile();
  ShowWith(config, [](Form& d) {
    EXPECT_EQ(d.Caption(), "Network Settings");
    EXPECT_EQ(d["lblIP2"].Text(), "IP Address 2");
    EXPECT_EQ(d["lblPort3"].Text(), "Port 3");
    EXPECT_EQ(d["chkNonBlock"].Text(), "Use non-blocking socket creation");
    EXPECT_EQ(d["txtIP1"].Text(), "10.0.0.1");
    EXPECT_EQ(d["txtIP3"].Text(), "host.example");
    EXPECT_EQ(d["txtPort1"].Text(), "4000");
    EXPECT_EQ(d["txtPort2"].Text(), "") << "port 0 shows empty";
    EXPECT_EQ(d["txtPort3"].Text(), "123456");
    // The check box is the inverse of bServerBlockedSocket: false shows as checked (1).
    EXPECT_EQ(d["chkNonBlock"].Value(), 1);
    EXPECT_EQ(d["txtConnTimeout"].Text(), "15");
    EXPECT_TRUE(d["txtConnTimeout"].Enabled());
    d["cmdOK"].Click();
  });
  // OK with no edits writes the same values back, so the empty second port box stores 0 again.
  EXPECT_EQ(NetworkOf(config), NetworkOf(NonBlockingProfile()));
}

TEST(frmPTNetworkConfig, ABlockingSocketEmptiesAndDisablesTheTimeout) {
  TTravokeClientConfig config = NonBlockingProfile();
  config.bServerBlockedSocket = true;
  ShowWith(config, [](Form& d) {
    EXPECT_EQ(d["chkNonBlock"].Value(), 0);
    EXPECT_EQ(d["txtConnTimeout"].Text(), "");
    EXPECT_FALSE(d["txtConnTimeout"].Enabled());
    EXPECT_EQ(d["txtConnTimeout"].BackColour(), SystemColour::kButtonFace);
    d["txtConnTimeout"].Type("9");
    EXPECT_EQ(d["txtConnTimeout"].Text(), "") << "a disabled box takes no typing";
    // Checking the box enables the time-out again, unchecking empties it.
    d["chkNonBlock"].Click();
    EXPECT_TRUE(d["txtConnTimeout"].Enabled());
    EXPECT_EQ(d["txtConnTimeout"].BackColour(), SystemColour::kWindowBackground);
    d["txtConnTimeout"].Type("7");
    d["chkNonBlock"].Click();
    EXPECT_EQ(d["txtConnTimeout"].Text(), "");
    d["cmdOK"].Click();
  });
  EXPECT_TRUE(config.bServerBlockedSocket);
  EXPECT_EQ(config.lServerConnectTimeout, 0);
}

TEST(frmPTNetworkConfig, OkStoresWhatWasTypedAndDigitBoxesTakeOnlyDigits) {
  TTravokeClientConfig config = NonBlockingProfile();
  ShowWith(config, [](Form& d) {
    d["txtIP1"].SetText("");
    d["txtIP2"].Type("192.168.1.9");
    d["txtPort1"].SetText("");
    // Traced through the digit filter: 8 kept, a dropped, 0 kept, - dropped, 8 kept, space
    // dropped, 0 kept, backspace removes that 0, 1 kept, giving "8081".
    d["txtPort2"].Type("8a0-8 0\b1");
    d["txtConnTimeout"].SetText("");
    d["txtConnTimeout"].Type("x30");
    EXPECT_EQ(d["txtPort2"].Text(), "8081");
    EXPECT_EQ(d["txtConnTimeout"].Text(), "30");
    // Unchecking empties the timeout and checking again does not bring it back, so OK stores 0.
    d["chkNonBlock"].Click();
    d["chkNonBlock"].Click();
    d["cmdOK"].Click();
  });
  EXPECT_EQ(config.strServerIPAddress1, "");
  EXPECT_EQ(config.strServerIPAddress2, "192.168.1.9");
  EXPECT_EQ(config.lServerPort1, 0) << "an empty box stores 0";
  EXPECT_EQ(config.lServerPort2, 8081);
  EXPECT_EQ(config.lServerConnectTimeout, 0) << "unchecked and checked again: emptied";
  EXPECT_FALSE(config.bServerBlockedSocket);
}

TEST(frmPTNetworkConfig, CancelAndTheCloseBoxStoreNothing) {
  // Cancel and the close box run the same edits, and the profile must stay as it was after either
  // one.
  for (const char* how : {"cancel", "close box"}) {
    TTravokeClientConfig config = NonBlockingProfile();
    ShowWith(config, [how](Form& d) {
      d["txtIP1"].SetText("1.2.3.4");
      d["txtPort1"].SetText("1");
      d["chkNonBlock"].Click();
      if (std::string(how) == "cancel")
        d["cmdCancel"].Click();
      else
        d.Unload();
    });
    EXPECT_EQ(NetworkOf(config), NetworkOf(NonBlockingProfile())) << how;
  }
}

}  // namespace
}  // namespace travoke

/*
 * Drives frmPTSerialConfig through the forms layer: it loads the dialog over given settings and
 * reads back the control texts by key, or shows it modally while ScriptedDialogs plays the user's
 * part at each showing. The tests check the window, its lists and tab order, how stored values
 * replace the defaults, and what OK, Cancel and the close box leave in the settings.
 */
#include "configurator/printer_port_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/dialog_service.h"
#include "platform/forms/scripted_dialogs.h"

namespace mervascoconfig {
namespace {

using platform::forms::Form;
using platform::forms::ScriptedDialogs;

// The texts of the six lists and the paper-cut box, in tab order; operator<< prints them joined by
// "|" when a comparison fails.
struct Shown {
  std::string port, baud_rate, parity, databits, stopbit, flow_control, paper_cut;
  bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << s.port << "|" << s.baud_rate << "|" << s.parity << "|" << s.databits << "|"
             << s.stopbit << "|" << s.flow_control << "|" << s.paper_cut;
}

Shown ShownBy(const Form& d) {
  return {d["cboPort"].Text(),     d["cboBaudRate"].Text(), d["cboParity"].Text(),
          d["cboDatabits"].Text(), d["cboStopbit"].Text(),  d["cboFlowControl"].Text(),
          d["txtPaperCut"].Text()};
}

// Loads the dialog over `stored` and returns what it shows.
Shown Show(PrinterPortSettings stored) {
  // The dialog holds a reference to `stored`, the by-value copy, which lives until this function
  // returns; nothing clicks OK here.
  frmPTSerialConfig dialog(stored);
  dialog.Load();
  return ShownBy(dialog);
}

TEST(frmPTSerialConfig, TheWindowAndItsLists) {
  PrinterPortSettings settings;
  frmPTSerialConfig dialog(settings);
  dialog.Load();
  EXPECT_EQ(dialog.Caption(), "Printer Settings");
  EXPECT_EQ(dialog.Width(), 4440);
  EXPECT_EQ(dialog.Height(), 4665);
  EXPECT_EQ(dialog["lblPort"].Text(), "Port ");
  EXPECT_EQ(dialog["lblPaperCut"].Text(), "Paper Cut Sequence (Hexadecimal)");
  const auto& ports = dialog["cboPort"].Items();
  // 258 items: the two parallel ports, then COM1 to COM256.
  ASSERT_EQ(ports.size(), 258u);
  EXPECT_EQ(ports[0], "LPT1");
  EXPECT_EQ(ports[1], "LPT2");
  EXPECT_EQ(ports[2], "COM1");
  EXPECT_EQ(ports[257], "COM256");
  EXPECT_EQ(dialog["cboParity"].Items(),
            (std::vector<std::string>{"EVEN", "ODD", "NONE", "SPACE", "MARK"}));
  EXPECT_EQ(dialog["cboFlowControl"].Items(),
            (std::vector<std::string>{"Xon/Xoff", "Hardware", "None"}));
  // Tab order: the six lists, the paper cut, OK, Cancel.
  std::vector<std::string> order;
  // Starting at the port list and moving on nine times records each control that takes the focus;
  // no label ever appears.
  dialog["cboPort"].SetFocus();
  for (int i = 0; i < 9; ++i) {
    order.push_back(dialog.ActiveControl()->Key());
    dialog.MoveFocusOn();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"cboPort", "cboBaudRate", "cboParity", "cboDatabits",
                                             "cboStopbit", "cboFlowControl", "txtPaperCut", "cmdOK",
                                             "cmdCancel"}));
}

TEST(frmPTSerialConfig, ShowsTheStoredValuesOverTheDefaults) {
  const std::string kCut = "1B64040D0A1B690D0A";
  // Fields in declaration order: port, baud rate, parity, data bits, stop bits, flow control ID,
  // cut sequence.
  PrinterPortSettings all_set{"COM12", 19200, "odd", 7, 1.5, 1, "1D5600"};
  PrinterPortSettings zero;
  struct Case {
    const char* why;
    PrinterPortSettings stored;
    Shown shown;
  } cases[] = {
      {"all empty or zero: flow control 0 is None",
       zero,
       {"COM1", "9600", "NONE", "8", "1", "None", kCut}},
      {"every value", all_set, {"COM12", "19200", "ODD", "7", "1.5", "Xon/Xoff", "1D5600"}},
      {"LPT2", {"LPT2", 0, "", 0, 0, 2, ""}, {"LPT2", "9600", "NONE", "8", "1", "Hardware", kCut}},
      {"COM300 fails its test",
       {"COM300", 110, "Xyz", 4, 3, 3, ""},
       {"COM1", "110", "NONE", "8", "1", "Hardware", kCut}},
      {"XYZ7 passes the test but is not listed: the showing ends",
       {"XYZ7", 19200, "odd", 7, 2, 0, "1D"},
       {"COM1", "9600", "NONE", "8", "1", "Hardware", ""}},
  };
  // In the XYZ7 case the port throws first, so every later list keeps its default and the
  // paper-cut box stays empty.
  for (const Case& c : cases) EXPECT_EQ(Show(c.stored), c.shown) << c.why;
}

TEST(frmPTSerialConfig, OkStoresWhatIsShownAndCancelNothing) {
  ScriptedDialogs dialogs;
  platform::forms::ScopedDialogService use(dialogs);
  PrinterPortSettings settings;  // all empty: the dialog shows its defaults
  // The action runs when the dialog is shown modally; clicking OK with nothing changed stores the
  // defaults.
  dialogs.WhenShown("frmPTSerialConfig", [](Form& d) { d["cmdOK"].Click(); });
  {
    frmPTSerialConfig dialog(settings);
    platform::forms::ShowModal(dialog);
  }
  // The shown defaults convert back: "9600" to 9600, "None" to flow control 0, the default cut
  // sequence as text.
  EXPECT_EQ(settings, (PrinterPortSettings{"COM1", 9600, "NONE", 8, 1.0, 0, "1B64040D0A1B690D0A"}));

  dialogs.WhenShown("frmPTSerialConfig", [](Form& d) {
    d["cboPort"].Choose(d["cboPort"].FindItem("LPT1"));
    d["cboStopbit"].Choose(d["cboStopbit"].FindItem("1.5"));
    d["cboFlowControl"].Choose(d["cboFlowControl"].FindItem("Hardware"));
    d["txtPaperCut"].SetText("not hex!");
    d["cmdOK"].Click();
  });
  {
    frmPTSerialConfig dialog(settings);
    platform::forms::ShowModal(dialog);
  }
  // The box accepts any text; "not hex!" is stored unchanged.
  EXPECT_EQ(settings, (PrinterPortSettings{"LPT1", 9600, "NONE", 8, 1.5, 2, "not hex!"}))
      << "the cut sequence is stored as typed";

  const PrinterPortSettings before = settings;
  // Two scripts are queued for the loop's two showings; Unused() of 0 below confirms both were
  // taken.
  dialogs.WhenShown("frmPTSerialConfig", [](Form& d) {
    d["cboBaudRate"].Choose(0);
    d["txtPaperCut"].SetText("00");
    d["cmdCancel"].Click();
  });
  dialogs.WhenShown("frmPTSerialConfig", [](Form& d) {
    d["cboBaudRate"].Choose(0);
    // Unloading directly stands for the close box; like Cancel it writes nothing back, even after
    // a list changed.
    d.Unload();  // the close box
  });
  for (int i = 0; i < 2; ++i) {
    frmPTSerialConfig dialog(settings);
    platform::forms::ShowModal(dialog);
  }
  EXPECT_EQ(settings, before);
  EXPECT_EQ(dialogs.Unused(), 0u);
}

}  // namespace
}  // namespace mervascoconfig

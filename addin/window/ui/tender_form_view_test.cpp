// The split-tender dialog's Qt view: amounts typed in the decimal form into
// the boxes of entry mode enable the Process buttons; the close box does
// not close it; Cancel All does.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "addin/core/addin_state.h"
#include "addin/window/tender_form.h"
#include "addin/window/ui/addin_form_view.h"
#include "addin/window/ui/addin_windows_testing.h"
#include "addin/window/window_testing.h"
#include "platform/number_locale.h"
#include "platform/windows/snapshot.h"
#include "tests/support/temp_folder.h"
#include "tests/support/widgets.h"

namespace ccaddin {
namespace {

using fakes::Child;

TEST(TenderFormViewTest, EntryModeTypedInDecimalForm) {
  fakes::ScopedAddinWindows windows;
  fakes::ScopedAlwaysOnTop always_on_top{false};
  platform::ScopedDecimalSeparator point{"."};
  testsupport::TempFolder folder;
  const char* keep = std::getenv("W6_PNG");
  AddinSettings& s = CreditCardCommon::Settings();
  s.Reset();
  s.bDecimalInSplitTender = true;
  s.lBaseCurrencyExponent = 2;
  AddinState& state = CreditCardCommon::State();
  state.oTender = TTender();
  state.oTender.InitialiseTender(0, 1000, 0, 0);
  frmTender& form = CreditCardCommon::TenderDialog();
  bool acted = false;
  testsupport::WhenModalShows([&](QWidget& view) {
    acted = true;
    EXPECT_EQ(view.windowTitle(), "Credit Card Transaction");
    EXPECT_EQ(Child<QLabel>(view, "capTotalTender").text(), "TOTAL TENDER VALUE IS 10.00");
    auto& row1 = Child<QLineEdit>(view, "txtTender1");
    auto& row2 = Child<QLineEdit>(view, "txtTender2");
    row1.setFocus();
    // 10.00 back to nothing, then 6.00 shifted in from the right.
    for (int i = 0; i < 5; ++i) QTest::keyClick(&row1, Qt::Key_Backspace);
    QTest::keyClicks(&row1, "600");
    row2.setFocus();
    QTest::keyClicks(&row2, "400");
    EXPECT_EQ(row1.text(), "6.00");
    EXPECT_EQ(row2.text(), "4.00");
    EXPECT_TRUE(Child<QPushButton>(view, "cmdProcess1").isEnabled());
    EXPECT_TRUE(Child<QPushButton>(view, "cmdProcess2").isEnabled());
    EXPECT_FALSE(Child<QPushButton>(view, "cmdProcess3").isEnabled());
    const std::string path =
        keep ? std::string(keep) : (std::filesystem::path(folder.path()) / "tender.png").string();
    ASSERT_TRUE(platform::windows::SaveWindowPng(view, path));
    EXPECT_FALSE(platform::windows::IsBlankImage(QImage(QString::fromStdString(path))));
    view.close();
    EXPECT_TRUE(form.Loaded()) << "the close box does nothing";
    // Nothing authorised: Cancel All has nothing to cancel and closes.
    QTest::mouseClick(&Child<QPushButton>(view, "cmdCancel"), Qt::LeftButton);
  });
  state.bTransactionComplete = true;
  platform::forms::ShowModal(form);
  EXPECT_TRUE(acted);
  EXPECT_FALSE(form.Loaded());
  EXPECT_FALSE(state.bTransactionComplete);
  s.Reset();
}

}  // namespace
}  // namespace ccaddin

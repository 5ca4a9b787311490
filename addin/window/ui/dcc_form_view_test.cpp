// The currency-conversion dialog and the keyed-details panel as the Qt
// views show them (offscreen).
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "addin/core/addin_state.h"
#include "addin/window/dcc_form.h"
#include "addin/window/dcc_form_testing.h"
#include "addin/window/transaction_form.h"
#include "addin/window/transaction_form_testing.h"
#include "addin/window/ui/addin_windows_testing.h"
#include "addin/window/ui/dcc_form_view.h"
#include "addin/window/window_testing.h"
#include "platform/forms/timer_service.h"
#include "platform/number_locale.h"
#include "platform/windows/snapshot.h"
#include "tests/support/temp_folder.h"
#include "tests/support/widgets.h"

namespace ccaddin {
namespace {

using fakes::Child;

// The switch's narrative, with what a page must not do here: a script, a
// picture of this machine and a link.
std::string Narrative(const std::string& picture) {
  return "<p><b>Pay in your own currency</b></p>"
         "<script>window.location = 'http://example.invalid/ran';</script>"
         "<img src=\"file://" +
         picture + "\"><img src=\"pic.png\"><p><a href=\"http://example.invalid/\">Details</a></p>";
}

// A real picture file is written to disk first, so a picture that does not show cannot be
// explained by a missing file.
TEST(DccFormViewTest, OfferPageShowsTextOnlyAndEnterRejects) {
  fakes::ScopedAddinWindows windows;
  fakes::ScopedAlwaysOnTop always_on_top{false};
  const platform::ScopedDecimalSeparator separator{std::string(".")};
  testsupport::TempFolder folder;
  const std::string picture = (std::filesystem::path(folder.path()) / "pic.png").string();
  {
    // A plain red image is saved, so the file exists and is readable.
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(picture)));
  }
  // Settings are reset before and after the test, so other tests start from defaults.
  CreditCardCommon::Settings().Reset();
  fakes::ExampleOffer(Narrative(picture));
  const AddinState& s = CreditCardCommon::State();
  frmDcc& dialog = CreditCardCommon::DccDialog();
  bool acted = false;
  testsupport::WhenModalShows([&](QWidget& view) {
    acted = true;
    auto* dcc = dynamic_cast<DccFormView*>(&view);
    ASSERT_NE(dcc, nullptr);
    InertTextBrowser& page = dcc->Browser();
    EXPECT_EQ(view.windowTitle(), "Credit Card Transaction");
    EXPECT_EQ(Child<QLabel>(view, "capTitle").text(), "DYNAMIC CURRENCY CONVERSION OFFERING");
    // These texts come from the example offer that fakes::ExampleOffer set up.
    EXPECT_EQ(Child<QLineEdit>(view, "txtCustAmount").text(), "112.50 EUR (Euro)");
    EXPECT_EQ(Child<QPushButton>(view, "cmdAccept").text(), "Pay in EUR");
    // The text shows, bold as written.
    const QString text = page.toPlainText();
    EXPECT_TRUE(text.contains("Pay in your own currency")) << text.toStdString();
    EXPECT_TRUE(text.contains("Details"));
    QTextCursor bold = page.document()->find("Pay in your own currency");
    ASSERT_FALSE(bold.isNull());
    // Formatting written in the HTML survives even though every resource is refused.
    EXPECT_GE(bold.charFormat().fontWeight(), QFont::Bold);
    // The pictures were asked for and given nothing.
    EXPECT_GE(page.Refused(), 1);
    // The document holds no image under the file's URL, so nothing was loaded or cached for it.
    EXPECT_TRUE(page.document()
                    ->resource(QTextDocument::ImageResource,
                               QUrl::fromLocalFile(QString::fromStdString(picture)))
                    .isNull());
    // source() is empty because the page was set with setHtml rather than loaded from a URL.
    EXPECT_TRUE(page.source().isEmpty());
    // The link goes nowhere.
    QTextCursor link = page.document()->find("Details");
    ASSERT_FALSE(link.isNull());
    // A click at the link's position must not navigate: afterwards the source is still empty and
    // the text unchanged.
    QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, page.cursorRect(link).center());
    EXPECT_TRUE(page.source().isEmpty());
    EXPECT_EQ(page.toPlainText(), text);
    // When W4_PNG is set it names where the picture is kept; otherwise the picture goes in the
    // test's temporary folder.
    const char* keep = std::getenv("W4_PNG");
    const std::string png =
        keep ? std::string(keep) : (std::filesystem::path(folder.path()) / "dcc.png").string();
    EXPECT_TRUE(testsupport::SavedPicture(view, png));
    // The focus starts on the merchant's currency: Enter pays in it.
    ASSERT_NE(dialog.ActiveControl(), nullptr);
    // The focus starts on cmdReject, so Return there rejects the offer and bDccAccepted stays
    // false.
    EXPECT_EQ(dialog.ActiveControl()->Name(), "cmdReject");
    QTest::keyClick(&Child<QPushButton>(view, "cmdReject"), Qt::Key_Return);
  });
  platform::forms::ShowModal(dialog);
  EXPECT_TRUE(acted);
  EXPECT_FALSE(dialog.Loaded());
  EXPECT_FALSE(s.bDccAccepted);
  CreditCardCommon::Settings().Reset();
}

TEST(DccFormViewTest, KeyedDetailsPanel) {
  fakes::ScopedAddinWindows windows;
  fakes::ScopedAlwaysOnTop always_on_top{false};
  platform::forms::ManualTimers timers;  // the start does not run
  platform::forms::ScopedTimerService use_timers(timers);
  CreditCardCommon::Settings().Reset();
  CreditCardCommon::Settings().lOperatingMode = 1;
  CreditCardCommon::Settings().bCardEnquiry = true;
  frmTransaction& form = CreditCardCommon::TransactionWindow();
  bool acted = false;
  testsupport::WhenModalShows([&](QWidget& view) {
    acted = true;
    TransactionFormTestPeer peer(form);
    // A card that asks for no CV2, address or post code.
    ASSERT_EQ(
        peer.CardEnquiry().BreakOutPayLoad("1,0,476173******0010,2812,,,C,VISA,,826,,0,,,,,K,,,,"),
        0);
    // Start date and issue are disabled before the panel is shown, so only the remaining fields
    // are in play.
    form["txtStartDate"].SetEnabled(false);
    form["txtIssue"].SetEnabled(false);
    peer.SetState(STATE_TRANS_INFO);
    peer.DisplayState();
    auto& expiry = Child<QLineEdit>(view, "txtExpDate");
    auto& cont = Child<QPushButton>(view, "cmdContinueTransInfo");
    EXPECT_FALSE(cont.isEnabled());
    QTest::keyClicks(&expiry, "12/2");
    // The filter drops the slash, so 12/2 shows as 122. Three digits are not a full expiry, so
    // Continue stays off.
    EXPECT_EQ(expiry.text(), "122");
    EXPECT_FALSE(cont.isEnabled());
    QTest::keyClicks(&expiry, "6");
    EXPECT_TRUE(cont.isEnabled()) << "the fourth digit completes the expiry";
    auto& cv2 = Child<QLineEdit>(view, "txtCV2");
    ASSERT_TRUE(form["txtCV2"].SetFocus());
    // Letters are dropped from the CV2 box: 1a2b3 gives 123.
    QTest::keyClicks(&cv2, "1a2b3");
    EXPECT_EQ(cv2.text(), "123");
    // Return moves the focus on to the next field without changing the CV2 text.
    QTest::keyClick(&cv2, Qt::Key_Return);
    EXPECT_EQ(cv2.text(), "123");
    ASSERT_NE(form.ActiveControl(), nullptr);
    EXPECT_EQ(form.ActiveControl()->Name(), "txtAddress");
    EXPECT_EQ(peer.FocusField(), 5);
    form["cmdCancel"].SetEnabled(true);
    // Closing the view ends the modal show; after it returns, the test only checks that the hook
    // ran.
    view.close();
  });
  platform::forms::ShowModal(form);
  EXPECT_TRUE(acted);
  CreditCardCommon::Settings().Reset();
}

}  // namespace
}  // namespace ccaddin

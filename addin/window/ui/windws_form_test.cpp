/*
 * Tests SetTopMostWindow against real Qt widgets. It sets and clears the stay-on-top hint on shown
 * and hidden windows without moving or hiding them, gives 0 for handles that are not a top-level
 * window, and keeps a modal dialog in its exec loop. OnTop checks the hint on both the widget and
 * its native window.
 */
#include "addin/window/ui/windws_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "tests/support/widgets.h"

namespace ccaddin {
namespace {

// The native window must exist, since windowHandle() is dereferenced here; callers make it first
// with winId().
bool OnTop(const QWidget& window) {
  return window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
         window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}

TEST(TWindwsForm, SetsAndClearsTheHintInPlace) {
  for (bool shown : {true, false}) {
    QWidget window;
    window.setGeometry(40, 50, 300, 200);
    if (shown) window.show();
    // winId() makes the native window even for the hidden case, so the handle is non-zero and
    // windowHandle() is valid.
    window.winId();
    const QRect geometry = window.geometry();
    const int32_t hwnd = WindowHandleOf(window);
    ASSERT_NE(hwnd, 0);

    EXPECT_NE(TWindwsForm().SetTopMostWindow(hwnd, true), 0);
    EXPECT_TRUE(OnTop(window));
    EXPECT_EQ(window.geometry(), geometry);
    EXPECT_EQ(window.isVisible(), shown);
    // Here the flags already match, so SetStaysOnTop returns early, and the result still follows
    // Topmost.
    EXPECT_NE(TWindwsForm().SetTopMostWindow(hwnd, true), 0) << "again";

    EXPECT_EQ(TWindwsForm().SetTopMostWindow(hwnd, false), 0);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window.geometry(), geometry);
    EXPECT_EQ(window.isVisible(), shown);
  }
}

TEST(TWindwsForm, AnIdThatIsNoTopLevelWindowGivesZero) {
  QWidget window;
  auto* child = new QWidget(&window);
  window.show();
  child->winId();  // a native child: a window id, but not a top-level window
  const int32_t child_id = WindowHandleOf(*child);
  ASSERT_NE(child_id, 0);
  EXPECT_EQ(TWindwsForm().SetTopMostWindow(child_id, true), 0);
  EXPECT_FALSE(child->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // 0 is turned away at once; -1 and an offset id match no top-level widget's handle.
  for (int32_t id : {0, -1, WindowHandleOf(window) + 1000}) {
    EXPECT_EQ(TWindwsForm().SetTopMostWindow(id, true), 0) << id;
  }
  EXPECT_FALSE(OnTop(window));
}

// A modal dialog stays in its loop: changing the hint does not hide it.
TEST(TWindwsForm, AModalDialogStaysOpen) {
  QDialog dialog;
  bool stayed = false;
  testsupport::WhenModalShows([&](QWidget& modal) {
    const int32_t hwnd = WindowHandleOf(modal);
    EXPECT_NE(TWindwsForm().SetTopMostWindow(hwnd, true), 0);
    EXPECT_EQ(TWindwsForm().SetTopMostWindow(hwnd, false), 0);
    EXPECT_NE(TWindwsForm().SetTopMostWindow(hwnd, true), 0);
    stayed = modal.isVisible() && QApplication::activeModalWidget() == &modal;
    // Accepted only if its loop is still running once this returns.
    QTimer::singleShot(0, &modal, [&modal] { static_cast<QDialog&>(modal).accept(); });
  });
  // The fallback reject makes exec return Rejected, so a hung dialog fails the test rather than
  // blocking it.
  QTimer::singleShot(20000, &dialog, &QDialog::reject);  // a failing test ends
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

}  // namespace
}  // namespace ccaddin

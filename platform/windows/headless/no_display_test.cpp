#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/forms/dialog_service.h"
#include "platform/windows/qt_application.h"
#include "platform/windows/qt_dialog_service.h"
#include "tests/support/scoped_env.h"

namespace platform::windows {
namespace {

class AskForm final : public forms::Form {
 public:
  AskForm() : Form("frmAsk") {}
  bool loaded = false;
  bool answered_no = false;

 protected:
  void Form_Load() override { loaded = true; }
  void SetNegativeAnswer() override { answered_no = true; }
};

// Qt would abort the process on a platform it cannot open: no application
// is made, and the show reads as closed with the negative answer.
TEST(NoDisplay, AShowIsRefusedAndTheProcessLives) {
  testsupport::ScopedEnv display("DISPLAY", "");  // set but empty: no display either
  testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  testsupport::ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  EXPECT_FALSE(HasDisplay());

  QtDialogs().Register("frmAsk");
  forms::ScopedDialogService use(QtDialogs());
  AskForm dialog;
  forms::ShowModal(dialog);
  EXPECT_TRUE(dialog.answered_no);
  EXPECT_FALSE(dialog.loaded);
  EXPECT_FALSE(dialog.Loaded());
  EXPECT_EQ(WindowsApplication(), nullptr);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(NoDisplay, AnyOfTheThreeVariablesIsADisplay) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    testsupport::ScopedEnv display("DISPLAY", std::nullopt);
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    testsupport::ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    testsupport::ScopedEnv set(name, "x");
    EXPECT_TRUE(HasDisplay()) << name;
  }
}

}  // namespace
}  // namespace platform::windows

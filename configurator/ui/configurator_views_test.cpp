#include "configurator/ui/configurator_views.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "configurator/tms_call_dialog.h"
#include "platform/forms/dialog_service.h"
#include "platform/windows/snapshot.h"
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
    list->setCurrentIndex(list->findText("Upload log files from ped"));
    EXPECT_TRUE(dialog->findChild<QLabel*>("lblDesc")->text().contains("upload it's log files"));
    saved = platform::windows::SaveWindowPng(*dialog, png);
    picture.load(QString::fromStdString(png));
    dialog->findChild<QPushButton*>("cmdTms")->click();
  });
  int32_t selected = -1;
  frmTms dialog(selected);
  platform::forms::ShowModal(dialog);
  EXPECT_EQ(selected, 2);
  EXPECT_TRUE(saved);
  EXPECT_FALSE(platform::windows::IsBlankImage(picture));
}

}  // namespace
}  // namespace mervascoconfig

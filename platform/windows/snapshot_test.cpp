/*
 * Checks that SaveWindowPng paints a window that was never shown into a readable, non-blank PNG,
 * that it fails when the target folder does not exist, and where IsBlankImage draws the line
 * between blank and painted.
 */
#include "platform/windows/snapshot.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <filesystem>

#include "tests/support/temp_folder.h"

namespace platform::windows {
namespace {

class SnapshotTest : public ::testing::Test {
 protected:
  testsupport::TempFolder folder_;
  // Declared after folder_, so the folder already exists when its path is read here.
  std::filesystem::path dir_ = folder_.path();
};

TEST_F(SnapshotTest, SavesAPaintedPictureOfAWindowNeverShown) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel("Serial line"));
  layout->addWidget(new QPushButton("&OK"));
  const std::string path = (dir_ / "window.png").string();

  ASSERT_TRUE(SaveWindowPng(window, path));
  QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull());
  // A picture narrower than the layout's size hint could not hold both the label and the button.
  EXPECT_GE(image.width(), window.sizeHint().width());
  EXPECT_FALSE(IsBlankImage(image));
}

TEST_F(SnapshotTest, UnwritablePathFails) {
  QWidget window;
  window.resize(20, 20);
  // "missing" is never created, so the PNG cannot be written.
  EXPECT_FALSE(SaveWindowPng(window, (dir_ / "missing" / "w.png").string()));
}

TEST(IsBlankImage, OneColourIsBlank) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::white);
  EXPECT_TRUE(IsBlankImage(image));
  image.setPixel(7, 7, qRgb(0, 0, 0));
  EXPECT_FALSE(IsBlankImage(image));
  EXPECT_TRUE(IsBlankImage(QImage()));
}

}  // namespace
}  // namespace platform::windows

#include "platform/windows/snapshot.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <filesystem>

namespace platform::windows {
namespace {

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("snapshot_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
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
  EXPECT_GE(image.width(), window.sizeHint().width());
  EXPECT_FALSE(IsBlankImage(image));
}

TEST_F(SnapshotTest, UnwritablePathFails) {
  QWidget window;
  window.resize(20, 20);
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

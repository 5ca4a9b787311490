/*
 * Qt view of the wizard form. The constructor hands the form the prompt service, turns its busy
 * signal into an application-wide wait cursor, flattens each page's frame, bolds the headings and
 * paints the welcome picture. The destructor unhooks the busy callback and restores any cursor
 * still overridden, and each show centres the window on its screen.
 */
#include "configurator/ui/wizard_view.h"

#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <string>

#include "platform/windows/qt_prompt_service.h"

namespace mervascoconfig {

namespace {

// The welcome page's picture: a payment card over a till's receipt roll.
QPixmap WelcomePicture(QSize size) {
  // Drawn at the label's size when the view is built, and drawn only then.
  QPixmap picture(size);
  picture.fill(Qt::white);
  QPainter paint(&picture);
  paint.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, QColor(0x1F, 0x4E, 0x8C));
  sky.setColorAt(1, QColor(0x8F, 0xB8, 0xE6));
  paint.fillRect(picture.rect(), sky);
  const int w = size.width();
  const int h = size.height();
  // The receipt.
  paint.setBrush(Qt::white);
  paint.setPen(Qt::NoPen);
  paint.drawRect(w / 4, h / 6, w / 2, h / 2);
  paint.setPen(QPen(QColor(0x90, 0x90, 0x90), 2));
  for (int line = 0; line < 6; ++line) {
    // Six rules spaced evenly down the receipt: with h = 300, the first sits at y = 66 and each
    // next one 21 lower.
    const int y = h / 6 + 16 + line * (h / 2 - 24) / 6;
    paint.drawLine(w / 4 + 8, y, w * 3 / 4 - 8, y);
  }
  // The card.
  paint.setPen(Qt::NoPen);
  paint.setBrush(QColor(0xE0, 0x9A, 0x1C));
  // The card's height follows the width (0.47 w), and its top at 58% of the height overlaps the
  // receipt, which ends at about 67%.
  const QRectF card(w / 8.0, h * 0.58, w * 0.75, w * 0.47);
  paint.drawRoundedRect(card, 8, 8);
  paint.setBrush(QColor(0xF4, 0xD7, 0x6E));
  paint.drawRoundedRect(QRectF(card.left() + 10, card.top() + card.height() / 3, 22, 16), 3, 3);
  return picture;
}

void MakeBold(QWidget& widget, double scale) {
  QFont font = widget.font();
  font.setBold(true);
  if (scale != 1.0) font.setPointSizeF(font.pointSizeF() * scale);
  widget.setFont(font);
}

}  // namespace

WizardView::WizardView(frmMervascoConfig& wizard, QWidget* owner)
    : FormView(wizard, owner), wizard_(wizard) {
  wizard.SetPrompts(platform::windows::GetPromptService());
  wizard.OnBusyChanged([this](bool busy) {
    // Acts only on a change, so Qt's cursor stack gets exactly one push and one pop for each busy
    // phase.
    if (busy == cursor_overridden_) return;
    cursor_overridden_ = busy;
    if (busy) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  });
  for (int page = 0; page < frmMervascoConfig::kPageCount; ++page) {
    auto* frame = static_cast<QGroupBox*>(WidgetOf(wizard("fraInstall", page)));
    frame->setFlat(true);
    // The selector names this frame by its object name, so the style does not spread to group
    // boxes inside the page.
    frame->setStyleSheet(QStringLiteral("QGroupBox#%1 { border: none; margin: 0; padding: 0; }")
                             .arg(frame->objectName()));
    if (page == 0) {
      QPalette white = frame->palette();
      white.setColor(QPalette::Window, Qt::white);
      frame->setPalette(white);
      frame->setAutoFillBackground(true);
    }
    // Pages without a heading are skipped, because Find returns null for them.
    if (platform::forms::Control* heading = wizard.Find("lblHeading", page))
      MakeBold(*WidgetOf(*heading), 1.6);
  }
  MakeBold(*WidgetOf(wizard["Label1"]), 2.0);
  MakeBold(*WidgetOf(wizard["lblInstalling"]), 1.0);
  MakeBold(*WidgetOf(wizard["lblWait"]), 1.0);
  auto* picture = static_cast<QLabel*>(WidgetOf(wizard["imgLogo"]));
  picture->setPixmap(WelcomePicture(picture->size()));
}

WizardView::~WizardView() {
  wizard_.OnBusyChanged(nullptr);
  // Pops the cursor when the view is destroyed while busy, since the unhooked callback can no
  // longer do it.
  if (cursor_overridden_) QApplication::restoreOverrideCursor();
}

void WizardView::showEvent(QShowEvent* event) {
  FormView::showEvent(event);
  // Centres on the screen's available area; a view that has no screen stays where it is.
  if (QScreen* on = screen()) move(on->availableGeometry().center() - rect().center());
}

}  // namespace mervascoconfig

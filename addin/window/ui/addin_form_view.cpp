/*
 * Builds the Qt view shared by the add-in's windows. Each view binds itself to its form's
 * presenter as that presenter's window and draws a logo into the form's picLogo label, if it has
 * one. It converts between the presenter's twips and the widget's pixels at the widget's logical
 * DPI. RegisterAddinViews tells the dialog service which view class to build for each form name,
 * and InstallAddinWindows publishes that service as the process's dialog service. The destructor
 * detaches from the presenter only while the presenter still points at this view, so a newer view
 * that took over is left in place.
 */
#include "addin/window/ui/addin_form_view.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include "addin/window/dcc_form.h"
#include "addin/window/keypad_form.h"
#include "addin/window/question_box_form.h"
#include "addin/window/tender_form.h"
#include "addin/window/transaction_form.h"
#include "addin/window/ui/dcc_form_view.h"
#include "addin/window/ui/windws_form.h"

namespace ccaddin {

namespace {

// The add-in's own logo: a card on a blue field with the product's initials.
QPixmap MakeLogo(const QSize& size) {
  // A null pixmap cannot be painted on, so an empty label size falls back to a 1x1 pixmap.
  QPixmap logo(size.isEmpty() ? QSize(1, 1) : size);
  logo.fill(Qt::transparent);
  QPainter p(&logo);
  p.setRenderHint(QPainter::Antialiasing);
  // Every shape is placed relative to this inset area, so the logo scales with the label's height.
  // For a label 40 px tall the area is 36 high, the card is 32.4 x 21.6 and the text is 14 px.
  const QRectF area = QRectF(logo.rect()).adjusted(2, 2, -2, -2);
  p.setBrush(QColor(0x1f, 0x4e, 0x8c));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(area, 8, 8);
  const QRectF card(area.left() + 8, area.top() + area.height() * 0.2, area.height() * 0.9,
                    area.height() * 0.6);
  p.setBrush(QColor(0xf2, 0xc1, 0x4e));
  p.drawRoundedRect(card, 4, 4);
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(static_cast<int>(area.height() * 0.4));
  p.setFont(font);
  // The text starts card width plus 16 from the area's left edge. The card itself starts 8 in, so
  // this leaves an 8 px gap after the card.
  p.drawText(area.adjusted(card.width() + 16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
             "MERVASCO");
  return logo;
}

}  // namespace

AddinFormView::AddinFormView(AddinForm& form, QWidget* owner)
    : FormView(form, owner), presenter_(form) {
  presenter_.SetWindow(this);
  if (const platform::forms::Control* logo = form.Find("picLogo")) {
    if (auto* label = qobject_cast<QLabel*>(WidgetOf(*logo))) {
      label->setPixmap(MakeLogo(label->size()));
      // The pixmap is drawn once at the label's current size, and scaling keeps it filling the
      // label if the label is resized later.
      label->setScaledContents(true);
    }
  }
}

AddinWindow::Metrics AddinFormView::ScreenMetrics() const {
  Metrics m;
  // Both axes are converted with the horizontal logical DPI.
  const double dpi = logicalDpiX();
  if (const QScreen* s = screen()) {
    m.screen_width = platform::windows::TwipsFromPixels(s->geometry().width(), dpi);
    m.screen_height = platform::windows::TwipsFromPixels(s->geometry().height(), dpi);
  }
  // The frame size is the difference between frameGeometry and geometry, which only means
  // something once the window is shown. While the window is hidden, the frame fields keep the
  // values Metrics defaults them to.
  if (isVisible()) {
    m.frame_width =
        platform::windows::TwipsFromPixels(frameGeometry().width() - geometry().width(), dpi);
    m.frame_height =
        platform::windows::TwipsFromPixels(frameGeometry().height() - geometry().height(), dpi);
  }
  return m;
}

void AddinFormView::MoveTo(platform::forms::Twips left, platform::forms::Twips top) {
  const double dpi = logicalDpiX();
  move(platform::windows::PixelsFromTwips(left, dpi), platform::windows::PixelsFromTwips(top, dpi));
}

void AddinFormView::Repaint() {
  repaint();
}

AddinFormView::~AddinFormView() {
  if (presenter_.Window() == this) presenter_.SetWindow(nullptr);
}

void AddinFormView::MakeTopMost() {
  winId();  // the window gets its native id before it is first shown
  TWindwsForm().SetTopMostWindow(WindowHandleOf(*this), true);
}

void RegisterAddinViews(platform::windows::QtDialogService& service) {
  service.Register<AddinFormView, frmKeypad>("frmKeypad");
  service.Register<AddinFormView, frmQuestionBox>("frmQuestionBox");
  service.Register<AddinFormView, frmTransaction>("frmTransaction");
  service.Register<AddinFormView, frmTender>("frmTender");
  // The currency-conversion dialog gets its own view class, which adds a page browser to the
  // common view.
  service.Register<DccFormView, frmDcc>("frmDcc");
}

void InstallAddinWindows() {
  platform::windows::QtDialogService& service = platform::windows::QtDialogs();
  RegisterAddinViews(service);
  // Views are registered before the service is published, so no dialog shown through the service
  // meets an unregistered form name.
  platform::forms::SetDialogService(&service);
  UseQuestionBox();
}

}  // namespace ccaddin

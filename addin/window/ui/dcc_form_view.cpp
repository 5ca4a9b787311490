/*
 * Builds the currency-conversion dialog's view. The form's WebBrowser1 control hosts a text
 * browser that renders the page as HTML while refusing, and counting, every resource the browser
 * or its document asks for. The view registers itself with the dialog as its browser when
 * constructed and unregisters when destroyed, so the dialog's NavigateBlank and WriteDocument
 * calls reach only a live widget.
 */
#include "addin/window/ui/dcc_form_view.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "platform/windows/text.h"

namespace ccaddin {

QVariant InertDocument::loadResource(int type, const QUrl& name) {
  (void)type;
  (void)name;
  // Returning an empty QVariant leaves the resource missing; an img tag, for example, shows no
  // picture.
  ++refused_;
  return {};
}

InertTextBrowser::InertTextBrowser(QWidget* parent)
    : QTextBrowser(parent), document_(new InertDocument(this)) {
  setDocument(document_);
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setSearchPaths({});
  setReadOnly(true);
}

QVariant InertTextBrowser::loadResource(int type, const QUrl& name) {
  (void)type;
  (void)name;
  ++refused_;
  return {};
}

DccFormView::DccFormView(frmDcc& form, QWidget* owner) : AddinFormView(form, owner), dialog_(form) {
  if (QWidget* place = WidgetOf(form["WebBrowser1"])) {
    auto* layout = new QVBoxLayout(place);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new InertTextBrowser(place);
    browser_->setObjectName("WebBrowser1Page");
    layout->addWidget(browser_);
  }
  for (const char* name : {"cmdReject", "cmdAccept"})
    if (auto* button = qobject_cast<QPushButton*>(WidgetOf(form[name])))
      button->setAutoDefault(true);
  dialog_.SetBrowser(this);
}

DccFormView::~DccFormView() {
  dialog_.SetBrowser(nullptr);
}

void DccFormView::NavigateBlank() {
  // browser_ stays null when the form has no WebBrowser1 widget, and both writes then do nothing.
  if (browser_ != nullptr) browser_->clear();
}

void DccFormView::WriteDocument(const std::string& document) {
  if (browser_ != nullptr) browser_->setHtml(platform::windows::ToQString(document));
}

}  // namespace ccaddin

// The Qt view of the currency-conversion offer dialog: the form's controls,
// and the switch's narrative as a page in a text browser that only shows
// it. The page runs no script, follows no link and loads nothing: every
// resource it names (an image, a style sheet, a file of this machine) reads
// as missing. Enter presses the button that has the focus.
#pragma once

#include <QTextBrowser>
#include <QTextDocument>

#include "addin/window/dcc_form.h"
#include "addin/window/ui/addin_form_view.h"

namespace ccaddin {

// A page document that loads no resource: not through its browser, and
// not from a file of its own either.
class InertDocument final : public QTextDocument {
 public:
  explicit InertDocument(QObject* parent) : QTextDocument(parent) {}
  // How many resources the page asked for (none was given).
  int Refused() const { return refused_; }

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  int refused_ = 0;
};

// A text browser that loads no resource and opens no link.
class InertTextBrowser final : public QTextBrowser {
 public:
  explicit InertTextBrowser(QWidget* parent = nullptr);
  QVariant loadResource(int type, const QUrl& name) override;
  // How many resources the page asked for (none was given).
  int Refused() const { return refused_ + document_->Refused(); }

 private:
  InertDocument* document_;
  int refused_ = 0;
};

class DccFormView final : public AddinFormView, public DccBrowser {
 public:
  explicit DccFormView(frmDcc& form, QWidget* owner = nullptr);
  ~DccFormView() override;

  void NavigateBlank() override;
  void WriteDocument(const std::string& document) override;
  InertTextBrowser& Browser() const { return *browser_; }

 private:
  frmDcc& dialog_;
  InertTextBrowser* browser_ = nullptr;
};

}  // namespace ccaddin

// The Qt view of a form of the form model (platform/forms/form.h): a dialog
// that mirrors the form's controls and hands the user's clicks, keys, typed
// text, focus and close back to them. Positions and sizes are twips, 1440
// an inch at the screen's logical DPI (15 a pixel at 96 DPI).
//
// Each control becomes a widget named by its key ("txtEntry",
// "cmdNumeric(3)"): a label, a push button, a frame (a group box whose
// title is its caption), a combo box that takes no typing for a drop-down
// list and an editable one for a combo box, a list widget for a list box, a
// tab bar for a tab strip, a tree widget of columns for a list view, or a
// FilteredLineEdit whose typing goes through the control's KeyPress. Menus
// stand on a menu bar at the top of the window, their commands as actions
// with their shortcuts; the controls' twips count from below the bar. A change of the model shows
// at once, whoever makes it (a handler, or a timer ticking inside a wait). The close box and Esc
// ask the form's Unload; the dialog ends when the form has closed.
//
// A window's own view derives from it where it needs more than the model
// holds (a picture, a web page).
#pragma once

#include <QDialog>
#include <map>

class QAction;
class QMenuBar;

#include "platform/forms/form.h"

namespace platform::windows {

int PixelsFromTwips(forms::Twips twips, double dpi);
forms::Twips TwipsFromPixels(int pixels, double dpi);

class FormView : public QDialog {
 public:
  explicit FormView(forms::Form& form, QWidget* owner = nullptr);
  ~FormView() override;

  forms::Form& form() const { return form_; }
  // The widget of a control of the form (a menu command's: none).
  QWidget* WidgetOf(const forms::Control& control) const;
  // A menu command's action.
  QAction* ActionOf(const forms::Control& control) const;
  // The height of the menu bar in pixels (0 without menus).
  int MenuBarHeight() const;

 protected:
  // A window the user can size: the form's size is its first size, and the
  // user's sizes go back into the form.
  void SetSizeable();
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

  // The close box and Esc: the form decides.
  void reject() override;

 private:
  QWidget* Make(forms::Control& control);
  void Sync(const forms::Control& control);
  void SyncForm();
  void SyncAll();
  void FocusChanged(QWidget* now);

  forms::Form& form_;
  std::map<const forms::Control*, QWidget*> widgets_;
  std::map<const QWidget*, forms::Control*> controls_;
  std::map<const forms::Control*, QAction*> actions_;
  QMenuBar* menu_bar_ = nullptr;
  int menu_height_ = 0;
  bool sizeable_ = false;
  bool sized_ = false;
  QMetaObject::Connection focus_;
  bool ended_ = false;
};

}  // namespace platform::windows

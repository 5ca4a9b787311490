/*
 * Shows a form model as a modal Qt dialog and keeps the two in step. The constructor makes one
 * widget or menu action per control through Make, chains the tab order, syncs every control, and
 * then registers an observer with the form, so each later change of a control re-runs Sync on it
 * and a null change re-runs SyncForm. User input flows the other way through the signal handlers
 * made in Make, which call the control's Click, Choose, SetText or KeyPress and then often Sync
 * again so that anything the model refused is put back on the screen. The maps `widgets_`,
 * `actions_` and `controls_` tie controls to widgets in both directions. SyncForm ends the dialog
 * once the form is no longer loaded.
 */
#include "platform/windows/form_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTreeWidget>
#include <cmath>

#include "platform/windows/filtered_line_edit.h"
#include "platform/windows/text.h"

namespace platform::windows {

using forms::Control;
using forms::ControlKind;

// Rounds to the nearest pixel: at 96 DPI, 1440 twips give 96 pixels, and 22 twips give 22 * 96 /
// 1440 = 1.47, which rounds to 1.
int PixelsFromTwips(forms::Twips twips, double dpi) {
  return static_cast<int>(std::lround(twips * dpi / forms::kTwipsPerInch));
}

// This is the inverse of PixelsFromTwips, and it is also rounded: 1 pixel at 120 DPI gives 1440 /
// 120 = 12 twips.
forms::Twips TwipsFromPixels(int pixels, double dpi) {
  return static_cast<forms::Twips>(std::lround(pixels * forms::kTwipsPerInch / dpi));
}

namespace {

// The background of a box or list: the window background, or the button
// face of a disabled one (SetControlEnabled), painted in `paint_role`.
void ApplyBackColour(QWidget& widget, forms::SystemColour colour, QPalette::ColorRole paint_role) {
  // The colour comes from the application's active palette rather than from the widget's own
  // palette, so a box that was painted as disabled earlier returns to the true window colour when
  // it is enabled again.
  QPalette palette = widget.palette();
  const auto role = colour == forms::SystemColour::kButtonFace ? QPalette::Button : QPalette::Base;
  palette.setColor(paint_role, QApplication::palette().color(QPalette::Active, role));
  widget.setPalette(palette);
}

// Whether a list widget already shows `items`.
template <typename CountOf, typename TextOf>
bool SameItems(const std::vector<std::string>& items, CountOf count, TextOf text) {
  // With no items and an empty widget, the two are counted as the same, and nothing is refilled.
  if (count() != static_cast<int>(items.size())) return false;
  for (int i = 0; i < count(); ++i) {
    if (FromQString(text(i)) != items[static_cast<size_t>(i)]) return false;
  }
  return true;
}

// The row's key is kept in column 0 under Qt::UserRole, because Sync compares these keys to decide
// whether the rows on screen are still the start of the model's rows. The new item has no owner
// until the view adopts it.
QTreeWidgetItem* RowItem(const forms::ListRow& row) {
  QStringList texts;
  for (const std::string& cell : row.cells) texts << ToQString(cell);
  auto* item = new QTreeWidgetItem(texts);
  item->setData(0, Qt::UserRole, ToQString(row.key));
  return item;
}

}  // namespace

FormView::FormView(forms::Form& form, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      form_(form) {
  // Tests find this window among the top-level widgets by this name.
  setObjectName(ToQString(form.Name()));
  setModal(true);
  // The bar must exist before the Make loop, because Make adds each menu to it directly. At most
  // one bar is made, however many menus there are.
  for (const auto& control : form.Controls()) {
    if (control->Kind() == ControlKind::kMenu && menu_bar_ == nullptr) {
      menu_bar_ = new QMenuBar(this);
      menu_bar_->setObjectName(QStringLiteral("menuBar"));
    }
  }
  // Make finds a container's widget by lookup, so a container has to come before its controls in
  // Controls(). The tab order follows the order of Controls(), and it skips menu commands, because
  // Make returns null for them. It also skips menus and any widget that takes no focus.
  QWidget* previous = nullptr;
  for (const auto& control : form.Controls()) {
    QWidget* widget = Make(*control);
    if (widget != nullptr && control->Kind() != ControlKind::kMenu &&
        widget->focusPolicy() != Qt::NoFocus) {
      if (previous != nullptr) setTabOrder(previous, widget);
      previous = widget;
    }
  }
  // The menus first: the other controls stand below the bar they fill.
  for (const auto& control : form.Controls()) {
    const ControlKind kind = control->Kind();
    if (kind == ControlKind::kMenu || kind == ControlKind::kMenuItem) Sync(*control);
  }
  // SyncAll stores the menu bar's height. showEvent compares against that stored height, so a bar
  // that grows once the window is styled moves every control down again.
  SyncAll();
  // A null control means that something about the form itself changed, such as its caption, size,
  // focus or loaded state.
  form_.SetObserver([this](const Control* changed) {
    if (changed != nullptr) {
      Sync(*changed);
    } else {
      SyncForm();
    }
  });
  form_.SetRefresher([this] { repaint(); });
  // The connection is kept so that the destructor can remove it. After that, the application's
  // focus changes no longer reach a view that has been destroyed.
  focus_ = connect(qApp, &QApplication::focusChanged, this,
                   [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

FormView::~FormView() {
  // Everything the form or the application could call into this view is removed here, so the form
  // can outlive it.
  disconnect(focus_);
  form_.SetObserver(nullptr);
  form_.SetRefresher(nullptr);
}

QWidget* FormView::WidgetOf(const Control& control) const {
  const auto it = widgets_.find(&control);
  return it == widgets_.end() ? nullptr : it->second;
}

QAction* FormView::ActionOf(const Control& control) const {
  const auto it = actions_.find(&control);
  return it == actions_.end() ? nullptr : it->second;
}

int FormView::MenuBarHeight() const {
  // This is the bar's preferred height, and both the positions of top-level controls and the
  // window's fixed height add it.
  return menu_bar_ == nullptr ? 0 : menu_bar_->sizeHint().height();
}

void FormView::SyncAll() {
  menu_height_ = MenuBarHeight();
  for (const auto& control : form_.Controls()) Sync(*control);
  SyncForm();
}

void FormView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The bar's height is final once the window is styled.
  if (MenuBarHeight() != menu_height_) SyncAll();
}

void FormView::SetSizeable() {
  sizeable_ = true;
  // Setting the window flags replaces the dialog hints. The constructor's SyncForm already fixed
  // the size, so the limits are lifted here before SyncForm resizes the window once.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  SyncForm();
}

void FormView::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The bar stands at the top of the window and stretches across its full width.
  if (menu_bar_ != nullptr) menu_bar_->setGeometry(0, 0, width(), MenuBarHeight());
  // The size is written back only after SyncForm has given the first size. That first resize then
  // writes back the form's own size, minus the menu bar, in twips.
  if (sizeable_ && sized_) {
    form_.SetSize(TwipsFromPixels(width(), logicalDpiX()),
                  TwipsFromPixels(height() - MenuBarHeight(), logicalDpiY()));
  }
}

QWidget* FormView::Make(Control& control) {
  // A control with a container goes inside that container's widget, and its twips count from the
  // container's corner.
  QWidget* parent = control.Container() != nullptr ? WidgetOf(*control.Container()) : this;
  QWidget* widget = nullptr;
  switch (control.Kind()) {
    case ControlKind::kLabel: {
      auto* label = new QLabel(parent);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      widget = label;
      break;
    }
    case ControlKind::kButton: {
      auto* button = new QPushButton(parent);
      // No button becomes the dialog's automatic default, so Enter in a box is left to the box's
      // KeyPress.
      button->setAutoDefault(false);
      connect(button, &QPushButton::clicked, this, [&control] { control.Click(); });
      widget = button;
      break;
    }
    case ControlKind::kFrame:
      widget = new QGroupBox(parent);
      break;
    case ControlKind::kCheckBox:
    case ControlKind::kOptionButton: {
      QAbstractButton* button = nullptr;
      if (control.Kind() == ControlKind::kCheckBox) {
        button = new QCheckBox(parent);
      } else {
        // The model keeps the group: one selected, the others cleared.
        button = new QRadioButton(parent);
        // Qt's own exclusivity would clear the other buttons of the group without the model seeing
        // it.
        button->setAutoExclusive(false);
      }
      connect(button, &QAbstractButton::clicked, this, [this, &control] {
        control.Click();
        Sync(control);  // a click the control dropped shows the model's value again
      });
      widget = button;
      break;
    }
    case ControlKind::kPicture:
      widget = new QLabel(parent);
      break;
    case ControlKind::kProgressBar:
      widget = new QProgressBar(parent);
      break;
    case ControlKind::kDropDownList: {
      auto* list = new QComboBox(parent);
      list->setEditable(false);
      // Only the user's picks: Sync blocks the signals while it mirrors.
      connect(list, &QComboBox::currentIndexChanged, this, [this, &control](int index) {
        control.Choose(index);
        Sync(control);  // a pick the control refused shows the model's choice again
      });
      widget = list;
      break;
    }
    case ControlKind::kListBox: {
      auto* list = new QListWidget(parent);
      connect(list, &QListWidget::currentRowChanged, this, [this, &control](int row) {
        control.Choose(row);
        Sync(control);
      });
      widget = list;
      break;
    }
    case ControlKind::kComboBox: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);
      connect(combo, &QComboBox::currentIndexChanged, this, [this, &control](int index) {
        // Typing in the editable part moves the index to -1. That is not a pick, so only the
        // model's text is changed, through textEdited.
        if (index >= 0) control.Choose(index);
        Sync(control);
      });
      connect(combo->lineEdit(), &QLineEdit::textEdited, this,
              [&control](const QString& text) { control.SetText(FromQString(text)); });
      widget = combo;
      break;
    }
    case ControlKind::kTabStrip: {
      auto* tabs = new QTabBar(parent);
      connect(tabs, &QTabBar::currentChanged, this, [this, &control](int index) {
        control.Choose(index);
        Sync(control);
      });
      widget = tabs;
      break;
    }
    case ControlKind::kListView: {
      auto* view = new QTreeWidget(parent);
      view->setRootIsDecorated(false);
      view->setUniformRowHeights(true);
      view->setSelectionBehavior(QAbstractItemView::SelectRows);
      widget = view;
      break;
    }
    case ControlKind::kMenu: {
      // The title stays empty until Sync sets it from the model.
      auto* menu = menu_bar_->addMenu(QString());
      widget = menu;
      break;
    }
    case ControlKind::kMenuItem: {
      auto* menu = qobject_cast<QMenu*>(
          control.Container() != nullptr ? WidgetOf(*control.Container()) : nullptr);
      // A command whose container is not a menu still gets an action. That action is owned by the
      // dialog, so its shortcut works even though no menu shows it.
      auto* action = menu != nullptr ? menu->addAction(QString()) : new QAction(this);
      addAction(action);  // its shortcut works wherever the focus is in the window
      action->setObjectName(ToQString(control.Key()));
      connect(action, &QAction::triggered, this, [&control] { control.Click(); });
      actions_[&control] = action;
      // No widget is recorded, so WidgetOf gives null for a command, and Sync takes the action
      // path.
      return nullptr;
    }
    case ControlKind::kTextBox: {
      auto* box = new FilteredLineEdit(parent);
      box->SetKeyFilter([&control](int16_t key) { return control.KeyPress(key); });
      box->SetTakesNoTyping(control.TakesNoTyping());
      connect(box, &QLineEdit::textEdited, this,
              [&control](const QString& text) { control.SetText(FromQString(text)); });
      widget = box;
      break;
    }
  }
  // The key becomes the object name, which is how findChild reaches a control's widget.
  widget->setObjectName(ToQString(control.Key()));
  widgets_[&control] = widget;
  controls_[widget] = &control;
  return widget;
}

void FormView::Sync(const Control& control) {
  const forms::ControlState& state = control.State();
  const QString text = ToQString(state.text);
  // A menu command has an action and no widget, so it returns before any geometry is set.
  if (QAction* action = ActionOf(control)) {
    action->setText(text);
    action->setShortcut(QKeySequence(ToQString(state.shortcut)));
    action->setEnabled(state.enabled);
    action->setVisible(state.visible);
    return;
  }
  QWidget* widget = WidgetOf(control);
  if (widget == nullptr) return;
  if (control.Kind() == ControlKind::kMenu) {
    auto* menu = static_cast<QMenu*>(widget);
    menu->setTitle(text);
    menu->menuAction()->setEnabled(state.enabled);
    menu->menuAction()->setVisible(state.visible);
    return;
  }
  const double dpi_x = logicalDpiX();
  const double dpi_y = logicalDpiY();
  // Only top-level controls are pushed below the bar. For example, a top of 120 twips at 96 DPI
  // gives 8 pixels plus the bar's height.
  const int below_menu = control.Container() == nullptr ? MenuBarHeight() : 0;
  widget->setGeometry(PixelsFromTwips(state.left, dpi_x),
                      PixelsFromTwips(state.top, dpi_y) + below_menu,
                      PixelsFromTwips(state.width, dpi_x), PixelsFromTwips(state.height, dpi_y));
  widget->setEnabled(state.enabled);
  widget->setHidden(!state.visible);
  switch (control.Kind()) {
    case ControlKind::kMenu:
    case ControlKind::kMenuItem:
      break;
    case ControlKind::kListBox: {
      auto* list = static_cast<QListWidget*>(widget);
      // The blocker stays in place until the end of the case, so none of the changes below calls
      // back into Choose.
      const QSignalBlocker quiet(list);
      if (!SameItems(
              state.items, [list] { return list->count(); },
              [list](int i) { return list->item(i)->text(); })) {
        list->clear();
        for (const std::string& item : state.items) list->addItem(ToQString(item));
      }
      list->setCurrentRow(state.list_index);
      ApplyBackColour(*list, state.back_colour, QPalette::Base);
      break;
    }
    case ControlKind::kComboBox: {
      auto* combo = static_cast<QComboBox*>(widget);
      const QSignalBlocker quiet(combo);
      if (!SameItems(
              state.items, [combo] { return combo->count(); },
              [combo](int i) { return combo->itemText(i); })) {
        combo->clear();
        for (const std::string& item : state.items) combo->addItem(ToQString(item));
      }
      // Setting the index can replace the edit text with the item's text, so the model's text is
      // put back after it.
      combo->setCurrentIndex(state.list_index);
      // A maximum length of zero or less means no limit of the model's own, and that is shown as
      // 32767.
      combo->lineEdit()->setMaxLength(state.max_length > 0 ? static_cast<int>(state.max_length)
                                                           : 32767);
      // Rewriting text that has not changed would move the cursor while the user types, since
      // every edit syncs back here.
      if (FromQString(combo->currentText()) != state.text) combo->setEditText(text);
      ApplyBackColour(*combo, state.back_colour, QPalette::Base);
      break;
    }
    case ControlKind::kTabStrip: {
      auto* tabs = static_cast<QTabBar*>(widget);
      const QSignalBlocker quiet(tabs);
      if (!SameItems(
              state.items, [tabs] { return tabs->count(); },
              [tabs](int i) { return tabs->tabText(i); })) {
        while (tabs->count() > 0) tabs->removeTab(0);
        for (const std::string& item : state.items) tabs->addTab(ToQString(item));
      }
      tabs->setCurrentIndex(state.list_index);
      break;
    }
    case ControlKind::kListView: {
      auto* view = static_cast<QTreeWidget*>(widget);
      QTreeWidgetItem* header = view->headerItem();
      if (!SameItems(
              state.columns, [header] { return header->columnCount(); },
              [header](int i) { return header->text(i); })) {
        QStringList headers;
        for (const std::string& column : state.columns) headers << ToQString(column);
        // The column count is set before the labels, so that a shorter list of columns also drops
        // the old columns that are no longer needed.
        view->setColumnCount(static_cast<int>(headers.size()));
        view->setHeaderLabels(headers);
      }
      // Rows are added at the end or cleared: add what is new, else refill.
      const int shown = view->topLevelItemCount();
      // If the keys shown are the start of the model's keys, only the new rows are added. For
      // example, shown keys 1K and 2K with model keys 1K, 2K and 3K add only 3K. After ClearRows,
      // the two shown rows exceed the model's zero rows, so the view is cleared and nothing is
      // added.
      bool prefix = shown <= static_cast<int>(state.rows.size());
      for (int i = 0; prefix && i < shown; ++i) {
        prefix = FromQString(view->topLevelItem(i)->data(0, Qt::UserRole).toString()) ==
                 state.rows[static_cast<size_t>(i)].key;
      }
      if (!prefix) {
        view->clear();
      }
      for (size_t i = static_cast<size_t>(view->topLevelItemCount()); i < state.rows.size(); ++i)
        view->addTopLevelItem(RowItem(state.rows[i]));
      break;
    }
    case ControlKind::kLabel:
      static_cast<QLabel*>(widget)->setText(text);
      break;
    case ControlKind::kButton:
      static_cast<QPushButton*>(widget)->setText(text);
      break;
    case ControlKind::kFrame:
      static_cast<QGroupBox*>(widget)->setTitle(text);
      break;
    case ControlKind::kCheckBox:
    case ControlKind::kOptionButton: {
      auto* button = static_cast<QAbstractButton*>(widget);
      const QSignalBlocker quiet(button);
      button->setText(text);
      // Checking is set by the model's value, and any value other than 0 shows the button as
      // checked.
      button->setCheckable(true);
      button->setChecked(state.value != 0);
      break;
    }
    case ControlKind::kPicture:
      break;
    case ControlKind::kProgressBar:
      // The range is set before the value, so the value is kept within the new range.
      static_cast<QProgressBar*>(widget)->setRange(state.minimum, state.maximum);
      static_cast<QProgressBar*>(widget)->setValue(state.value);
      break;
    case ControlKind::kDropDownList: {
      auto* list = static_cast<QComboBox*>(widget);
      const QSignalBlocker quiet(list);
      bool same = list->count() == static_cast<int>(state.items.size());
      for (int i = 0; same && i < list->count(); ++i)
        same = FromQString(list->itemText(i)) == state.items[static_cast<size_t>(i)];
      if (!same) {
        list->clear();
        for (const std::string& item : state.items) list->addItem(ToQString(item));
      }
      list->setCurrentIndex(state.list_index);
      // A list that takes no typing paints its face with the button role.
      ApplyBackColour(*list, state.back_colour, QPalette::Button);
      break;
    }
    case ControlKind::kTextBox: {
      auto* box = static_cast<FilteredLineEdit*>(widget);
      // The limit is set before the text, so the text that Qt shows is held to the new maximum
      // length.
      box->setMaxLength(state.max_length > 0 ? static_cast<int>(state.max_length) : 32767);
      if (FromQString(box->text()) != state.text) box->setText(text);
      // An empty password character means plain echo, and the style sheet is cleared so that an
      // earlier mask character does not remain.
      if (state.password_char.empty()) {
        box->setEchoMode(QLineEdit::Normal);
        box->setStyleSheet(QString());
      } else {
        box->setEchoMode(QLineEdit::Password);
        box->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }")
                               .arg(ToQString(state.password_char).at(0).unicode()));
      }
      ApplyBackColour(*box, state.back_colour, QPalette::Base);
      break;
    }
  }
}

void FormView::SyncForm() {
  setWindowTitle(ToQString(form_.Caption()));
  // A size of zero in either direction leaves the window as it is. The fixed height also includes
  // the menu bar, because the form's height counts from below it.
  if (form_.Width() > 0 && form_.Height() > 0) {
    const QSize size(PixelsFromTwips(form_.Width(), logicalDpiX()),
                     PixelsFromTwips(form_.Height(), logicalDpiY()) + MenuBarHeight());
    if (!sizeable_) {
      setFixedSize(size);
    } else if (!sized_) {
      sized_ = true;
      resize(size);
    }
  }
  if (const Control* active = form_.ActiveControl()) {
    QWidget* widget = WidgetOf(*active);
    // Checking the focus first stops a loop: setFocus raises focusChanged, FocusChanged then calls
    // the control's SetFocus, and that may sync the form again.
    if (widget != nullptr && focusWidget() != widget) widget->setFocus(Qt::OtherFocusReason);
  }
  // SyncForm runs on every change the form reports, so `ended_` makes sure the dialog is ended
  // only once.
  if (!form_.Loaded() && !ended_) {
    ended_ = true;
    QDialog::done(QDialog::Rejected);
  }
}

void FormView::FocusChanged(QWidget* now) {
  // Focus moving to a widget that Make did not record, or moving to no widget, is ignored.
  const auto it = controls_.find(now);
  if (it != controls_.end()) it->second->SetFocus();
}

void FormView::reject() {
  // The dialog is not closed here. If Form_Unload cancels, the form stays loaded and the window
  // stays open. Otherwise SyncForm ends the dialog once it sees the form unloaded.
  if (form_.Loaded()) {
    form_.Unload();
    return;
  }
  // This is reached only when the form has already unloaded.
  QDialog::reject();
}

}  // namespace platform::windows

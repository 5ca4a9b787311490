#include "platform/windows/form_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <cmath>

#include "platform/windows/filtered_line_edit.h"
#include "platform/windows/text.h"

namespace platform::windows {

using forms::Control;
using forms::ControlKind;

int PixelsFromTwips(forms::Twips twips, double dpi) {
  return static_cast<int>(std::lround(twips * dpi / forms::kTwipsPerInch));
}

forms::Twips TwipsFromPixels(int pixels, double dpi) {
  return static_cast<forms::Twips>(std::lround(pixels * forms::kTwipsPerInch / dpi));
}

namespace {

// The background of a box or list: the window background, or the button
// face of a disabled one (SetControlEnabled), painted in `paint_role`.
void ApplyBackColour(QWidget& widget, forms::SystemColour colour, QPalette::ColorRole paint_role) {
  QPalette palette = widget.palette();
  const auto role = colour == forms::SystemColour::kButtonFace ? QPalette::Button : QPalette::Base;
  palette.setColor(paint_role, QApplication::palette().color(QPalette::Active, role));
  widget.setPalette(palette);
}

}  // namespace

FormView::FormView(forms::Form& form, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      form_(form) {
  setObjectName(ToQString(form.Name()));
  setModal(true);
  QWidget* previous = nullptr;
  for (const auto& control : form.Controls()) {
    QWidget* widget = Make(*control);
    if (widget->focusPolicy() != Qt::NoFocus) {
      if (previous != nullptr) setTabOrder(previous, widget);
      previous = widget;
    }
    Sync(*control);
  }
  SyncForm();
  form_.SetObserver([this](const Control* changed) {
    if (changed != nullptr) {
      Sync(*changed);
    } else {
      SyncForm();
    }
  });
  focus_ = connect(qApp, &QApplication::focusChanged, this,
                   [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

FormView::~FormView() {
  disconnect(focus_);
  form_.SetObserver(nullptr);
}

QWidget* FormView::WidgetOf(const Control& control) const {
  const auto it = widgets_.find(&control);
  return it == widgets_.end() ? nullptr : it->second;
}

QWidget* FormView::Make(Control& control) {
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
  widget->setObjectName(ToQString(control.Key()));
  widgets_[&control] = widget;
  controls_[widget] = &control;
  return widget;
}

void FormView::Sync(const Control& control) {
  QWidget* widget = WidgetOf(control);
  if (widget == nullptr) return;
  const forms::ControlState& state = control.State();
  const double dpi_x = logicalDpiX();
  const double dpi_y = logicalDpiY();
  widget->setGeometry(PixelsFromTwips(state.left, dpi_x), PixelsFromTwips(state.top, dpi_y),
                      PixelsFromTwips(state.width, dpi_x), PixelsFromTwips(state.height, dpi_y));
  widget->setEnabled(state.enabled);
  widget->setHidden(!state.visible);
  const QString text = ToQString(state.text);
  switch (control.Kind()) {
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
      button->setCheckable(true);
      button->setChecked(state.value != 0);
      break;
    }
    case ControlKind::kPicture:
      break;
    case ControlKind::kProgressBar:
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
      box->setMaxLength(state.max_length > 0 ? static_cast<int>(state.max_length) : 32767);
      if (FromQString(box->text()) != state.text) box->setText(text);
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
  if (form_.Width() > 0 && form_.Height() > 0) {
    setFixedSize(PixelsFromTwips(form_.Width(), logicalDpiX()),
                 PixelsFromTwips(form_.Height(), logicalDpiY()));
  }
  if (const Control* active = form_.ActiveControl()) {
    QWidget* widget = WidgetOf(*active);
    if (widget != nullptr && focusWidget() != widget) widget->setFocus(Qt::OtherFocusReason);
  }
  if (!form_.Loaded() && !ended_) {
    ended_ = true;
    QDialog::done(QDialog::Rejected);
  }
}

void FormView::FocusChanged(QWidget* now) {
  const auto it = controls_.find(now);
  if (it != controls_.end()) it->second->SetFocus();
}

void FormView::reject() {
  if (form_.Loaded()) {
    form_.Unload();
    return;
  }
  QDialog::reject();
}

}  // namespace platform::windows

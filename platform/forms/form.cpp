/*
 * Models controls, timers and forms with no toolkit. Every state change goes through Control::Set
 * or a form setter, which skips equal values and tells the form's observer. User actions (Click,
 * KeyPress, Type, Choose) are dropped unless the form is loaded and the control reachable, and
 * handlers run only while it is loaded. Form::Load restores the design values captured on the
 * first load, starts the timers through the timer service, builds the view and runs Form_Load;
 * Unload and CloseUnanswered end the show through EndShow, which stops the timers.
 */
#include "platform/forms/form.h"

#include <stdexcept>

namespace platform::forms {

namespace {

// The code Type treats as removing the last character.
constexpr int16_t kBackspace = 8;

}  // namespace

// Control

Control::Control(Form& owner, std::string name, int index, ControlKind kind, Control* container)
    : owner_(owner),
      name_(std::move(name)),
      index_(index),
      kind_(kind),
      container_(container),
      takes_no_typing_(kind == ControlKind::kDropDownList || kind == ControlKind::kListBox ||
                       kind == ControlKind::kTabStrip) {}

// Name "cmdNumeric" with index 3 gives "cmdNumeric(3)"; kNoIndex gives the bare name.
std::string Control::Key() const {
  if (index_ == kNoIndex) return name_;
  return name_ + "(" + std::to_string(index_) + ")";
}

template <typename T>
void Control::Set(T ControlState::*field, T value) {
  if (state_.*field == value) return;
  state_.*field = std::move(value);
  owner_.Changed(this);
}

void Control::SetText(std::string_view text) {
  // Cut before comparing: with max 4, "abcdef" stores "abcd", and setting "abcdef" again changes
  // nothing.
  if (state_.max_length > 0 && text.size() > state_.max_length)
    text = text.substr(0, state_.max_length);
  if (state_.text == text) return;
  Set(&ControlState::text, std::string(text));
  // A combo box's typed text chooses the item it equals, or none.
  if (kind_ == ControlKind::kComboBox) Set(&ControlState::list_index, FindItem(text));
  // Change runs after both fields are set, so its handler already sees the matching list index.
  if (owner_.Loaded() && on_change_) on_change_();
}

void Control::SetMaxLength(size_t max_length) {
  Set(&ControlState::max_length, max_length);
  // The cut goes through Set directly, so no Change handler runs.
  if (max_length > 0 && state_.text.size() > max_length)
    Set(&ControlState::text, state_.text.substr(0, max_length));
}

void Control::SetValue(int value) {
  if (state_.value == value) return;
  // The others of the group, the option buttons with this container (null: the form), are cleared
  // through Set, not SetValue, so none of them runs Click.
  if (kind_ == ControlKind::kOptionButton && value != 0) {
    for (const auto& other : owner_.controls_) {
      if (other.get() != this && other->kind_ == ControlKind::kOptionButton &&
          other->container_ == container_) {
        other->Set(&ControlState::value, 0);
      }
    }
  }
  Set(&ControlState::value, value);
  // A check box runs Click on any change, an option button only when selected.
  const bool raises =
      kind_ == ControlKind::kCheckBox || (kind_ == ControlKind::kOptionButton && value != 0);
  if (raises && owner_.Loaded() && on_click_) on_click_();
}

void Control::SetEnabled(bool enabled) {
  Set(&ControlState::enabled, enabled);
}
void Control::SetVisible(bool visible) {
  Set(&ControlState::visible, visible);
}
void Control::SetLeft(Twips left) {
  Set(&ControlState::left, left);
}
void Control::SetTop(Twips top) {
  Set(&ControlState::top, top);
}
void Control::SetWidth(Twips width) {
  Set(&ControlState::width, width);
}
void Control::SetHeight(Twips height) {
  Set(&ControlState::height, height);
}
void Control::Move(Twips left, Twips top, Twips width, Twips height) {
  SetLeft(left);
  SetTop(top);
  SetWidth(width);
  SetHeight(height);
}
void Control::SetPasswordChar(std::string_view mask) {
  Set(&ControlState::password_char, std::string(mask));
}
void Control::SetMinimum(int minimum) {
  Set(&ControlState::minimum, minimum);
}

void Control::SetMaximum(int maximum) {
  Set(&ControlState::maximum, maximum);
}

void Control::SetBackColour(SystemColour colour) {
  Set(&ControlState::back_colour, colour);
}

void Control::Clear() {
  Set(&ControlState::items, std::vector<std::string>());
  Set(&ControlState::list_index, -1);
  Set(&ControlState::text, std::string());
}

void Control::AddItem(std::string_view item) {
  std::vector<std::string> items = state_.items;
  items.emplace_back(item);
  Set(&ControlState::items, std::move(items));
}

void Control::SetListIndex(int index) {
  // -1 is allowed; with two items, 2 throws before anything changes.
  if (index < -1 || index >= ListCount()) {
    throw std::out_of_range("no item " + std::to_string(index) + " in " + Key() + " on " +
                            owner_.Name());
  }
  // Choosing the current item again keeps the text and runs no Click.
  if (index == state_.list_index) return;
  Set(&ControlState::list_index, index);
  Set(&ControlState::text, index < 0 ? std::string() : state_.items[static_cast<size_t>(index)]);
  if (owner_.Loaded() && on_click_) on_click_();
}

void Control::SetColumns(std::vector<std::string> columns) {
  Set(&ControlState::columns, std::move(columns));
}

void Control::AddRow(std::string key, std::vector<std::string> cells) {
  std::vector<ListRow> rows = state_.rows;
  rows.push_back(ListRow{std::move(key), std::move(cells)});
  Set(&ControlState::rows, std::move(rows));
}

void Control::ClearRows() {
  Set(&ControlState::rows, std::vector<ListRow>());
}

void Control::SetShortcut(std::string_view shortcut) {
  Set(&ControlState::shortcut, std::string(shortcut));
}

// Walks the container chain up to the form, so a disabled or hidden frame makes every control
// inside it unreachable.
bool Control::Reachable() const {
  for (const Control* c = this; c != nullptr; c = c->container_) {
    if (!c->Enabled() || !c->Visible()) return false;
  }
  return true;
}

// Labels, frames, pictures, progress bars, menus and menu commands never take the focus.
bool Control::Focusable() const {
  return (kind_ == ControlKind::kTextBox || kind_ == ControlKind::kButton ||
          kind_ == ControlKind::kDropDownList || kind_ == ControlKind::kCheckBox ||
          kind_ == ControlKind::kOptionButton || kind_ == ControlKind::kListBox ||
          kind_ == ControlKind::kComboBox || kind_ == ControlKind::kTabStrip ||
          kind_ == ControlKind::kListView) &&
         Reachable();
}

bool Control::SetFocus() {
  if (!Focusable()) return false;
  // Only a real move of the focus notifies, as a form change (null), and runs GotFocus.
  if (owner_.active_ != this) {
    owner_.active_ = this;
    owner_.Changed(nullptr);
    if (owner_.Loaded() && on_got_focus_) on_got_focus_();
  }
  return true;
}

bool Control::HasFocus() const {
  return owner_.active_ == this;
}

void Control::Click() {
  // Check boxes and option buttons run Click through SetValue, so a click on an option button
  // already selected does nothing.
  if (!owner_.Loaded() || !Reachable()) return;
  if (kind_ == ControlKind::kCheckBox) {
    SetValue(state_.value == 0 ? 1 : 0);
  } else if (kind_ == ControlKind::kOptionButton) {
    SetValue(1);
  } else if (on_click_) {
    on_click_();
  }
}

int16_t Control::KeyPress(int16_t key) {
  // 0 drops the key; with no handler the key goes through unchanged.
  if (!owner_.Loaded() || !Reachable() || takes_no_typing_) return 0;
  return on_key_press_ ? on_key_press_(key) : key;
}

void Control::Type(std::string_view keys) {
  // Read as unsigned, so the bytes 0x80 to 0xFF stay positive codes.
  for (unsigned char c : keys) {
    const int16_t key = KeyPress(c);
    // A backspace on an empty box does nothing.
    if (key == kBackspace) {
      if (!Text().empty()) SetText(std::string_view(Text()).substr(0, Text().size() - 1));
    } else if (key >= ' ' && key <= 0xFF) {
      // One SetText per key, so Change runs once per character and a longest text cuts off further
      // typing.
      SetText(Text() + static_cast<char>(key));
    }
  }
}

void Control::Choose(int index) {
  // Dropped for a choice the user cannot make; SetListIndex from code has no such check.
  if (!owner_.Loaded() || !Reachable()) return;
  SetListIndex(index);
}

// Exact byte comparison; with equal items the first one wins.
int Control::FindItem(std::string_view text) const {
  for (size_t i = 0; i < state_.items.size(); ++i) {
    if (state_.items[i] == text) return static_cast<int>(i);
  }
  return -1;
}

bool Control::SelectText(std::string_view text) {
  const int index = FindItem(text);
  if (index < 0) return false;
  SetListIndex(index);
  return true;
}

void SetControlEnabled(bool bEnable, Control& ctl) {
  ctl.SetEnabled(bEnable);
  ctl.SetBackColour(bEnable ? SystemColour::kWindowBackground : SystemColour::kButtonFace);
}

// TimerControl

TimerControl::TimerControl(Form& owner, std::string name, Millis interval, bool enabled)
    : owner_(owner),
      name_(std::move(name)),
      interval_(interval),
      enabled_(enabled),
      design_interval_(interval),
      design_enabled_(enabled) {}

void TimerControl::SetInterval(Millis interval) {
  // Before Start this only changes the value, since Start puts back the design interval.
  interval_ = interval;
  if (running_) running_->SetInterval(interval);
}

void TimerControl::SetEnabled(bool enabled) {
  // Only a real change reaches the running timer, so enabling an enabled timer keeps its count.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (running_) running_->SetEnabled(enabled);
}

// Each load starts from the design interval and state with a new timer; its callback captures
// this, and Stop or this object's end releases running_.
void TimerControl::Start(TimerService& service) {
  interval_ = design_interval_;
  enabled_ = design_enabled_;
  running_ = service.Create(name_, [this] { Tick(); });
  running_->SetInterval(interval_);
  running_->SetEnabled(enabled_);
}

void TimerControl::Stop() {
  running_.reset();
}

void TimerControl::Tick() {
  // Ignores ticks while disabled, with an interval of 0 or less, after the form has closed, or
  // during this timer's own tick, whose handler may pump, as a nested RunModal does.
  if (ticking_ || !enabled_ || interval_.count() <= 0 || !owner_.Loaded()) return;
  ticking_ = true;
  // Clears ticking_ on every way out of the handler.
  struct Done {
    bool& ticking;
    ~Done() { ticking = false; }
  } done{ticking_};
  if (on_tick_) on_tick_();
}

// Form

Form::Form(std::string name) : name_(std::move(name)) {}

Form::~Form() = default;

void Form::SetCaption(std::string_view caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  Changed(nullptr);
}

void Form::SetSize(Twips width, Twips height) {
  if (width_ == width && height_ == height) return;
  width_ = width;
  height_ = height;
  Changed(nullptr);
  // Form_Resize runs after the observer has been told, and only on a loaded form.
  if (loaded_) Form_Resize();
}

Control& Form::Add(std::string_view name, ControlKind kind, Control* container) {
  return Add(name, kNoIndex, kind, container);
}

Control& Form::Add(std::string_view name, int index, ControlKind kind, Control* container) {
  // A duplicate name and index throws before anything is added.
  if (Find(name, index) != nullptr) {
    throw std::invalid_argument("control " + std::string(name) + " is on " + name_ + " already");
  }
  if (container != nullptr && &container->Owner() != this) {
    throw std::invalid_argument("the container of " + std::string(name) + " is not on " + name_);
  }
  controls_.push_back(std::make_unique<Control>(*this, std::string(name), index, kind, container));
  Control& added = *controls_.back();
  // The key views the control's own name_, which lives as long as the control in controls_.
  by_name_.emplace(std::pair<std::string_view, int>(added.Name(), index), &added);
  return added;
}

TimerControl& Form::AddTimer(std::string_view name, Millis interval, bool enabled) {
  timers_.push_back(std::make_unique<TimerControl>(*this, std::string(name), interval, enabled));
  return *timers_.back();
}

Control* Form::Find(std::string_view name, int index) const {
  const auto found = by_name_.find({name, index});
  return found == by_name_.end() ? nullptr : found->second;
}

// Builds each control's Key in turn; by_name_ serves lookups by name.
Control* Form::FindKey(std::string_view key) const {
  for (const auto& control : controls_) {
    if (control->Key() == key) return control.get();
  }
  return nullptr;
}

Control& Form::operator[](std::string_view name) const {
  return (*this)(name, kNoIndex);
}

Control& Form::operator()(std::string_view name, int index) const {
  if (Control* control = Find(name, index)) return *control;
  throw std::out_of_range("no control " + std::string(name) +
                          (index == kNoIndex ? "" : "(" + std::to_string(index) + ")") + " on " +
                          name_);
}

TimerControl& Form::Timer(std::string_view name) const {
  for (const auto& timer : timers_) {
    if (timer->Name() == name) return *timer;
  }
  throw std::out_of_range("no timer " + std::string(name) + " on " + name_);
}

void Form::MoveFocusOn() {
  const size_t count = controls_.size();
  // With no active control the search starts at the first control; it wraps and can end on the
  // active one itself. With no focusable control, or none at all, the focus stays as it is.
  size_t from = count - 1;
  for (size_t i = 0; i < count; ++i) {
    if (controls_[i].get() == active_) from = i;
  }
  for (size_t step = 1; step <= count; ++step) {
    Control& next = *controls_[(from + step) % count];
    if (next.SetFocus()) return;
  }
}

void Form::Load(const std::function<void()>& make_view) {
  if (loaded_) return;
  // Design values are taken on the first load only, from what the constructor left; every later
  // load restores them and drops what the last show changed.
  if (!design_) design_ = Design{caption_, width_, height_};
  caption_ = design_->caption;
  width_ = design_->width;
  height_ = design_->height;
  for (auto& control : controls_) {
    if (!control->design_) control->design_ = control->state_;
    control->state_ = *control->design_;
  }
  // The focus is cleared without telling the observer.
  active_ = nullptr;
  // Set before the timers start and Form_Load runs, so handlers fired in Form_Load take effect.
  loaded_ = true;
  TimerService& service = GetTimerService();
  for (auto& timer : timers_) timer->Start(service);
  // Built over the design values and before Form_Load, so Form_Load can already ask the view.
  if (make_view) make_view();
  Form_Load();
}

bool Form::Unload() {
  // A form not loaded counts as closed.
  if (!loaded_) return true;
  // Asked again while Form_Unload runs (it waits and pumps): refused.
  if (unloading_) return false;
  bool cancel = false;
  unloading_ = true;
  struct Done {
    bool& unloading;
    ~Done() { unloading = false; }
  } done{unloading_};
  Form_Unload(cancel);
  // A refusal, or a Form_Unload that ended the show itself, leaves EndShow undone; the result is
  // whether the form is now closed.
  if (cancel || !loaded_) return !loaded_;
  EndShow();
  return true;
}

void Form::CloseUnanswered() {
  // The negative answer is left even for a form never loaded, as a show that could not be seen
  // needs it too.
  if (loaded_) EndShow();
  SetNegativeAnswer();
}

void Form::EndShow() {
  // Cleared before the observer is told, so it already sees the form closed.
  loaded_ = false;
  for (auto& timer : timers_) timer->Stop();
  Changed(nullptr);
}

void Form::Changed(const Control* control) {
  if (observer_) observer_(control);
}

}  // namespace platform::forms

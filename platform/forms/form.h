// The toolkit-free model of a window, the one ground of every window of the
// suite. A window's presenter is a Form: its constructor adds the controls
// and timers with their design values and wires their handlers; its
// Form_Load, Form_Unload and handlers hold the window's logic. A view (the
// Qt one of platform/windows/, or none in a test) mirrors the controls and
// hands the user's clicks, keys and focus back through them.
//
// Controls go by name, and those of an array by name and index
// (form("cmdNumeric", 3)). Texts are Windows-1252 bytes; positions and
// sizes are in twips (1440 an inch). The model runs on the window's thread
// only. Handlers must not throw: a window's handler ends silently on an
// unexpected failure, and an exception through a toolkit's loop would end
// the process.
//
// A show (dialog_service.h) runs Load(): every control and timer goes back
// to its design values (as the constructor left them), the timers are made,
// the view (if any) is built over the controls, and Form_Load runs, so that
// Form_Load can already ask its view what only a window knows. The show
// ends with Unload() (Form_Unload may refuse) or, for a show that gave no
// answer, CloseUnanswered().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/forms/timer_service.h"

namespace platform::forms {

using Twips = int32_t;
inline constexpr Twips kTwipsPerInch = 1440;

// A drop-down list is a list to pick from: nothing can be typed into it, and
// its text is the chosen item's. A list box is the same list shown open. A
// combo box is a list whose text can also be typed: typing leaves chosen
// the item equal to the text, if any. A tab strip's items are its tabs'
// captions, the chosen one the tab on top. A list view shows rows of
// columns (report view), each row with its key. A menu is a title on the
// window's menu bar and holds menu commands (their container), each with
// its caption and shortcut; a click on a command runs its Click. A check box's value is 0 or 1
// (ticked); an option button's is 1 when it is the selected one of its group, the option buttons of
// one container (frame or form). A picture shows what its view draws; a progress bar shows its
// value.
enum class ControlKind {
  kLabel,
  kTextBox,
  kButton,
  kFrame,
  kDropDownList,
  kCheckBox,
  kOptionButton,
  kPicture,
  kProgressBar,
  kListBox,
  kComboBox,
  kTabStrip,
  kListView,
  kMenu,
  kMenuItem
};

// The system colours of a control's background: a box that takes input has
// the window background, a disabled one the button face.
enum class SystemColour { kWindowBackground, kButtonFace };

// The index of a control that is not in an array.
inline constexpr int kNoIndex = -1;

class Form;

// One row of a list view: its key and the texts of its columns.
struct ListRow {
  std::string key;
  std::vector<std::string> cells;
  bool operator==(const ListRow&) const = default;
};

// What a control shows; a view mirrors it.
struct ControlState {
  std::string text;  // a box's text, or a label's, button's or frame's caption
  bool enabled = true;
  bool visible = true;
  Twips left = 0;
  Twips top = 0;
  Twips width = 0;
  Twips height = 0;
  std::string password_char;  // the mask character of a box; "" shows the text
  SystemColour back_colour = SystemColour::kWindowBackground;
  std::vector<std::string> items;  // a drop-down list's items
  int list_index = -1;             // the chosen item; -1 none
  int value = 0;                   // a check box's, option button's or progress bar's value
  size_t max_length = 0;           // a box's longest text; 0 no limit
  int minimum = 0;                 // a progress bar's range
  int maximum = 100;
  std::vector<std::string> columns{};  // a list view's column headers
  std::vector<ListRow> rows{};         // a list view's rows
  std::string shortcut{};              // a menu command's key ("Ctrl+C")
  bool operator==(const ControlState&) const = default;
};

class Control {
 public:
  Control(Form& owner, std::string name, int index, ControlKind kind, Control* container);
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  Form& Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  int Index() const { return index_; }
  ControlKind Kind() const { return kind_; }
  // The frame it sits in; its left and top count from there. Null: the form.
  Control* Container() const { return container_; }
  // "txtEntry", or "cmdNumeric(3)" in an array.
  std::string Key() const;

  const ControlState& State() const { return state_; }
  const std::string& Text() const { return state_.text; }
  // Runs the Change handler when the text changes, as typing does. A box
  // with a longest text keeps only that many characters.
  void SetText(std::string_view text);
  size_t MaxLength() const { return state_.max_length; }
  // Cuts the text already there too (without Change: a design value).
  void SetMaxLength(size_t max_length);

  // A check box's, option button's or progress bar's value. Setting a check
  // box's changed value runs its Click handler; selecting an option button
  // (1) clears the others of its group without their events and then runs
  // its Click; clearing one (0) runs nothing. No handler runs while the form
  // is not loaded.
  int Value() const { return state_.value; }
  void SetValue(int value);
  // A progress bar's range.
  int Minimum() const { return state_.minimum; }
  int Maximum() const { return state_.maximum; }
  void SetMinimum(int minimum);
  void SetMaximum(int maximum);
  bool Enabled() const { return state_.enabled; }
  void SetEnabled(bool enabled);
  bool Visible() const { return state_.visible; }
  void SetVisible(bool visible);
  Twips Left() const { return state_.left; }
  Twips Top() const { return state_.top; }
  Twips Width() const { return state_.width; }
  Twips Height() const { return state_.height; }
  void SetLeft(Twips left);
  void SetTop(Twips top);
  void SetWidth(Twips width);
  void SetHeight(Twips height);
  void Move(Twips left, Twips top, Twips width, Twips height);
  const std::string& PasswordChar() const { return state_.password_char; }
  void SetPasswordChar(std::string_view mask);
  SystemColour BackColour() const { return state_.back_colour; }
  void SetBackColour(SystemColour colour);

  // A drop-down list's items and the chosen one (-1 when none is chosen).
  const std::vector<std::string>& Items() const { return state_.items; }
  int ListCount() const { return static_cast<int>(state_.items.size()); }
  int ListIndex() const { return state_.list_index; }
  // Empties the list; nothing is chosen (no Click).
  void Clear();
  void AddItem(std::string_view item);
  // Chooses item `index` from code, as a choice of the user does: when the
  // choice changes, the text follows and, while the form is loaded, the
  // Click handler runs. -1 chooses nothing; an index beyond the list is a
  // fault of the caller: std::out_of_range.
  void SetListIndex(int index);

  // A list view's columns (a design value) and rows.
  const std::vector<std::string>& Columns() const { return state_.columns; }
  void SetColumns(std::vector<std::string> columns);
  const std::vector<ListRow>& Rows() const { return state_.rows; }
  int RowCount() const { return static_cast<int>(state_.rows.size()); }
  void AddRow(std::string key, std::vector<std::string> cells);
  void ClearRows();
  // A menu command's shortcut, as the view's key sequence reads it.
  const std::string& Shortcut() const { return state_.shortcut; }
  void SetShortcut(std::string_view shortcut);

  // A box that takes no typing drops every key before its handler, and its
  // view refuses deleting, cutting and pasting too. A drop-down list takes
  // none.
  bool TakesNoTyping() const { return takes_no_typing_; }
  void SetTakesNoTyping(bool takes_no_typing) { takes_no_typing_ = takes_no_typing; }

  // Whether the user can reach it: enabled and visible, and so is every
  // frame around it.
  bool Reachable() const;
  // Whether it can hold the focus: a reachable box, list or button.
  bool Focusable() const;
  // Gives it the focus; false (and nothing changes) when it cannot take it.
  bool SetFocus();
  bool HasFocus() const;

  void OnClick(std::function<void()> handler) { on_click_ = std::move(handler); }
  void OnChange(std::function<void()> handler) { on_change_ = std::move(handler); }
  // The handler returns the key code to let through (0 drops the key).
  void OnKeyPress(std::function<int16_t(int16_t)> handler) { on_key_press_ = std::move(handler); }
  // Runs when the control takes the focus from another (or from none)
  // while the form is loaded: GotFocus.
  void OnGotFocus(std::function<void()> handler) { on_got_focus_ = std::move(handler); }

  // What the user does; a view calls these. On a control the user cannot
  // reach, or a form that is not loaded, they are dropped. A click on a
  // check box ticks or clears it, on an option button selects it.
  void Click();
  // The key code to put into the box (8 backspace), or 0 to drop the key.
  int16_t KeyPress(int16_t key);
  // Types `keys` at the end of the box as a keyboard would: each through
  // KeyPress, then the code let through appended, 8 removing the last
  // character, other control codes putting nothing in.
  void Type(std::string_view keys);
  // Picks item `index` of a drop-down list (SetListIndex).
  void Choose(int index);
  // The index of the first item equal to `text` (exact), -1 when none is.
  int FindItem(std::string_view text) const;
  // Chooses the first item equal to `text` from code; a text that names no
  // item changes nothing and gives false.
  bool SelectText(std::string_view text);

 private:
  friend class Form;
  template <typename T>
  void Set(T ControlState::*field, T value);

  Form& owner_;
  std::string name_;
  int index_;
  ControlKind kind_;
  Control* container_;
  ControlState state_;
  std::optional<ControlState> design_;
  bool takes_no_typing_ = false;
  std::function<void()> on_click_;
  std::function<void()> on_change_;
  std::function<int16_t(int16_t)> on_key_press_;
  std::function<void()> on_got_focus_;
};

// What the shared routine of every window does to a box it enables or
// disables: Enabled, and the window background when enabled, the button
// face when not, so a disabled box looks grey.
void SetControlEnabled(bool bEnable, Control& ctl);

// A timer of a form. It ticks only while its form is loaded, from the
// timer service the form was loaded with, and never again while its own
// tick runs.
class TimerControl {
 public:
  TimerControl(Form& owner, std::string name, Millis interval, bool enabled);
  TimerControl(const TimerControl&) = delete;
  TimerControl& operator=(const TimerControl&) = delete;

  const std::string& Name() const { return name_; }
  Millis Interval() const { return interval_; }
  // A new interval starts a new count; 0 never ticks.
  void SetInterval(Millis interval);
  bool Enabled() const { return enabled_; }
  // Enabling a disabled timer starts a new count.
  void SetEnabled(bool enabled);
  void OnTick(std::function<void()> handler) { on_tick_ = std::move(handler); }

 private:
  friend class Form;
  void Start(TimerService& service);
  void Stop();
  void Tick();

  Form& owner_;
  std::string name_;
  Millis interval_;
  bool enabled_;
  Millis design_interval_;
  bool design_enabled_;
  bool ticking_ = false;
  std::function<void()> on_tick_;
  std::unique_ptr<TimerService::Timer> running_;
};

class Form {
 public:
  // `name` is the window's own ("frmKeypad"): the dialog service shows the
  // view registered for it.
  explicit Form(std::string name);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view caption);
  // The inside of the window.
  Twips Width() const { return width_; }
  Twips Height() const { return height_; }
  void SetSize(Twips width, Twips height);

  // Adds a control, at the end of the tab order; `container` (a frame of
  // this form, added before) holds it. A second control with the same name
  // and index is a fault of the presenter: std::invalid_argument.
  Control& Add(std::string_view name, ControlKind kind, Control* container = nullptr);
  Control& Add(std::string_view name, int index, ControlKind kind, Control* container = nullptr);
  TimerControl& AddTimer(std::string_view name, Millis interval = Millis(0), bool enabled = false);

  // The control of that name (and index); one that does not exist is a
  // fault of the caller: std::out_of_range.
  Control& operator[](std::string_view name) const;
  Control& operator()(std::string_view name, int index) const;
  Control* Find(std::string_view name, int index = kNoIndex) const;
  // The control of that key ("txtEntry", "cmdNumeric(3)"); null when none.
  Control* FindKey(std::string_view key) const;
  TimerControl& Timer(std::string_view name) const;
  // Every control in tab order (the order added).
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }
  const std::vector<std::unique_ptr<TimerControl>>& Timers() const { return timers_; }

  // The control that has the focus; null when none has.
  Control* ActiveControl() const { return active_; }
  // What a Tab keystroke does: the focus moves to the next control in tab
  // order that can take it (Enter in a box sends one).
  void MoveFocusOn();

  // The steps of a show (see the top of this file): `make_view` builds the
  // view, between the design values and Form_Load. Nothing when loaded.
  void Load(const std::function<void()>& make_view = {});
  // Runs Form_Unload and closes unless it refused; whether it closed. The
  // close box and Esc come here, as does the window's own close.
  bool Unload();
  // Ends a show without Form_Unload (a show that cannot be seen, or a run
  // that reached its deadline) and leaves the window's negative answer.
  void CloseUnanswered();
  // From Load() until the window has closed.
  bool Loaded() const { return loaded_; }

  // The view's: told of every change of a control's state (the control) or
  // of the form's (null: caption, size, focus, closed).
  using Observer = std::function<void(const Control* changed)>;
  void SetObserver(Observer observer) { observer_ = std::move(observer); }
  // Paints the window at once (its view's), for a handler about to block
  // without serving events; nothing without a view.
  void Refresh() const {
    if (refresher_) refresher_();
  }
  void SetRefresher(std::function<void()> refresher) { refresher_ = std::move(refresher); }

 protected:
  virtual void Form_Load() {}
  // The size of a loaded form changed (the user sized its window): lay the
  // controls out for it.
  virtual void Form_Resize() {}
  // Setting `Cancel` keeps the window open.
  virtual void Form_Unload(bool& Cancel) { (void)Cancel; }
  // What a close without an answer leaves in the fields the caller reads:
  // No, Cancel, not complete.
  virtual void SetNegativeAnswer() {}

 private:
  friend class Control;
  friend class TimerControl;
  void Changed(const Control* control);
  void EndShow();

  std::string name_;
  std::string caption_;
  Twips width_ = 0;
  Twips height_ = 0;
  struct Design {
    std::string caption;
    Twips width;
    Twips height;
  };
  std::optional<Design> design_;
  std::vector<std::unique_ptr<Control>> controls_;
  // The controls by name and index (views of their own names, which never
  // change): a window's handlers look controls up by name all the time.
  std::map<std::pair<std::string_view, int>, Control*> by_name_;
  std::vector<std::unique_ptr<TimerControl>> timers_;
  Control* active_ = nullptr;
  bool loaded_ = false;
  bool unloading_ = false;
  Observer observer_;
  std::function<void()> refresher_;
};

}  // namespace platform::forms

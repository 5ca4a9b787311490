// What every window of the add-in shares beyond the form model: a load
// that puts the window on top of all others when the setting bAlwaysOnTop
// is on. Only the window knows its handle, so the presenter asks its view
// (AddinWindow), which the Qt view sets while it lives.
#pragma once

#include <string>

#include "platform/forms/form.h"

namespace ccaddin {

// The window of an add-in presenter, as far as the presenter asks it.
class AddinWindow {
 public:
  virtual ~AddinWindow() = default;
  // TWindwsForm.SetTopMostWindow with the window's own handle and True;
  // the result is not looked at.
  virtual void MakeTopMost() = 0;

  // What a window knows of the screen and of itself, in twips: the screen's
  // size, and what the frame (caption and borders) adds to the inside of
  // the window. A window with no frame adds nothing.
  struct Metrics {
    platform::forms::Twips screen_width = 0;
    platform::forms::Twips screen_height = 0;
    platform::forms::Twips frame_width = 0;
    platform::forms::Twips frame_height = 0;
  };
  virtual Metrics ScreenMetrics() const { return {}; }
  // Moves the window's outer top left corner to (left, top) on the screen.
  virtual void MoveTo(platform::forms::Twips left, platform::forms::Twips top) {
    (void)left;
    (void)top;
  }
  // Paints the window now.
  virtual void Repaint() {}
};

class AddinForm : public platform::forms::Form {
 public:
  using Form::Form;

  // The view's, for as long as it lives; null: none (a test's run).
  void SetWindow(AddinWindow* window) { window_ = window; }
  AddinWindow* Window() const { return window_; }

 protected:
  // The first step of every add-in window's load: when bAlwaysOnTop is on,
  // the window is made top-most. Nothing without a window.
  void MakeTopMostWhenAlwaysOnTop();

  // Runs a button's handler under its re-entrancy guard `busy`: a click that
  // arrives while the guard is set does nothing; a failure inside skips the
  // rest of the handler; the guard is always released.
  template <typename Body>
  static void RunGuarded(bool& busy, Body&& body) {
    if (busy) return;
    busy = true;
    try {
      body();
    } catch (...) {
    }
    busy = false;
  }

 private:
  AddinWindow* window_ = nullptr;
};

}  // namespace ccaddin

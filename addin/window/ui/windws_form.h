// TWindwsForm: puts a window of the process on top of all other windows
// (the stay-on-top hint) or takes it out of that band. A window handle is
// the Long of a top-level window's native id (WindowHandleOf).
//
// The window keeps its place, size and visibility; a modal dialog in its
// loop stays in it. Some Wayland compositors ignore the hint.
#pragma once

#include <cstdint>

#include "platform/automation/member_table.h"

class QWidget;

namespace ccaddin {

class TWindwsForm {
 public:
  // `Topmost` True: the hint is set and the result is non-zero; False: the
  // hint is cleared and the result is 0. A handle that is not one of the
  // process's top-level windows on this thread changes nothing and gives 0.
  int32_t SetTopMostWindow(const int32_t& hwnd, const bool& Topmost);

  // The late-bound members, with their published dispatch ids.
  static const platform::automation::MemberTable<TWindwsForm>& Members();
};

// The handle of a top-level window: its native id as a Long; 0 when it has
// none yet (see QWidget::winId to make one).
int32_t WindowHandleOf(const QWidget& window);

}  // namespace ccaddin

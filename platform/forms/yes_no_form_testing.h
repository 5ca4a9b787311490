// A dialog for tests of modal shows: Yes and No buttons that answer into
// the caller's field, False at load and for a close without an answer, as
// the windows' dialogs do.
#pragma once

#include <string>

#include "platform/forms/form.h"

namespace platform::forms {

class YesNoForm final : public Form {
 public:
  YesNoForm(std::string name, bool& answer) : Form(std::move(name)), answer_(answer) {
    SetSize(3000, 1200);
    Add("cmdYes", ControlKind::kButton).OnClick([this] { Answer(true); });
    Add("cmdNo", ControlKind::kButton).OnClick([this] { Answer(false); });
  }
  int loads = 0;

 protected:
  void Form_Load() override {
    ++loads;
    answer_ = false;
  }
  void SetNegativeAnswer() override { answer_ = false; }

 private:
  void Answer(bool yes) {
    answer_ = yes;
    Unload();
  }
  bool& answer_;
};

}  // namespace platform::forms

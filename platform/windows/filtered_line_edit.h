// A line edit whose typing goes through a key filter, the KeyPress of the
// window's box: each typed character is handed over as its Windows-1252
// code (8 for backspace, 13 for Enter), and the code that comes back goes
// into the box, changed or not; 0 drops the key. Pasted and dropped text
// passes the same filter character by character (its control characters
// put nothing in a one-line box). A box that takes no typing drops every
// key and refuses Delete, cut, paste, dropping and undo as well.
#pragma once

#include <QLineEdit>
#include <cstdint>
#include <functional>

namespace platform::windows {

class FilteredLineEdit final : public QLineEdit {
 public:
  using KeyFilter = std::function<int16_t(int16_t key)>;

  explicit FilteredLineEdit(QWidget* parent = nullptr);

  // No filter lets every key through as it is.
  void SetKeyFilter(KeyFilter filter) { filter_ = std::move(filter); }
  void SetTakesNoTyping(bool takes_no_typing);
  bool TakesNoTyping() const { return takes_no_typing_; }

  // Pastes the clipboard's text through the filter.
  void PasteFiltered();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Hands `code` to the filter and applies what comes back.
  void Press(int16_t code);
  // `text` character by character through Press(), at the cursor.
  void InsertFiltered(const QString& text);

  KeyFilter filter_;
  bool takes_no_typing_ = false;
};

}  // namespace platform::windows

/*
 * A QLineEdit in which typing, paste, input-method commits, middle-click paste and drops all reach
 * Press, which passes each Windows-1252 byte through the optional filter_ before inserting it or
 * backspacing. InsertFiltered turns outside text into those bytes one character at a time and
 * drops characters that have no such byte. With takes_no_typing_ set, the box refuses all of
 * these, along with edits that change the text without a key to filter, such as cut, delete and
 * undo.
 */
#include "platform/windows/filtered_line_edit.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <string>

#include "platform/codepage.h"
#include "platform/windows/text.h"

namespace platform::windows {
namespace {

// The byte codes Press and the filter use for backspace and enter.
constexpr int16_t kBackspace = 8;
constexpr int16_t kEnter = 13;

// Editing that changes the text without a key to filter: what a box that
// takes no typing refuses.
bool ChangesTextUnfiltered(QKeyEvent* event) {
  return event->key() == Qt::Key_Delete || event->matches(QKeySequence::Cut) ||
         event->matches(QKeySequence::Delete) || event->matches(QKeySequence::DeleteEndOfWord) ||
         event->matches(QKeySequence::DeleteStartOfWord) ||
         event->matches(QKeySequence::DeleteEndOfLine) ||
         event->matches(QKeySequence::DeleteCompleteLine) || event->matches(QKeySequence::Undo) ||
         event->matches(QKeySequence::Redo);
}

}  // namespace

FilteredLineEdit::FilteredLineEdit(QWidget* parent) : QLineEdit(parent) {}

void FilteredLineEdit::SetTakesNoTyping(bool takes_no_typing) {
  takes_no_typing_ = takes_no_typing;
  setAcceptDrops(!takes_no_typing);
}

void FilteredLineEdit::Press(int16_t code) {
  if (takes_no_typing_) return;
  // The filter may rewrite the code. Only backspace or a byte from ' ' to 0xFF changes the text,
  // so Enter (13) does nothing unless the filter maps it to one of these.
  const int16_t put = filter_ ? filter_(code) : code;
  if (put == kBackspace) {
    backspace();
  } else if (put >= ' ' && put <= 0xFF) {
    insert(ToQString(std::string(1, static_cast<char>(put))));
  }
}

void FilteredLineEdit::InsertFiltered(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text.at(i);
    // A character beyond one UTF-16 unit has no Windows-1252 byte.
    if (ch.isHighSurrogate()) {
      // The low surrogate that follows is skipped too, so the character is dropped whole.
      ++i;
      continue;
    }
    unsigned char byte = 0;
    // Control characters such as tab or newline in pasted text are dropped as well.
    if (ch.unicode() < ' ' || !UnicodeToCp1252(ch.unicode(), byte)) continue;
    Press(byte);
  }
}

void FilteredLineEdit::PasteFiltered() {
  if (!takes_no_typing_) InsertFiltered(QGuiApplication::clipboard()->text());
}

void FilteredLineEdit::keyPressEvent(QKeyEvent* event) {
  // Paste is handled before the takes_no_typing_ check because PasteFiltered checks it itself.
  if (event->matches(QKeySequence::Paste)) {
    PasteFiltered();
    event->accept();
    return;
  }
  if (takes_no_typing_ && ChangesTextUnfiltered(event)) {
    event->accept();
    return;
  }
  // Shift and keypad are ignored, so Shift+Backspace acts like Backspace; Ctrl+Backspace goes on
  // to QLineEdit, and ChangesTextUnfiltered refuses it above when the box takes no typing.
  const auto modifiers = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  if (event->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier) {
    Press(kBackspace);
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Press(kEnter);
    event->accept();
    return;
  }
  const QString text = event->text();
  // Ctrl and Meta combinations are left to QLineEdit as shortcuts, and DEL (0x7F) is not inserted.
  const bool shortcut = (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
  if (!shortcut && !text.isEmpty() && text.at(0).unicode() >= ' ' && text.at(0) != QChar(0x7F)) {
    InsertFiltered(text);
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void FilteredLineEdit::inputMethodEvent(QInputMethodEvent* event) {
  if (event->commitString().isEmpty()) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  // The composing text as it is; what is committed goes through the filter.
  QInputMethodEvent composing(event->preeditString(), event->attributes());
  QLineEdit::inputMethodEvent(&composing);
  InsertFiltered(event->commitString());
  event->accept();
}

void FilteredLineEdit::contextMenuEvent(QContextMenuEvent* event) {
  const bool editable = !takes_no_typing_ && !isReadOnly();
  QMenu menu(this);
  QAction* cut = menu.addAction(tr("Cu&t"), this, &QLineEdit::cut);
  // Cut and copy stay off in a box that does not echo its text as typed.
  cut->setEnabled(editable && hasSelectedText() && echoMode() == Normal);
  QAction* copy = menu.addAction(tr("&Copy"), this, &QLineEdit::copy);
  copy->setEnabled(hasSelectedText() && echoMode() == Normal);
  QAction* paste = menu.addAction(tr("&Paste"), this, &FilteredLineEdit::PasteFiltered);
  paste->setEnabled(editable && !QGuiApplication::clipboard()->text().isEmpty());
  QAction* remove = menu.addAction(tr("Delete"), this, &QLineEdit::del);
  remove->setEnabled(editable && hasSelectedText());
  menu.addSeparator();
  QAction* all = menu.addAction(tr("Select All"), this, &QLineEdit::selectAll);
  all->setEnabled(!text().isEmpty());
  menu.exec(event->globalPos());
  event->accept();
}

void FilteredLineEdit::mouseReleaseEvent(QMouseEvent* event) {
  // The middle button pastes the selection of X11.
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Without a selection clipboard, the middle click goes to QLineEdit as usual.
  if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
    if (!takes_no_typing_) {
      setCursorPosition(cursorPositionAt(event->position().toPoint()));
      InsertFiltered(clipboard->text(QClipboard::Selection));
    }
    // Accepted even when the box takes no typing, so QLineEdit does not paste the selection
    // itself.
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
}

void FilteredLineEdit::dragEnterEvent(QDragEnterEvent* event) {
  if (takes_no_typing_) {
    event->ignore();
    return;
  }
  QLineEdit::dragEnterEvent(event);
}

void FilteredLineEdit::dragMoveEvent(QDragMoveEvent* event) {
  if (takes_no_typing_) {
    event->ignore();
    return;
  }
  QLineEdit::dragMoveEvent(event);
}

void FilteredLineEdit::dropEvent(QDropEvent* event) {
  // Drops are refused when the box takes no typing or the data carries no text; text that is
  // dropped goes in at the drop point through the filter.
  if (takes_no_typing_ || !event->mimeData()->hasText()) {
    event->ignore();
    return;
  }
  setCursorPosition(cursorPositionAt(event->position().toPoint()));
  InsertFiltered(event->mimeData()->text());
  event->acceptProposedAction();
}

}  // namespace platform::windows

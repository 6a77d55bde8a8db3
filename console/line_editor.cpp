/*
 * Edits one input line as a cursor, `length`, moving over a buffer that keeps erased bytes up to
 * `typed`. Each key moves the cursor and returns the screen change; startLine must run before
 * another line, since a finished one takes no more keys.
 */
#include "console/line_editor.h"

#include "console/cp866.h"

namespace progonka {

namespace {

using namespace control;

void echo(LineEcho& out, std::uint8_t byte) {
  if (out.count < out.bytes.size()) {
    out.bytes[out.count++] = byte;
  }
}

// Erases the last character on the screen.
bool eraseOne(LineEditor& editor, LineEcho& out) {
  if (editor.length == 0) {
    return false;
  }
  // The byte stays in `characters`, so restoreOne can show it again.
  --editor.length;
  ++out.erased;
  return true;
}

// Brings back the next erased character.
bool restoreOne(LineEditor& editor, LineEcho& out) {
  // `length` never passes `typed`, so only bytes typed in this line come back.
  if (editor.length >= editor.typed) {
    return false;
  }
  echo(out, editor.characters[editor.length]);
  ++editor.length;
  return true;
}

}  // namespace

void startLine(LineEditor& editor) {
  editor = LineEditor{};
}

LineEcho editLine(LineEditor& editor, Key key) {
  LineEcho out;
  if (editor.done || key.kind != KeyKind::character) {
    return out;  // function, cursor and Alt keys, and unknown ones
  }
  switch (key.code) {
    case kReturn:
    case kLineFeed:
      echo(out, kReturn);
      echo(out, kLineFeed);
      editor.done = true;
      break;
    case kBackspace:
    case kCtrlS:
      eraseOne(editor, out);
      break;
    case kEsc:
    case kCtrlA:
      while (eraseOne(editor, out)) {
      }
      break;
    case kCtrlD:
      restoreOne(editor, out);
      break;
    case kCtrlF:
      while (restoreOne(editor, out)) {
      }
      break;
    default:
      if (key.code >= 0x20 && editor.length < kLineCapacity) {
        editor.characters[editor.length++] = key.code;
        // Typing over erased characters keeps those beyond: "abc", Backspace twice, "x", then
        // Ctrl-F gives "axc".
        if (editor.length > editor.typed) {
          editor.typed = editor.length;
        }
        echo(out, key.code);
      }
      break;
  }
  return out;
}

}  // namespace progonka

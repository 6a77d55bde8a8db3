/*
 * Turns code page 866 text into the bytes a terminal shows and keeps them in a held buffer until
 * they are presented. Translation works on a caller's span and moves the shared cursor along, so
 * text and erasures must go through in the order they appear on the screen. The holding functions
 * first make room, calling the presenter if needed, then write behind the held bytes and raise the
 * count. A separate check judges from a locale's name whether its character set is UTF-8.
 */
#include "console/console_screen.h"

#include "console/console_host.h"
#include "console/cp866.h"

#include <algorithm>

namespace progonka {

// Defined apart from the console's start, which copies it: seen there, its
// value would be written out as code, store by store.
constinit const HostTerminal kTerminalDefaults{};

namespace {
using namespace control;
}  // namespace

// Compares only the part between the first dot and a following '@', without '-' and '_' and in
// lower case: "ru_RU.UTF-8@x" leaves "utf8" and gives true, while "ru_RU" has no dot and gives
// false.
bool utf8LocaleName(std::string_view name) {
  if (name.empty() || name == "C" || name == "POSIX") {
    return true;
  }
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    return false;
  }
  std::string_view codeset = name;
  codeset.remove_prefix(dot + 1);
  if (const std::size_t at = codeset.find('@'); at != std::string_view::npos) {
    codeset.remove_suffix(codeset.size() - at);
  }
  std::array<char, 4> letters{};
  std::size_t count = 0;
  for (const char c : codeset) {
    if (c == '-' || c == '_') {
      continue;
    }
    // A fifth letter already rules out "utf8", so "KOI8-R" ends here at its R and the array cannot
    // overflow.
    if (count == letters.size()) {
      return false;
    }
    letters[count++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return std::string_view(letters.data(), count) == "utf8";
}

namespace {

// Bytes beyond the span are dropped and not counted, so the count is exactly what was written.
class Output {
 public:
  explicit Output(std::span<char> out) : out_(out) {}

  void put(char c) {
    if (count_ < out_.size()) {
      out_[count_++] = c;
    }
  }
  void put(const ControlString& control) {
    for (std::uint8_t i = 0; i < control.length; ++i) {
      put(control.bytes[i]);
    }
  }
  [[nodiscard]] std::size_t count() const { return count_; }

 private:
  std::span<char> out_;
  std::size_t count_ = 0;
};

}  // namespace

std::size_t screenBytes(const GlyphTable& glyphs, const TerminalControls& terminal,
                        ScreenCursor& cursor, std::span<const std::uint8_t> text,
                        std::span<char> out) {
  Output emit(out);
  for (const std::uint8_t byte : text) {
    switch (byte) {
      case kBell:
        emit.put(terminal.ringBell);
        break;
      case kBackspace:
        // At the left edge nothing is sent and the column stays; only eraseBytes goes back to the
        // row above.
        if (cursor.column > 0) {
          --cursor.column;
          emit.put(terminal.left);
        }
        break;
      case kLineFeed:
        emit.put(terminal.lineFeed);
        if (terminal.lineFeedReturns) {
          cursor.column = 0;
        }
        break;
      case kReturn:
        cursor.column = 0;
        emit.put(terminal.carriageReturn);
        break;
      default:
        // However many bytes a glyph has, it advances the cursor by one column.
        for (std::uint8_t i = 0; i < glyphs.length[byte]; ++i) {
          emit.put(glyphs.bytes[byte][i]);
        }
        // After the last column the cursor is at the start of the next row.
        if (++cursor.column >= cursor.width) {
          cursor.column = 0;
          if (!terminal.wrapsItself) {
            emit.put(terminal.nextRow);
          }
        }
        break;
    }
  }
  return emit.count();
}

std::size_t eraseBytes(const TerminalControls& terminal, ScreenCursor& cursor,
                       std::span<char> out) {
  Output emit(out);
  if (cursor.column > 0) {
    --cursor.column;
    emit.put(terminal.left);
    emit.put(' ');
    emit.put(terminal.left);
  } else if (terminal.up.length > 0 && terminal.toLastColumn.length > 0 &&
             terminal.clearToEnd.length > 0 && cursor.width > 0) {
    // A blank written in the last column would wrap: the row's end is
    // cleared instead.
    cursor.column = static_cast<std::uint16_t>(cursor.width - 1);
    emit.put(terminal.up);
    emit.put(terminal.toLastColumn);
    emit.put(terminal.clearToEnd);
  }
  return emit.count();
}

namespace {

// Room for `bytes` more held bytes, presenting the held ones when needed.
std::span<char> heldRoom(HeldBytes& held, std::size_t bytes, Present present) {
  // The presenter must empty the buffer through takeHeld, since the count is read again below to
  // find where the room starts.
  if (held.count.load() + bytes > held.bytes.size()) {
    present();
  }
  return std::span<char>(held.bytes).subspan(held.count.load());
}

}  // namespace

void holdText(HeldBytes& held, const GlyphTable& glyphs, const TerminalControls& terminal,
              ScreenCursor& cursor, std::span<const std::uint8_t> text, Present present) {
  while (!text.empty()) {
    const std::span<const std::uint8_t> block =
        text.first(std::min(text.size(), kScreenBlockBytes));
    // Room is asked for the worst case, 128 * (4 + 32) = 4608 bytes, so a block is presented ahead
    // once more than 11776 of the 16384 are held.
    const std::span<char> room = heldRoom(held, kScreenBlockCapacity, present);
    // The count rises only after the bytes are in place, so a signal handler never presents
    // unwritten ones.
    held.count.fetch_add(screenBytes(glyphs, terminal, cursor, block, room));
    text = text.subspan(block.size());
  }
}

void holdBytes(HeldBytes& held, std::string_view bytes, Present present) {
  // Even an emptied buffer could not take these, so they are dropped whole.
  if (bytes.size() > held.bytes.size()) {
    return;
  }
  const std::span<char> room = heldRoom(held, bytes.size(), present);
  std::copy(bytes.begin(), bytes.end(), room.begin());
  held.count.fetch_add(bytes.size());
}

void holdErasures(HeldBytes& held, const TerminalControls& terminal, ScreenCursor& cursor,
                  std::uint8_t count, Present present) {
  for (std::uint8_t i = 0; i < count; ++i) {
    held.count.fetch_add(eraseBytes(terminal, cursor, heldRoom(held, kEraseCapacity, present)));
  }
}

// Reading and zeroing the count is one atomic step. The span still points into the buffer, so it
// must be written out before anything more is held.
std::span<const char> takeHeld(HeldBytes& held) {
  return std::span<const char>(held.bytes).first(held.count.exchange(0));
}

}  // namespace progonka

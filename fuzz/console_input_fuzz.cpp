// The console's input side fed any byte stream: the key decoder turns the
// bytes into keys, the line editor edits a line with them, and the echo is
// turned into terminal bytes as the screen shows it. Nothing may crash or
// hang; the echo holds only glyphs and the four controls the screen acts on
// (bell, backspace, line feed, return); the echo replayed on a model line
// always shows exactly the editor's line, with the cursor at its end.
//
// Input: byte 0 chooses the decoder's character set (bit 0: an 8-bit one) and
// how often no byte follows in time (bits 1-7: a timeout after every n-th
// byte, never for 0); the rest is the stream from the terminal.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "console/console_screen.h"
#include "console/keys.h"
#include "console/line_editor.h"

namespace {

using progonka::Key;
using progonka::KeyKind;

void expect(bool condition, const char* what) {
  if (!condition) {
    std::fputs(what, stderr);
    std::fputs("\n", stderr);
    std::abort();
  }
}

const progonka::GlyphTable& glyphs() {
  static const progonka::GlyphTable table = progonka::utf8Glyphs();
  return table;
}

// What the echo has put on the line so far.
struct ModelLine {
  std::array<std::uint8_t, progonka::kLineCapacity + 1> cells{};
  std::size_t column = 0;
  std::size_t written = 0;  // cells ever written on this line
};

void replayEcho(ModelLine& line, const progonka::LineEcho& echo, bool& lineEnded) {
  expect(echo.erased == 0 || echo.count == 0, "a key erases or shows, not both");
  for (std::size_t i = 0; i < echo.erased; ++i) {
    expect(line.column > 0, "an erasure never goes before the start of the line");
    line.cells[--line.column] = ' ';
  }
  for (std::size_t i = 0; i < echo.count; ++i) {
    const std::uint8_t byte = echo.bytes[i];
    expect(!lineEnded, "nothing is echoed after the line end");
    if (byte >= 32) {
      expect(line.column < progonka::kLineCapacity, "no more than 126 characters are shown");
      line.cells[line.column++] = byte;
      line.written = line.column > line.written ? line.column : line.written;
    } else if (byte == 8) {
      expect(line.column > 0, "backspace never moves before the start of the line");
      --line.column;
    } else if (byte == 13) {
      expect(i + 1 < echo.count && echo.bytes[i + 1] == 10, "return is followed by line feed");
      ++i;
      lineEnded = true;
    } else {
      expect(byte == 7, "only glyphs and bell, backspace, line feed and return are echoed");
    }
  }
}

void checkLine(const ModelLine& line, const progonka::LineEditor& editor) {
  expect(editor.length <= progonka::kLineCapacity, "the line holds at most 126 characters");
  expect(editor.length <= editor.typed, "erased characters are counted among the typed ones");
  expect(line.column == editor.length, "the cursor stands at the end of the line");
  for (std::size_t i = 0; i < editor.length; ++i) {
    expect(line.cells[i] == editor.characters[i], "the screen shows the editor's line");
  }
  for (std::size_t i = editor.length; i < line.written; ++i) {
    expect(line.cells[i] == ' ', "erased characters are blanked on the screen");
  }
}

// The terminal's bytes for the echo: UTF-8 glyphs and the four controls only.
void checkTerminalBytes(const progonka::LineEcho& echo, progonka::ScreenCursor& cursor) {
  const progonka::TerminalControls terminal = progonka::plainTerminal();
  std::array<char,
             progonka::kScreenBlockCapacity + progonka::kLineCapacity * progonka::kEraseCapacity>
      out{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < echo.erased; ++i) {
    count += progonka::eraseBytes(terminal, cursor, std::span<char>(out).subspan(count));
  }
  count += progonka::screenBytes(glyphs(), terminal, cursor,
                                 std::span<const std::uint8_t>(echo.bytes.data(), echo.count),
                                 std::span<char>(out).subspan(count));
  expect(count <= out.size(), "the terminal's bytes fit");
  for (std::size_t i = 0; i < count;) {
    const auto byte = static_cast<std::uint8_t>(out[i]);
    if (byte < 0x80) {
      expect(byte >= 32 ? byte != 0x7F : (byte == 7 || byte == 8 || byte == 10 || byte == 13),
             "no control byte but bell, backspace, line feed and return reaches the terminal");
      ++i;
      continue;
    }
    std::size_t extra = 0;
    std::uint32_t point = 0;
    if ((byte & 0xE0) == 0xC0) {
      extra = 1;
      point = byte & 0x1Fu;
    } else if ((byte & 0xF0) == 0xE0) {
      extra = 2;
      point = byte & 0x0Fu;
    } else if ((byte & 0xF8) == 0xF0) {
      extra = 3;
      point = byte & 0x07u;
    } else {
      expect(false, "a glyph starts with a UTF-8 lead byte");
    }
    expect(i + extra < count, "a glyph is complete");
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(out[i + k]);
      expect((next & 0xC0) == 0x80, "a glyph continues with UTF-8 continuation bytes");
      point = (point << 6) | (next & 0x3Fu);
    }
    expect(point >= 0xA0 && !(point >= 0xD800 && point <= 0xDFFF),
           "a glyph is a graphic character, not a control or a surrogate");
    i += extra + 1;
  }
}

struct Session {
  progonka::KeyDecoder decoder;
  progonka::LineEditor editor;
  ModelLine line;
  progonka::ScreenCursor cursor;
};

void takeKeys(Session& s, const progonka::KeyStep& step) {
  expect(step.count <= progonka::kMaxKeysPerStep, "at most two keys per step");
  for (std::size_t k = 0; k < step.count; ++k) {
    const Key key = step.keys[k];
    expect(key.kind == KeyKind::character || key.kind == KeyKind::extended,
           "a key is a character or an extended key");
    expect(key.kind != KeyKind::extended || key.code != 0, "an extended key has a code");
    bool lineEnded = false;
    const progonka::LineEcho echo = progonka::editLine(s.editor, key);
    expect(echo.count <= echo.bytes.size(), "the echo fits its buffer");
    replayEcho(s.line, echo, lineEnded);
    checkTerminalBytes(echo, s.cursor);
    expect(lineEnded == s.editor.done, "the line ends exactly when Enter is taken");
    if (s.editor.done) {
      // The next wait starts a new line.
      progonka::startLine(s.editor);
      s.line = ModelLine{};
    } else {
      checkLine(s.line, s.editor);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  Session s;
  s.decoder.eightBit = (data[0] & 1) != 0;
  if (s.decoder.eightBit) {
    // A character set whose upper half is code page 866's own, with holes.
    for (std::size_t i = 0; i < s.decoder.highBytes.size(); ++i) {
      s.decoder.highBytes[i] = (i % 5 == 4) ? 0 : static_cast<std::uint8_t>(0x80 + i);
    }
  }
  const std::size_t timeoutEvery = data[0] >> 1;
  progonka::startLine(s.editor);

  for (std::size_t i = 1; i < size; ++i) {
    takeKeys(s, progonka::decodeKeyByte(s.decoder, data[i]));
    if (timeoutEvery != 0 && i % timeoutEvery == 0 && progonka::keySequencePending(s.decoder)) {
      takeKeys(s, progonka::decodeKeyTimeout(s.decoder));
    }
  }
  // The stream ends: nothing follows, so an unfinished sequence is resolved.
  if (progonka::keySequencePending(s.decoder)) {
    takeKeys(s, progonka::decodeKeyTimeout(s.decoder));
  }
  expect(!progonka::keySequencePending(s.decoder), "a timeout leaves no sequence pending");
  return 0;
}

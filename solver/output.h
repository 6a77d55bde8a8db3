// The solver's output statements: a message (the text, the line end, the
// I/O check), and a field on the console or in a text file.
//
// Every output statement ends with checkIo, the console's too: the check
// after each statement is the program's one rule. A console operation never
// sets ioResult and each file statement is checked at once, so after a
// console statement the check never finds an error; it is kept for the rule,
// at the cost of a load and a compare.
#pragma once

#include <string_view>

#include "console/console.h"
#include "dos/textfile.h"
#include "format/fields.h"

namespace progonka {

inline void writeMessage(std::string_view text) {
  writeConsoleText(consoleOutput, text);
  writeConsoleLineEnd(consoleOutput);
  checkIo();
}

// A field on the console, or in a text file.
inline void showField(const FieldText& field) {
  writeField(field, [](std::string_view piece) { writeConsoleText(consoleOutput, piece); });
}
inline void putField(TextFile& file, const FieldText& field) {
  writeField(field, [&file](std::string_view piece) { writeText(file, piece); });
}

}  // namespace progonka

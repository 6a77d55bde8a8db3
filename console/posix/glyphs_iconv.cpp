// The glyphs and keys in the locale's character set, found through the
// host's iconv.
#include <array>
#include <cerrno>

#include "console/cp866.h"
#include "console/posix/local_charset.h"

namespace progonka {

namespace {

// iconv_open reports failure with this value, not with null.
const auto kNoConverter = reinterpret_cast<iconv_t>(-1);

// `incomplete` means the input ended inside a character, so further bytes may finish it;
// `impossible` covers invalid input, too little room and a conversion that gives no bytes.
enum class Conversion : std::uint8_t { done, incomplete, impossible };

// Converts all of `in` with `converter` from its initial state.
Conversion convert(iconv_t converter, std::span<char> in, std::span<char> out,
                   std::size_t& length) {
  char* inPointer = in.data();
  std::size_t inLeft = in.size();
  char* outPointer = out.data();
  std::size_t outLeft = out.size();
  // Without this reset, a state left by an earlier call that failed or stopped midway would colour
  // this conversion.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  const std::size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
  const int error = errno;
  length = out.size() - outLeft;
  if (result == static_cast<std::size_t>(-1)) {
    // EINVAL is iconv's error for a sequence cut off at the end of the input; EILSEQ and E2BIG end
    // as `impossible`.
    return error == EINVAL ? Conversion::incomplete : Conversion::impossible;
  }
  // The shift state back to the initial one, for a stateful set.
  if (iconv(converter, nullptr, nullptr, &outPointer, &outLeft) == static_cast<std::size_t>(-1)) {
    return Conversion::impossible;
  }
  // Counted again, since the return to the initial state may have added bytes.
  length = out.size() - outLeft;
  return inLeft == 0 && length > 0 ? Conversion::done : Conversion::impossible;
}

// Built from the last byte down, whatever the host's own byte order: 41 04 00 00 gives 0x0441.
std::uint32_t littleEndian32(std::span<const char, 4> bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i > 0; --i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[i - 1]);
  }
  return value;
}

}  // namespace

// Both converters are opened before anything is written, so `unknown` leaves `table` and
// `highBytes` as they were.
CharsetKind localGlyphs(const char* codeset, GlyphTable& table,
                        std::array<std::uint8_t, 128>& highBytes) {
  iconv_t toLocal = iconv_open(codeset, "UTF-8");
  if (toLocal == kNoConverter) {
    return CharsetKind::unknown;
  }
  // The byte order is named so that iconv puts no byte order mark before the character, and one
  // character is exactly four bytes.
  iconv_t fromLocal = iconv_open("UTF-32LE", codeset);
  if (fromLocal == kNoConverter) {
    iconv_close(toLocal);
    return CharsetKind::unknown;
  }
  for (std::size_t byte = 0; byte < 256; ++byte) {
    std::array<char, 4> in{};
    const std::size_t inLength = encodeUtf8(kCp866Glyphs[byte], in);
    std::size_t length = 0;
    if (convert(toLocal, std::span<char>(in.data(), inLength), table.bytes[byte], length) !=
        Conversion::done) {
      // A failed conversion may have left bytes here; the length of 1 keeps them out of the glyph.
      table.bytes[byte][0] = kGlyphSubstitute;
      length = 1;
    }
    table.length[byte] = static_cast<std::uint8_t>(length);
  }
  CharsetKind kind = CharsetKind::singleByte;
  for (std::size_t local = 0x80; local < 0x100; ++local) {
    std::array<char, 1> in = {static_cast<char>(static_cast<std::uint8_t>(local))};
    std::array<char, 4> out{};
    std::size_t length = 0;
    const Conversion conversion = convert(fromLocal, in, out, length);
    int code = -1;
    if (conversion == Conversion::incomplete) {
      // One such byte settles the kind, but the loop goes on, and the byte's own entry becomes 0.
      kind = CharsetKind::multiByte;  // a lead byte
    } else if (conversion == Conversion::done && length == 4) {
      code = cp866FromUnicode(littleEndian32(out));
    }
    highBytes[local - 0x80] = code < 0 ? 0 : static_cast<std::uint8_t>(code);
  }
  iconv_close(toLocal);
  iconv_close(fromLocal);
  return kind;
}

bool openLocalInput(LocalInput& input, const char* codeset) {
  input.toUnicode = iconv_open("UTF-32LE", codeset);
  input.open = input.toUnicode != kNoConverter;
  input.count = 0;
  return input.open;
}

void closeLocalInput(LocalInput& input) {
  if (input.open) {
    iconv_close(input.toUnicode);
    input.open = false;
  }
  input.count = 0;
}

namespace {

void put(HostInput& out, std::uint8_t byte) {
  if (out.byteCount < out.bytes.size()) {
    out.bytes[out.byteCount++] = byte;
  }
}

// A character in UTF-8; one that no Unicode character is, as U+FFFD, which
// code page 866 lacks.
void putCharacter(HostInput& out, std::uint32_t codePoint) {
  std::array<char, 4> bytes{};
  const std::size_t length = encodeUtf8(codePoint <= 0x10FFFF ? codePoint : 0xFFFD, bytes);
  for (std::size_t i = 0; i < length; ++i) {
    put(out, static_cast<std::uint8_t>(bytes[i]));
  }
}

}  // namespace

// The gathered bytes are converted afresh from the first one each time. In EUC-JP, A4 is
// incomplete and waits; A2 then completes U+3042, which goes out as E3 81 82.
void localInputByte(LocalInput& input, std::uint8_t byte, HostInput& out) {
  // Only with nothing pending, as a later byte of a character may also be below 0x80, in Big5 for
  // one.
  if (input.count == 0 && byte < 0x80) {
    put(out, byte);
    return;
  }
  // There is room: every path out of this function leaves `count` below the size of `pending`.
  input.pending[input.count++] = static_cast<char>(byte);
  std::array<char, 8> converted{};
  std::size_t length = 0;
  const Conversion conversion = convert(
      input.toUnicode, std::span<char>(input.pending.data(), input.count), converted, length);
  if (conversion == Conversion::done && length == 4) {
    input.count = 0;
    putCharacter(out, littleEndian32(std::span<const char, 4>(converted.data(), 4)));
    return;
  }
  if (conversion == Conversion::incomplete && input.count < input.pending.size()) {
    return;  // the character goes on
  }
  // Malformed: what came before this byte is one malformed character, and the
  // byte itself starts anew.
  const bool again = input.count > 1;
  input.count = 0;
  put(out, kMalformedByte);
  if (again) {
    // Goes one level deep at most, as `count` is now 0. In EUC-JP, A4 followed by 41 gives
    // kMalformedByte, then 41 itself.
    localInputByte(input, byte, out);
  }
}

// However many bytes were pending, they become a single kMalformedByte; with none pending nothing
// is put.
void localInputTimeout(LocalInput& input, HostInput& out) {
  if (input.count > 0) {
    input.count = 0;
    put(out, kMalformedByte);
  }
}

}  // namespace progonka

// The one reading of UTF-8 that the program has, for the paths it converts for Windows and for
// the text its messages show.
#pragma once

#include <cstddef>
#include <string_view>

namespace archive_split {

/// A character read from the start of some UTF-8 text.
struct Utf8Character {
  char32_t code;
  std::size_t length;  // its bytes; 0 when no well-formed sequence starts there
  bool operator==(const Utf8Character&) const = default;
};

/// The character at the start of `text`, which is not empty: a sequence of one to four bytes in
/// its shortest form, up to U+10FFFF, none cut short. A surrogate's three bytes (a name from
/// Windows may hold an unpaired one) are read as its code point; it is the reader's to judge.
Utf8Character decode_utf8(std::string_view text);

/// Whether `code` is a UTF-16 surrogate, which no character of Unicode is.
inline bool is_surrogate(char32_t code) {
  return code >= 0xD800 && code <= 0xDFFF;
}

}  // namespace archive_split

// What the program reads and writes where files are text streams, as on Windows: CR LF is read
// as LF and a Ctrl-Z byte ends the input; LF is written as CR LF. Elsewhere bytes pass unchanged.
#pragma once

#include <string>

namespace archive_split::testing {

inline constexpr bool kTextStreams =
#ifdef _WIN32
    true;
#else
    false;
#endif

/// The text that Windows's text streams read from a file that holds `bytes`.
inline std::string read_as_windows_text(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

/// The bytes that Windows's text streams write for `text`.
inline std::string write_as_windows_text(const std::string& text) {
  std::string bytes;
  for (const char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

/// What this platform's build writes where a POSIX build writes `output`: the same text, read
/// back and written again through this platform's text streams.
inline std::string on_this_platform(const std::string& output) {
  return kTextStreams ? write_as_windows_text(read_as_windows_text(output)) : output;
}

}  // namespace archive_split::testing

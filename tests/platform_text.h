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

/// What this platform's build writes where a POSIX build writes `output`: the same text, read
/// back and written again through this platform's text streams.
inline std::string on_this_platform(const std::string& output) {
  if (!kTextStreams) return output;
  std::string read;
  for (std::size_t i = 0; i < output.size() && output[i] != '\x1A'; ++i) {
    if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
    read += output[i];
  }
  std::string written;
  for (const char c : read) {
    if (c == '\n') written += '\r';
    written += c;
  }
  return written;
}

}  // namespace archive_split::testing

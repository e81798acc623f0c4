// The way a message reaches standard error. Where that is a Windows console, the message is
// given to it as UTF-16 text, so that every path shows as typed whatever the console's code page;
// anywhere else it goes as the UTF-8 bytes it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace archive_split {

/// Standard error, as far as writing a message goes.
class StandardError {
 public:
  virtual ~StandardError() = default;
  /// Whether it is a console that takes text in UTF-16 (on Windows only).
  virtual bool is_console() = 0;
  /// Writes the start of `text` to the console: the number of code units written, at least one
  /// unless the write failed.
  virtual std::size_t write_console(std::u16string_view text) = 0;
  /// Writes `bytes` whole; whether that succeeded.
  virtual bool write_bytes(std::string_view bytes) = 0;
};

/// What a console is given for `message`: its UTF-16, every LF as CR LF, just as the C runtime's
/// text stream would have sent each line to it.
std::u16string console_text(std::string_view message);

/// Writes `message` to `standard_error`, as `console_text` to a console and as its bytes
/// anywhere else; whether all of it was written. A write that fails is not tried again.
bool write_message(std::string_view message, StandardError& standard_error);

/// Writes `message` to this process's standard error; whether all of it was written. A message
/// that cannot be written is lost: there is nowhere left to report that, and the exit status
/// still tells the run failed.
bool write_to_standard_error(std::string_view message);

}  // namespace archive_split

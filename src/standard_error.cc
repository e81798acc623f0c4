#include "standard_error.h"

#include <cstdio>

#include "utf16.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#endif

namespace archive_split {
namespace {

// The bytes through the C library's standard error stream, which holds none of them back.
bool write_to_stream(std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stderr) == bytes.size() &&
         std::fflush(stderr) == 0;
}

#ifdef _WIN32
// Standard error as the process was given it: a console, or a file or pipe, whose bytes go
// through the C runtime's text stream, which writes every LF as CR LF.
class ProcessStandardError : public StandardError {
 public:
  bool is_console() override {
    DWORD mode = 0;
    return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
           GetConsoleMode(handle_, &mode) != 0;
  }

  std::size_t write_console(std::u16string_view text) override {
    // Older consoles refuse a single write much larger than this; a message is far shorter.
    constexpr std::size_t kMostUnitsPerWrite = 8192;
    const auto count = static_cast<DWORD>(std::min(text.size(), kMostUnitsPerWrite));
    DWORD written = 0;
    if (WriteConsoleW(handle_, reinterpret_cast<const wchar_t*>(text.data()), count, &written,
                      nullptr) == 0) {
      return 0;
    }
    return written;
  }

  bool write_bytes(std::string_view bytes) override { return write_to_stream(bytes); }

 private:
  const HANDLE handle_ = GetStdHandle(STD_ERROR_HANDLE);
};
#else
// Standard error takes the message's bytes, whatever it leads to: a terminal reads UTF-8.
class ProcessStandardError : public StandardError {
 public:
  bool is_console() override { return false; }
  std::size_t write_console(std::u16string_view) override { return 0; }
  bool write_bytes(std::string_view bytes) override { return write_to_stream(bytes); }
};
#endif

}  // namespace

std::u16string console_text(std::string_view message) {
  const std::u16string text = utf16_from_utf8(message);
  std::u16string lines;
  lines.reserve(text.size() + 8);
  for (const char16_t unit : text) {
    if (unit == u'\n') lines += u'\r';
    lines += unit;
  }
  return lines;
}

bool write_message(std::string_view message, StandardError& standard_error) {
  if (message.empty()) return true;
  if (!standard_error.is_console()) return standard_error.write_bytes(message);
  const std::u16string text = console_text(message);
  // Every round writes at least one unit or ends, so the loop ends too.
  for (std::u16string_view rest = text; !rest.empty();) {
    const std::size_t written = standard_error.write_console(rest);
    if (written == 0 || written > rest.size()) return false;
    rest.remove_prefix(written);
  }
  return true;
}

bool write_to_standard_error(std::string_view message) {
  ProcessStandardError standard_error;
  return write_message(message, standard_error);
}

}  // namespace archive_split

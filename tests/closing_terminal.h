// A pseudo-terminal that delivers some bytes and then goes away under its reader, so that the
// reader's next read fails with EIO: a read failure in the middle of a file, on real calls.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace archive_split::testing {

class ClosingTerminal {
 public:
  /// Sends `bytes` untranslated; once the reader has taken them all (none waiting for 200 ms),
  /// closes the terminal's other end.
  explicit ClosingTerminal(std::string bytes) : bytes_(std::move(bytes)) {
    if (openpty(&terminal_, &reader_end_, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    // A program started meanwhile must not hold the terminal's other end open itself.
    termios raw{};
    if (fcntl(terminal_, F_SETFD, FD_CLOEXEC) != 0 ||
        fcntl(reader_end_, F_SETFD, FD_CLOEXEC) != 0 || tcgetattr(reader_end_, &raw) != 0) {
      throw std::runtime_error("pseudo-terminal not set up");
    }
    cfmakeraw(&raw);
    if (tcsetattr(reader_end_, TCSANOW, &raw) != 0) throw std::runtime_error("no raw terminal");
    path_ = ttyname(reader_end_);
    writer_ = std::thread([this] { serve(); });
  }
  ~ClosingTerminal() {
    writer_.join();
    close(reader_end_);
  }
  ClosingTerminal(const ClosingTerminal&) = delete;
  ClosingTerminal& operator=(const ClosingTerminal&) = delete;

  /// The path a reader opens.
  const std::string& path() const { return path_; }

 private:
  void serve() {
    for (std::size_t at = 0; at < bytes_.size();) {
      const ssize_t count = ::write(terminal_, bytes_.data() + at, bytes_.size() - at);
      if (count <= 0) break;
      at += static_cast<std::size_t>(count);
    }
    for (int waited_ms = 0, idle_ms = 0; waited_ms < 20000 && idle_ms < 200; ++waited_ms) {
      int pending = 0;
      if (ioctl(reader_end_, FIONREAD, &pending) != 0) break;
      idle_ms = pending == 0 ? idle_ms + 1 : 0;
      usleep(1000);
    }
    close(terminal_);
  }

  const std::string bytes_;
  int terminal_ = -1;
  int reader_end_ = -1;
  std::string path_;
  std::thread writer_;
};

}  // namespace archive_split::testing

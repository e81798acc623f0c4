// A pseudo-terminal that delivers some bytes and then goes away under its reader, so that the
// reader's next read fails with EIO: a read failure in the middle of a file, on real calls.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace archive_split::testing {

class ClosingTerminal {
 public:
  /// Sends `bytes` untranslated; once the reader has taken them all and waits for more, closes
  /// the terminal's other end. A reader that stops early makes nothing wait for long: what it
  /// leaves is given up when the terminal is destroyed, and never more than `kLongestWait` after it
  /// was made.
  explicit ClosingTerminal(std::string bytes) : bytes_(std::move(bytes)) {
    if (openpty(&terminal_, &reader_end_, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    // A program started meanwhile must not hold the terminal's other end open itself; the
    // writer never blocks in a write, only in a wait that can be cut short.
    termios raw{};
    if (fcntl(terminal_, F_SETFD, FD_CLOEXEC) != 0 ||
        fcntl(reader_end_, F_SETFD, FD_CLOEXEC) != 0 ||
        fcntl(terminal_, F_SETFL, fcntl(terminal_, F_GETFL) | O_NONBLOCK) != 0 ||
        pipe2(stop_, O_CLOEXEC) != 0 || tcgetattr(reader_end_, &raw) != 0) {
      throw std::runtime_error("pseudo-terminal not set up");
    }
    cfmakeraw(&raw);
    if (tcsetattr(reader_end_, TCSANOW, &raw) != 0) throw std::runtime_error("no raw terminal");
    path_ = ttyname(reader_end_);
    writer_ = std::thread([this] { serve(); });
  }
  ~ClosingTerminal() {
    close(stop_[1]);  // the writer's waits end at once
    writer_.join();
    close(stop_[0]);
    close(reader_end_);
  }
  ClosingTerminal(const ClosingTerminal&) = delete;
  ClosingTerminal& operator=(const ClosingTerminal&) = delete;

  /// The path a reader opens.
  const std::string& path() const { return path_; }

  /// How long the terminal stays open at most, whatever its reader does.
  static constexpr std::chrono::seconds kLongestWait{10};

 private:
  void serve() {
    const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    // Whether the terminal is to give up: destroyed, or open for too long. Waits up to
    // `wait_ms` for the writing end to take more bytes (`writable`) or for the destructor.
    const auto given_up = [&](int wait_ms, bool writable) {
      if (std::chrono::steady_clock::now() >= deadline) return true;
      pollfd waits[] = {{stop_[0], POLLIN, 0}, {terminal_, POLLOUT, 0}};
      return poll(waits, writable ? 2 : 1, wait_ms) > 0 && waits[0].revents != 0;
    };
    for (std::size_t at = 0; at < bytes_.size();) {
      const ssize_t count = ::write(terminal_, bytes_.data() + at, bytes_.size() - at);
      if (count > 0) {
        at += static_cast<std::size_t>(count);
      } else if (count == 0 || (errno != EAGAIN && errno != EINTR) || given_up(100, true)) {
        close(terminal_);
        return;
      }
    }
    // Every byte is in the terminal. It closes once the reader has taken them all and waits in
    // its next read: a read that waits when the terminal closes fails with EIO, while one that
    // comes after it finds the terminal hung up and reads an end of file. A poll hands the bytes
    // still on their way through the terminal to the reader's side, where they count.
    while (!given_up(1, false)) {
      pollfd readable{reader_end_, POLLIN, 0};
      int pending = 0;
      if (poll(&readable, 1, 0) < 0 || ioctl(reader_end_, FIONREAD, &pending) != 0) break;
      if ((readable.revents & POLLIN) == 0 && pending == 0 && a_read_waits()) break;
    }
    close(terminal_);
  }

  // Whether a thread of any process waits in a read of this terminal, as /proc/PID/task/TID/syscall
  // shows a thread that is blocked in a call: its number, then its arguments in hexadecimal.
  bool a_read_waits() const {
    struct stat terminal = {};
    if (fstat(reader_end_, &terminal) != 0) return false;
    const auto numbered = [](const dirent* entry) {
      return entry->d_name[0] >= '0' && entry->d_name[0] <= '9';
    };
    const std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"), closedir);
    while (const dirent* process = processes ? readdir(processes.get()) : nullptr) {
      if (!numbered(process)) continue;
      const std::string process_path = std::string("/proc/") + process->d_name;
      const std::unique_ptr<DIR, int (*)(DIR*)> tasks(opendir((process_path + "/task").c_str()),
                                                      closedir);
      while (const dirent* task = tasks ? readdir(tasks.get()) : nullptr) {
        if (!numbered(task)) continue;
        std::ifstream call(process_path + "/task/" + task->d_name + "/syscall");
        long number = -1;
        std::string descriptor;
        if (!(call >> number >> descriptor) || (number != SYS_read && number != SYS_readv)) {
          continue;  // running, or in another call
        }
        struct stat read_from = {};
        const std::string fd_path =
            process_path + "/fd/" + std::to_string(std::stoul(descriptor, nullptr, 16));
        if (stat(fd_path.c_str(), &read_from) == 0 && S_ISCHR(read_from.st_mode) &&
            read_from.st_rdev == terminal.st_rdev) {
          return true;
        }
      }
    }
    return false;
  }

  const std::string bytes_;
  int terminal_ = -1;
  int reader_end_ = -1;
  int stop_[2] = {-1, -1};  // closed at its writing end when the terminal is destroyed
  std::string path_;
  std::thread writer_;
};

}  // namespace archive_split::testing

#include "posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace archive_split {
namespace {

// Opens `path`, again when a signal interrupts the open (opening a pipe waits for its other end).
int open_file(const std::string& path, int flags) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

class ReadInputFile final : public BufferedInputFile {
 public:
  ReadInputFile(int fd, std::size_t block_size) : BufferedInputFile(block_size), fd_(fd) {}

 private:
  std::optional<std::size_t> read_some(std::span<char> buffer) override {
    for (;;) {
      const ssize_t count = ::read(fd_.get(), buffer.data(), buffer.size());
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) return std::nullopt;
    }
  }

  bool is_same_file(const std::string& path) const override {
    return names_open_file(path, fd_.get());
  }

  Descriptor fd_;
};

// Writes go to the file in whole units of 128 KiB, each starting where the one before ended:
// the system stores such writes in large pages of its cache, and much faster than writes that
// begin and end anywhere. What does not fill a unit waits, and goes out with the next bytes in
// one call.
class PosixOutputFile final : public OutputFile {
 public:
  /// `pending`: room for the bytes that wait for their unit's rest, `kWriteUnit` bytes.
  PosixOutputFile(int fd, char* pending) : fd_(fd), pending_(pending) {}

  bool write(std::string_view bytes) override {
    const std::size_t total = pending_size_ + bytes.size();
    const std::size_t whole_units = total - total % kWriteUnit;
    if (whole_units > 0) {
      const std::size_t taken = whole_units - pending_size_;
      if (!write_all(std::string_view(pending_, pending_size_), bytes.substr(0, taken))) {
        failed_ = true;
        return false;
      }
      bytes.remove_prefix(taken);
      pending_size_ = 0;
    }
    if (!bytes.empty()) std::memcpy(pending_ + pending_size_, bytes.data(), bytes.size());
    pending_size_ += bytes.size();
    return true;
  }

  bool close() override {
    const bool written = !failed_ && write_all(std::string_view(pending_, pending_size_), {});
    return fd_.close() && written;
  }

 private:
  bool write_all(std::string_view first, std::string_view second) {
    iovec parts[] = {{const_cast<char*>(first.data()), first.size()},
                     {const_cast<char*>(second.data()), second.size()}};
    iovec* part = parts;
    iovec* const end = parts + 2;
    for (;;) {
      while (part != end && part->iov_len == 0)
        ++part;
      if (part == end) return true;
      const ssize_t count = ::writev(fd_.get(), part, static_cast<int>(end - part));
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return false;
      // A short write leaves the rest of its parts for the next call.
      for (auto done = static_cast<std::size_t>(count); done > 0; ++part) {
        const std::size_t step = std::min(done, part->iov_len);
        part->iov_base = static_cast<char*>(part->iov_base) + step;
        part->iov_len -= step;
        done -= step;
        if (part->iov_len > 0) break;
      }
    }
  }

  Descriptor fd_;
  char* const pending_;  // the bytes that wait for their unit's rest
  std::size_t pending_size_ = 0;
  bool failed_ = false;  // a write failed: the file is not whole, whatever comes after
};

}  // namespace

bool names_open_file(const std::string& path, int fd) {
  struct stat opened = {};
  struct stat named = {};
  return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::unique_ptr<InputFile> PosixFileSystem::open_for_reading(const std::string& path) {
  const int fd = open_file(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<ReadInputFile>(fd, block_size_);
}

std::unique_ptr<OutputFile> PosixFileSystem::open_for_writing(const std::string& path) {
  const int fd = open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (pending_ == nullptr) pending_ = std::make_unique<char[]>(kWriteUnit);
  return std::make_unique<PosixOutputFile>(fd, pending_.get());
}

}  // namespace archive_split

#include "posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace archive_split {
namespace {

// Opens `path`, again when a signal interrupts the open (opening a pipe waits for its other end).
int open_file(const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, mode);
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
  int release() { return std::exchange(fd_, -1); }
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

class PosixReadableFile final : public ReadableFile {
 public:
  explicit PosixReadableFile(int fd) : fd_(fd) {}

  std::optional<std::size_t> read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t count = ::read(fd_.get(), buffer.data(), buffer.size());
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) return std::nullopt;
    }
  }

 private:
  Descriptor fd_;
};

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, bool holds_bytes) : fd_(fd), holds_bytes_(holds_bytes) {}

  bool empty() override { return !holds_bytes_ || ::ftruncate(fd_.get(), 0) == 0; }

  bool write(std::span<const std::string_view> spans) override {
    // A few spans at a time, in one call each time.
    constexpr std::size_t kMostParts = 8;
    while (!spans.empty()) {
      std::array<iovec, kMostParts> parts;
      const std::size_t count = std::min(spans.size(), kMostParts);
      for (std::size_t i = 0; i < count; ++i)
        parts[i] = {const_cast<char*>(spans[i].data()), spans[i].size()};
      if (!write_all({parts.data(), count})) return false;
      spans = spans.subspan(count);
    }
    return true;
  }

  bool close() override { return fd_.close(); }

 private:
  bool write_all(std::span<iovec> parts) {
    for (;;) {
      while (!parts.empty() && parts.front().iov_len == 0)
        parts = parts.subspan(1);
      if (parts.empty()) return true;
      const ssize_t count = ::writev(fd_.get(), parts.data(), static_cast<int>(parts.size()));
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return false;
      // A short write leaves the rest of its parts for the next call.
      for (auto done = static_cast<std::size_t>(count); done > 0;) {
        const std::size_t step = std::min(done, parts.front().iov_len);
        parts.front().iov_base = static_cast<char*>(parts.front().iov_base) + step;
        parts.front().iov_len -= step;
        done -= step;
        if (parts.front().iov_len == 0) parts = parts.subspan(1);
      }
    }
  }

  Descriptor fd_;
  const bool holds_bytes_;  // a regular file with bytes; a pipe or a device keeps nothing to empty
};

FileIdentity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), 0, static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

OpenedFile<ReadableFile> PosixFileSystem::open_archive(const std::string& path) {
  Descriptor fd(open_file(path, O_RDONLY | O_CLOEXEC));
  struct stat archive {};
  if (fd.get() < 0 || ::fstat(fd.get(), &archive) != 0 || S_ISDIR(archive.st_mode)) return {};
  archive_mode_ = archive.st_mode;
  return {std::make_unique<PosixReadableFile>(fd.release()), identity_of(archive)};
}

OpenedFile<WritableFile> PosixFileSystem::open_chunk_file(const std::string& path) {
  // The identity is that of the file this descriptor leads to, whatever the name leads to by
  // the time anyone looks again.
  Descriptor fd(open_file(path, O_WRONLY | O_CREAT | O_CLOEXEC, archive_mode_ & 0666));
  struct stat chunk {};
  if (fd.get() < 0 || ::fstat(fd.get(), &chunk) != 0) return {};
  // A file that holds no bytes is not emptied: on ext4 a truncation to nothing makes the close
  // start the file's write-back at once, which costs a fresh chunk file most of its time.
  const bool holds_bytes = S_ISREG(chunk.st_mode) && chunk.st_size > 0;
  return {std::make_unique<PosixWritableFile>(fd.release(), holds_bytes), identity_of(chunk)};
}

}  // namespace archive_split

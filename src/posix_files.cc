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
  explicit PosixWritableFile(int fd) : fd_(fd) {}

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
};

// Whether `status` is that of the file with `device` and `inode`, under whatever name.
bool is_file(const struct stat& status, dev_t device, ino_t inode) {
  return status.st_dev == device && status.st_ino == inode;
}

ChunkFileOpening opened(int fd) {
  return {ChunkFileOpening::Result::opened, std::make_unique<PosixWritableFile>(fd)};
}

}  // namespace

std::unique_ptr<ReadableFile> PosixFileSystem::open_archive(const std::string& path) {
  Descriptor fd(open_file(path, O_RDONLY | O_CLOEXEC));
  struct stat archive {};
  if (fd.get() < 0 || ::fstat(fd.get(), &archive) != 0 || S_ISDIR(archive.st_mode)) {
    return nullptr;
  }
  archive_device_ = archive.st_dev;
  archive_inode_ = archive.st_ino;
  archive_mode_ = archive.st_mode;
  return std::make_unique<PosixReadableFile>(fd.release());
}

ChunkFileOpening PosixFileSystem::open_chunk_file(const std::string& path,
                                                  const EarlierChunkFiles& earlier) {
  const mode_t mode = archive_mode_ & 0666;
  // A file that this open creates is new: neither the archive nor anything else.
  const int created = open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (created >= 0) return opened(created);
  if (errno != EEXIST) return {ChunkFileOpening::Result::failed};

  // The file exists: it is opened without emptying it, and what the descriptor then leads to
  // is compared with the archive, so that no other name can come between the check and the
  // write.
  Descriptor fd(open_file(path, O_WRONLY | O_CREAT | O_CLOEXEC, mode));
  struct stat chunk {};
  if (fd.get() < 0 || ::fstat(fd.get(), &chunk) != 0) return {ChunkFileOpening::Result::failed};
  if (is_file(chunk, archive_device_, archive_inode_)) {
    return {ChunkFileOpening::Result::is_the_archive};
  }
  // Another name of a chunk file written before in this run would lose that file's records. It
  // can be one only when the file has more than one name, or was reached through a link; only
  // then are the earlier names looked at.
  struct stat named {};
  if (chunk.st_nlink > 1 || ::lstat(path.c_str(), &named) != 0 ||
      !is_file(named, chunk.st_dev, chunk.st_ino)) {
    for (std::uint64_t index = 0; index < earlier.count; ++index) {
      std::string name = earlier.name(index);
      struct stat earlier_chunk {};
      if (::stat(name.c_str(), &earlier_chunk) == 0 &&
          is_file(earlier_chunk, chunk.st_dev, chunk.st_ino)) {
        return {ChunkFileOpening::Result::is_an_earlier_one, nullptr, std::move(name)};
      }
    }
  }
  // Only a regular file holds bytes to empty; a pipe or a device is written as it is.
  if (S_ISREG(chunk.st_mode) && chunk.st_size > 0 && ::ftruncate(fd.get(), 0) != 0) {
    return {ChunkFileOpening::Result::failed};
  }
  return opened(fd.release());
}

}  // namespace archive_split

#include "posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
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

  bool truncate() override { return ::ftruncate(fd_.get(), 0) == 0; }
  bool begin() override { return true; }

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

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::folder;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return FileKind::pipe;
  return FileKind::device;
}

// What the file open at `fd` is; none when the system does not tell.
std::optional<FileFacts> facts_of(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  const FileKind kind = kind_of(status.st_mode);
  return FileFacts{
      .identity = FileIdentity{static_cast<std::uint64_t>(status.st_dev), 0,
                               static_cast<std::uint64_t>(status.st_ino)},
      .kind = kind,
      .size = kind == FileKind::regular ? std::optional(static_cast<std::uint64_t>(status.st_size))
                                        : std::nullopt,
      .rights = FileRights{static_cast<std::uint32_t>(status.st_mode & 0777)},
  };
}

}  // namespace

OpenedFile<ReadableFile> PosixFileSystem::open_archive(const std::string& path) {
  Descriptor fd(open_file(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  const std::optional<FileFacts> facts = facts_of(fd.get());
  if (!facts) return {};
  return {std::make_unique<PosixReadableFile>(fd.release()), *facts};
}

OpenedFile<WritableFile> PosixFileSystem::open_chunk_file(
    const std::string& path, const std::optional<FileRights>& rights_if_created) {
  // What fopen's "w" gives a new file where no rights are asked for.
  const auto mode = static_cast<mode_t>(rights_if_created ? rights_if_created->bits : 0666);
  // The facts are those of the file this descriptor leads to, whatever the name leads to by the
  // time anyone looks again.
  Descriptor fd(open_file(path, O_WRONLY | O_CREAT | O_CLOEXEC, mode));
  if (fd.get() < 0) return {};
  const std::optional<FileFacts> facts = facts_of(fd.get());
  if (!facts) return {};
  return {std::make_unique<PosixWritableFile>(fd.release()), *facts};
}

}  // namespace archive_split

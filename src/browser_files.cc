#include "browser_files.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

// The page's side of each call, given to the module by the worker; made from their list
// (web/browser_calls.txt). A call may wait for the browser without blocking it: the module is
// built to be suspended there.
#include "browser_calls.h"

namespace archive_split {
namespace {

// The archive has an identity of its own, on a volume apart from every chunk file's.
constexpr std::uint64_t kArchiveFile = 1;
constexpr std::uint64_t kChunkFiles = 2;

class BrowserReadableFile final : public ReadableFile {
 public:
  std::optional<std::size_t> read(std::span<char> buffer) override {
    const int count = browser_archive_read(buffer.data(), buffer.size());
    if (count < 0) return std::nullopt;
    return static_cast<std::size_t>(count);
  }
};

class BrowserWritableFile final : public WritableFile {
 public:
  explicit BrowserWritableFile(int handle) : handle_(handle) {}
  ~BrowserWritableFile() override {
    if (handle_ >= 0) browser_chunk_abandon(handle_);
  }
  BrowserWritableFile(const BrowserWritableFile&) = delete;
  BrowserWritableFile& operator=(const BrowserWritableFile&) = delete;

  bool truncate() override { return handle_ >= 0 && browser_chunk_truncate(handle_); }
  bool begin() override { return handle_ >= 0 && browser_chunk_begin(handle_); }

  bool write(std::span<const std::string_view> spans) override {
    if (handle_ < 0) return false;
    for (const std::string_view span : spans) {
      if (!span.empty() && !browser_chunk_write(handle_, span.data(), span.size())) return false;
    }
    return true;
  }

  bool close() override {
    if (handle_ < 0) return false;
    return browser_chunk_close(std::exchange(handle_, -1));
  }

 private:
  int handle_;  // -1 once closed
};

}  // namespace

// The browser tells neither the size of a file nor rights: a chunk file may hold bytes.
OpenedFile<ReadableFile> BrowserFileSystem::open_archive(const std::string& path) {
  if (!browser_archive_open(path.data(), path.size())) return {};
  return {std::make_unique<BrowserReadableFile>(), {.identity = FileIdentity{kArchiveFile, 0, 0}}};
}

OpenedFile<WritableFile> BrowserFileSystem::open_chunk_file(const std::string& path,
                                                            const std::optional<FileRights>&) {
  const int handle = browser_chunk_open(path.data(), path.size());
  if (handle < 0) return {};
  return {std::make_unique<BrowserWritableFile>(handle), {.identity = chunk_identity(path)}};
}

FileIdentity BrowserFileSystem::chunk_identity(const std::string& name) {
  // Two hashes of the name, each of 64 bits and of another kind (FNV-1a, and a multiply-rotate
  // one), on a volume of their own apart from the archive's.
  std::uint64_t fnv = 0xCBF29CE484222325u;
  std::uint64_t mixed = 0x9E3779B97F4A7C15u;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    fnv = (fnv ^ byte) * 0x100000001B3u;
    mixed = ((mixed ^ byte) * 0xBF58476D1CE4E5B9u);
    mixed ^= mixed >> 29;
  }
  return FileIdentity{kChunkFiles, fnv, mixed ^ name.size()};
}

}  // namespace archive_split

#include "stdio_file_system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "text_streams.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "utf16.h"
#else
#include "posix_file_system.h"
#endif

namespace archive_split {
namespace {

#ifdef _WIN32
// Paths are opened through the wide calls, so that the file opened is the one named, whatever
// characters its name holds.
std::FILE* open_stream(const std::string& path, bool for_writing) {
  const std::u16string name = utf16_from_utf8(path);
  return ::_wfopen(reinterpret_cast<const wchar_t*>(name.c_str()), for_writing ? L"wb" : L"rb");
}

// What tells one file from another on its volume: the volume's serial number and the file's
// index, the same under every name of the file.
struct FileIdentity {
  DWORD volume;
  DWORD index_high;
  DWORD index_low;
  bool operator==(const FileIdentity&) const = default;
};

bool identity_of(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

bool same_file(std::FILE* stream, const std::string& path) {
  FileIdentity archive{}, other{};
  if (!identity_of(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream))), archive)) {
    return false;
  }
  // Opened to be looked at only: no access asked, nothing truncated, every kind of sharing
  // allowed; a folder opens too.
  const std::u16string name = utf16_from_utf8(path);
  const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = identity_of(handle, other);
  CloseHandle(handle);
  return known && archive == other;
}
#else
std::FILE* open_stream(const std::string& path, bool for_writing) {
  return std::fopen(path.c_str(), for_writing ? "wb" : "rb");
}

bool same_file(std::FILE* stream, const std::string& path) {
  return names_open_file(path, ::fileno(stream));
}
#endif

// The stream is unbuffered: each block is read straight into the block's place, and each unit
// of a chunk file written straight from the write buffer.
class StdioInputFile final : public BufferedInputFile {
 public:
  StdioInputFile(std::FILE* stream, std::size_t block_size, FileText text)
      // Text needs room for a CR held back from one block before the next block's bytes.
      : BufferedInputFile(text == FileText::windows ? std::max<std::size_t>(block_size, 2)
                                                    : block_size),
        stream_(stream),
        text_(text) {}
  ~StdioInputFile() override { std::fclose(stream_); }
  StdioInputFile(const StdioInputFile&) = delete;
  StdioInputFile& operator=(const StdioInputFile&) = delete;

  bool is_same_file(const std::string& path) const override { return same_file(stream_, path); }

 private:
  std::optional<std::size_t> read_some(std::span<char> buffer) override {
    if (text_ == FileText::bytes) return read_bytes(buffer);
    for (;;) {
      if (reading_.ended) return 0;
      // The text takes the bytes' place; behind a CR held from the block before, the bytes
      // land one place in, so that what the CR becomes can go first.
      const std::size_t offset = reading_.cr_held ? 1 : 0;
      const std::optional<std::size_t> count = read_bytes(buffer.subspan(offset));
      // A failed read ends the bytes as the end of the file does: a CR held back was read and
      // still comes; the failure then shows at the next read.
      if (!count) {
        if (!reading_.cr_held) return std::nullopt;
        return text_at_end(buffer.data(), reading_);
      }
      if (*count == 0) return text_at_end(buffer.data(), reading_);
      const std::size_t text =
          text_from_bytes({buffer.data() + offset, *count}, buffer.data(), reading_);
      if (text > 0 || reading_.ended) return text;
      // A lone CR, held for the next byte: read on.
    }
  }

  // The bytes read before a failure still count; the failure shows at the next read.
  std::optional<std::size_t> read_bytes(std::span<char> buffer) {
    const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), stream_);
    if (count == 0 && std::ferror(stream_)) return std::nullopt;
    return count;
  }

  std::FILE* const stream_;
  const FileText text_;
  TextReading reading_;
};

class StdioOutputFile final : public OutputFile {
 public:
  /// `pending`: room for `kWriteUnit` bytes that wait to be written.
  StdioOutputFile(std::FILE* stream, char* pending, FileText text)
      : stream_(stream), pending_(pending), text_(text) {}
  ~StdioOutputFile() override {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  StdioOutputFile(const StdioOutputFile&) = delete;
  StdioOutputFile& operator=(const StdioOutputFile&) = delete;

  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const std::span<char> room(pending_ + pending_size_, kWriteUnit - pending_size_);
      if (text_ == FileText::windows) {
        pending_size_ += bytes_from_text(bytes, room);
      } else {
        const std::size_t taken = std::min(bytes.size(), room.size());
        std::memcpy(room.data(), bytes.data(), taken);
        pending_size_ += taken;
        bytes.remove_prefix(taken);
      }
      if (!bytes.empty() && !flush()) return false;
    }
    return true;
  }

  bool close() override {
    const bool written = flush();
    std::FILE* const stream = std::exchange(stream_, nullptr);
    // The stream is gone after fclose whatever it returns; an earlier failed write leaves its
    // error flag set, which fclose alone would not report.
    const bool stored = std::ferror(stream) == 0;
    return std::fclose(stream) == 0 && written && stored;
  }

 private:
  bool flush() {
    const std::size_t size = std::exchange(pending_size_, 0);
    return std::fwrite(pending_, 1, size, stream_) == size;
  }

  std::FILE* stream_;
  char* const pending_;  // the bytes that wait for a full unit
  std::size_t pending_size_ = 0;
  const FileText text_;
};

}  // namespace

std::unique_ptr<InputFile> StdioFileSystem::open_for_reading(const std::string& path) {
  std::FILE* const stream = open_stream(path, false);
  if (stream == nullptr) return nullptr;
  std::setvbuf(stream, nullptr, _IONBF, 0);
  return std::make_unique<StdioInputFile>(stream, block_size_, text_);
}

std::unique_ptr<OutputFile> StdioFileSystem::open_for_writing(const std::string& path) {
  std::FILE* const stream = open_stream(path, true);
  if (stream == nullptr) return nullptr;
  std::setvbuf(stream, nullptr, _IONBF, 0);
  if (pending_ == nullptr) pending_ = std::make_unique<char[]>(kWriteUnit);
  return std::make_unique<StdioOutputFile>(stream, pending_.get(), text_);
}

}  // namespace archive_split

#include "stdio_file_system.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "utf16.h"
#else
#include <sys/stat.h>
#endif

namespace archive_split {
namespace {

#ifdef _WIN32
// Paths are opened through the wide calls, so that the file opened is the one named, whatever
// characters its name holds.
std::FILE* open_stream(const std::string& path, bool for_writing) {
  const std::u16string name = utf16_from_utf8(path);
  return ::_wfopen(reinterpret_cast<const wchar_t*>(name.c_str()), for_writing ? L"w" : L"r");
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
  return std::fopen(path.c_str(), for_writing ? "w" : "r");
}

bool same_file(std::FILE* stream, const std::string& path) {
  struct stat archive {
  }, other{};
  return ::fstat(::fileno(stream), &archive) == 0 && ::stat(path.c_str(), &other) == 0 &&
         archive.st_dev == other.st_dev && archive.st_ino == other.st_ino;
}
#endif

class StdioInputFile final : public BufferedInputFile {
 public:
  StdioInputFile(std::FILE* stream, std::size_t block_size)
      : BufferedInputFile(block_size), stream_(stream) {}
  ~StdioInputFile() override { std::fclose(stream_); }
  StdioInputFile(const StdioInputFile&) = delete;
  StdioInputFile& operator=(const StdioInputFile&) = delete;

  bool is_same_file(const std::string& path) const override { return same_file(stream_, path); }

 private:
  std::optional<std::size_t> read_some(std::span<char> buffer) override {
    const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), stream_);
    if (count < buffer.size() && std::ferror(stream_)) return std::nullopt;
    return count;
  }

  std::FILE* stream_;
};

class StdioOutputFile final : public OutputFile {
 public:
  explicit StdioOutputFile(std::FILE* stream) : stream_(stream) {}
  ~StdioOutputFile() override {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  StdioOutputFile(const StdioOutputFile&) = delete;
  StdioOutputFile& operator=(const StdioOutputFile&) = delete;

  bool write(std::string_view bytes) override {
    return std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size();
  }

  bool close() override {
    std::FILE* const stream = stream_;
    stream_ = nullptr;
    // The stream is gone after fclose whatever it returns; an earlier failed write leaves its
    // error flag set, which fclose alone would not report.
    const bool written = std::ferror(stream) == 0;
    return std::fclose(stream) == 0 && written;
  }

 private:
  std::FILE* stream_;
};

}  // namespace

std::unique_ptr<InputFile> StdioFileSystem::open_for_reading(const std::string& path) {
  std::FILE* const stream = open_stream(path, false);
  if (stream == nullptr) return nullptr;
  return std::make_unique<StdioInputFile>(stream, block_size_);
}

std::unique_ptr<OutputFile> StdioFileSystem::open_for_writing(const std::string& path) {
  std::FILE* const stream = open_stream(path, true);
  if (stream == nullptr) return nullptr;
  return std::make_unique<StdioOutputFile>(stream);
}

}  // namespace archive_split

#include "windows_files.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <utility>

#include "utf16.h"

namespace archive_split {
namespace {

std::u16string wide_name(const std::string& path) {
  return utf16_from_utf8(path);
}

const wchar_t* as_wide(const std::u16string& name) {
  return reinterpret_cast<const wchar_t*>(name.c_str());
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  bool close() { return CloseHandle(release()) != 0; }

 private:
  HANDLE handle_;
};

// The file's index on its volume, the same under every name of the file. Asked of the file
// system directly, since it is cheap that way, unlike the volume's serial number, which is
// asked for only when two indexes match.
bool file_index(HANDLE handle, std::int64_t& index) {
  IO_STATUS_BLOCK status{};
  FILE_INTERNAL_INFORMATION information{};
  if (NtQueryInformationFile(handle, &status, &information, sizeof information,
                             FileInternalInformation) < 0) {
    return false;
  }
  index = information.IndexNumber.QuadPart;
  return true;
}

bool volume_serial(HANDLE handle, std::uint32_t& serial) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return false;
  serial = information.dwVolumeSerialNumber;
  return true;
}

// Whether `path` names the file open at `handle`, whose index is `index`: opened to be looked at
// only, with no access asked and every kind of sharing allowed.
bool names_file(const std::string& path, HANDLE handle, std::int64_t index) {
  const Handle named(CreateFileW(as_wide(wide_name(path)), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  std::int64_t named_index = 0;
  std::uint32_t named_volume = 0, volume = 0;
  return named.get() != INVALID_HANDLE_VALUE && file_index(named.get(), named_index) &&
         named_index == index && volume_serial(named.get(), named_volume) &&
         volume_serial(handle, volume) && named_volume == volume;
}

// The most bytes one call reads or writes, well within what a DWORD counts.
constexpr std::size_t kMostBytesPerCall = std::size_t{1} << 30;

class WindowsReadableFile final : public ReadableFile {
 public:
  explicit WindowsReadableFile(HANDLE handle) : handle_(handle) {}

  std::optional<std::size_t> read(std::span<char> buffer) override {
    DWORD count = 0;
    const auto wanted = static_cast<DWORD>(std::min(buffer.size(), kMostBytesPerCall));
    if (!ReadFile(handle_.get(), buffer.data(), wanted, &count, nullptr)) {
      // A pipe whose writer has closed its end, or has disconnected a named pipe, has ended.
      if (const DWORD error = GetLastError();
          error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
        return 0;
      }
      return std::nullopt;
    }
    return count;
  }

 private:
  Handle handle_;
};

class WindowsWritableFile final : public WritableFile {
 public:
  explicit WindowsWritableFile(HANDLE handle) : handle_(handle) {}

  bool write(std::span<const std::string_view> spans) override {
    for (std::string_view bytes : spans) {
      while (!bytes.empty()) {
        DWORD count = 0;
        const auto wanted = static_cast<DWORD>(std::min(bytes.size(), kMostBytesPerCall));
        if (!WriteFile(handle_.get(), bytes.data(), wanted, &count, nullptr) || count == 0) {
          return false;
        }
        bytes.remove_prefix(count);
      }
    }
    return true;
  }

  bool close() override { return handle_.close(); }

 private:
  Handle handle_;
};

}  // namespace

std::unique_ptr<ReadableFile> WindowsFileSystem::open_archive(const std::string& path) {
  // Shared for reading and writing, as the C runtime opens files; no folder opens this way.
  Handle handle(CreateFileW(as_wide(wide_name(path)), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return nullptr;
  // A pipe or a device has no index; nothing written can then be it.
  archive_known_ =
      file_index(handle.get(), archive_index_) && volume_serial(handle.get(), archive_volume_);
  return std::make_unique<WindowsReadableFile>(handle.release());
}

ChunkFileOpening WindowsFileSystem::open_chunk_file(const std::string& path,
                                                    const EarlierChunkFiles& earlier) {
  Handle handle(CreateFileW(as_wide(wide_name(path)), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  const auto failed = [] { return ChunkFileOpening{ChunkFileOpening::Result::failed}; };
  if (handle.get() == INVALID_HANDLE_VALUE) return failed();

  // The file was opened without emptying it, and what the handle leads to is compared with the
  // archive, so that no other name can come between the check and the write. A file that the
  // open reports as created is checked too: Wine tells whether it created the file from a look
  // at the name before its open, so a link made in between is reported as a new file.
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &basic, sizeof basic)) {
    return failed();
  }
  // A read-only, hidden or system file is not written over, as the C runtime's "w" would not.
  // Windows refuses the open of a read-only file for writing, but Wine lets root open it.
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if ((basic.FileAttributes & kKept) != 0) return failed();
  std::int64_t index = 0;
  if (!file_index(handle.get(), index)) return failed();
  if (archive_known_ && index == archive_index_) {
    std::uint32_t volume = 0;
    if (!volume_serial(handle.get(), volume)) return failed();
    if (volume == archive_volume_) return {ChunkFileOpening::Result::is_the_archive};
  }
  // Another name of a chunk file written before in this run would lose that file's records. It
  // can be one only when the file has more than one name, or was reached through a link; only
  // then are the earlier names looked at.
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(handle.get(), FileStandardInfo, &standard, sizeof standard)) {
    return failed();
  }
  const DWORD attributes = GetFileAttributesW(as_wide(wide_name(path)));
  if (standard.NumberOfLinks > 1 || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    for (std::uint64_t number = 0; number < earlier.count; ++number) {
      std::string name = earlier.name(number);
      if (names_file(name, handle.get(), index)) {
        return {ChunkFileOpening::Result::is_an_earlier_one, nullptr, std::move(name)};
      }
    }
  }
  // Only a file on disk holds bytes to empty; a pipe or a device is written as it is.
  if (GetFileType(handle.get()) == FILE_TYPE_DISK && standard.EndOfFile.QuadPart > 0 &&
      !SetEndOfFile(handle.get())) {
    return failed();
  }
  return {ChunkFileOpening::Result::opened,
          std::make_unique<WindowsWritableFile>(handle.release())};
}

}  // namespace archive_split

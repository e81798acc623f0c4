#include "windows_files.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "utf16.h"

namespace archive_split {
namespace {

// The volume of a serial number: unknown for 0, what a volume without one gives.
std::optional<std::uint64_t> volume_of_serial(std::uint64_t serial) {
  return serial == 0 ? std::nullopt : std::optional<std::uint64_t>(serial);
}

// The number in `bytes`, low byte first.
std::uint64_t number_of(std::span<const unsigned char, 8> bytes) {
  std::uint64_t number = 0;
  for (std::size_t i = bytes.size(); i-- > 0;)
    number = number << 8 | bytes[i];
  return number;
}

}  // namespace

FileIdentity identity_of_file_id(std::uint64_t volume_serial,
                                 std::span<const unsigned char, 16> file_id) {
  return FileIdentity{volume_of_serial(volume_serial), number_of(file_id.last<8>()),
                      number_of(file_id.first<8>())};
}

FileIdentity identity_of_file_index(std::uint32_t volume_serial, std::uint32_t index_high,
                                    std::uint32_t index_low) {
  return FileIdentity{volume_of_serial(volume_serial), 0,
                      std::uint64_t{index_high} << 32 | index_low};
}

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

// Whether the program runs under Wine. Its volume serial numbers tell nothing of a file: one for
// every file of a drive, looked up in its mount manager by the file's name (a thousandth of a
// second each time), and 0 once another process has removed that name.
bool under_wine() {
  static const bool wine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

// The identity of the file open at `handle`, read from the handle itself: the volume's serial
// number and the 128-bit file id where the file system gives them, else the 64-bit file index;
// under Wine the file index alone, its volume unknown. A pipe or a device has none, and is no
// file that a run could write twice. False when a file on disk does not tell its identity.
bool read_identity(HANDLE handle, std::optional<FileIdentity>& identity) {
  identity.reset();
  if (GetFileType(handle) != FILE_TYPE_DISK) return true;
  if (under_wine()) {
    IO_STATUS_BLOCK status{};
    FILE_INTERNAL_INFORMATION information{};
    if (NtQueryInformationFile(handle, &status, &information, sizeof information,
                               FileInternalInformation) < 0) {
      return false;
    }
    identity =
        FileIdentity{std::nullopt, 0, static_cast<std::uint64_t>(information.IndexNumber.QuadPart)};
    return true;
  }
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    identity = identity_of_file_id(id.VolumeSerialNumber, id.FileId.Identifier);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return false;
  identity = identity_of_file_index(information.dwVolumeSerialNumber, information.nFileIndexHigh,
                                    information.nFileIndexLow);
  return true;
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
  WindowsWritableFile(HANDLE handle, bool holds_bytes)
      : handle_(handle), holds_bytes_(holds_bytes) {}

  // The handle is where the open left it, at the file's start: its end is set there.
  bool empty() override { return !holds_bytes_ || SetEndOfFile(handle_.get()) != 0; }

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
  const bool holds_bytes_;  // a file on disk with bytes; a pipe or a device keeps nothing to empty
};

}  // namespace

OpenedFile<ReadableFile> WindowsFileSystem::open_archive(const std::string& path) {
  // Shared for reading and writing, as the C runtime opens files; no folder opens this way.
  Handle handle(CreateFileW(as_wide(wide_name(path)), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return {};
  std::optional<FileIdentity> identity;
  if (!read_identity(handle.get(), identity)) return {};
  return {std::make_unique<WindowsReadableFile>(handle.release()), identity};
}

OpenedFile<WritableFile> WindowsFileSystem::open_chunk_file(const std::string& path) {
  Handle handle(CreateFileW(as_wide(wide_name(path)), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return {};
  // A read-only, hidden or system file is not written over, as the C runtime's "w" would not.
  // Windows refuses the open of a read-only file for writing, but Wine lets root open it. Only a
  // file on disk has such attributes: a pipe has none (and Wine tells none of a named pipe's).
  if (GetFileType(handle.get()) == FILE_TYPE_DISK) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &basic, sizeof basic)) {
      return {};
    }
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if ((basic.FileAttributes & kKept) != 0) return {};
  }
  std::optional<FileIdentity> identity;
  if (!read_identity(handle.get(), identity)) return {};
  // A file that holds no bytes is not emptied: Wine on ext4 makes the close of a file truncated
  // to nothing start its write-back at once, which costs a fresh chunk file most of its time.
  bool holds_bytes = false;
  if (GetFileType(handle.get()) == FILE_TYPE_DISK) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle.get(), &size)) return {};
    holds_bytes = size.QuadPart > 0;
  }
  return {std::make_unique<WindowsWritableFile>(handle.release(), holds_bytes), identity};
}

}  // namespace archive_split

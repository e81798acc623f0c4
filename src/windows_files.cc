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
  explicit WindowsWritableFile(HANDLE handle) : handle_(handle) {}

  // The handle is where the open left it, at the file's start: its end is set there.
  bool truncate() override { return SetEndOfFile(handle_.get()) != 0; }
  bool begin() override { return true; }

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

FileKind kind_of(DWORD type) {
  switch (type) {
    case FILE_TYPE_DISK:
      return FileKind::regular;  // no folder opens without FILE_FLAG_BACKUP_SEMANTICS
    case FILE_TYPE_PIPE:
      return FileKind::pipe;
    default:
      return FileKind::device;
  }
}

// What the file open at `handle` is; none when a file on disk does not tell. Only a file on disk
// has a size and attributes: a pipe has none (and Wine tells none of a named pipe's). Windows has
// no rights in POSIX's terms: a new file takes what its folder passes on.
std::optional<FileFacts> read_facts(HANDLE handle) {
  FileFacts facts{.kind = kind_of(GetFileType(handle))};
  if (!read_identity(handle, facts.identity)) return std::nullopt;
  if (facts.kind != FileKind::regular) return facts;
  FILE_BASIC_INFO basic{};
  LARGE_INTEGER size{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileSizeEx(handle, &size)) {
    return std::nullopt;
  }
  facts.size = static_cast<std::uint64_t>(size.QuadPart);
  facts.attributes = {.read_only = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0,
                      .hidden = (basic.FileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0,
                      .system = (basic.FileAttributes & FILE_ATTRIBUTE_SYSTEM) != 0};
  return facts;
}

}  // namespace

OpenedFile<ReadableFile> WindowsFileSystem::open_archive(const std::string& path) {
  // Shared for reading and writing, as the C runtime opens files; no folder opens this way.
  Handle handle(CreateFileW(as_wide(wide_name(path)), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return {};
  const std::optional<FileFacts> facts = read_facts(handle.get());
  if (!facts) return {};
  return {std::make_unique<WindowsReadableFile>(handle.release()), *facts};
}

OpenedFile<WritableFile> WindowsFileSystem::open_chunk_file(const std::string& path,
                                                            const std::optional<FileRights>&) {
  // Windows refuses the open of a read-only file for writing, but Wine lets root open it: the
  // attributes the open reports tell the run.
  Handle handle(CreateFileW(as_wide(wide_name(path)), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return {};
  const std::optional<FileFacts> facts = read_facts(handle.get());
  if (!facts) return {};
  return {std::make_unique<WindowsWritableFile>(handle.release()), *facts};
}

}  // namespace archive_split

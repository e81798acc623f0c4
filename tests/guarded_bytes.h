// Bytes laid against memory that cannot be read, so that a load outside them, however short,
// ends the test process at once (which the tests' crash report names) instead of reading what
// happens to lie there.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace archive_split::testing {

class GuardedBytes {
 public:
  /// Room for `size` bytes between two pages that cannot be read or written.
  explicit GuardedBytes(std::size_t size) {
#ifdef _WIN32
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    page_ = system.dwPageSize;
#else
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
    room_ = (size + page_ - 1) / page_ * page_;
    const std::size_t whole = room_ + 2 * page_;
#ifdef _WIN32
    void* const memory = VirtualAlloc(nullptr, whole, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    DWORD before = 0;
    if (memory == nullptr ||
        !VirtualProtect(static_cast<char*>(memory) + page_, room_, PAGE_READWRITE, &before)) {
      throw std::runtime_error("no guarded memory");
    }
#else
    void* const memory = mmap(nullptr, whole, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED ||
        mprotect(static_cast<char*>(memory) + page_, room_, PROT_READ | PROT_WRITE) != 0) {
      throw std::runtime_error("no guarded memory");
    }
#endif
    memory_ = static_cast<char*>(memory);
  }
  ~GuardedBytes() {
#ifdef _WIN32
    VirtualFree(memory_, 0, MEM_RELEASE);
#else
    munmap(memory_, room_ + 2 * page_);
#endif
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  /// `bytes` copied so that the byte after their last cannot be read.
  std::span<char> at_end(std::string_view bytes) {
    char* const begin = memory_ + page_ + room_ - bytes.size();
    if (!bytes.empty()) std::memcpy(begin, bytes.data(), bytes.size());
    return {begin, bytes.size()};
  }

  /// `bytes` copied so that the byte before their first cannot be read.
  std::span<char> at_start(std::string_view bytes) {
    char* const begin = memory_ + page_;
    if (!bytes.empty()) std::memcpy(begin, bytes.data(), bytes.size());
    return {begin, bytes.size()};
  }

 private:
  std::size_t page_ = 0;
  std::size_t room_ = 0;
  char* memory_ = nullptr;
};

}  // namespace archive_split::testing

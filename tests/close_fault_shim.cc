// Preloaded into a program (LD_PRELOAD), this makes the close of chosen files fail with EIO
// after closing them for real, as a close on NFS or over a full quota reports that bytes written
// earlier never reached the disk.
//
// ARCHIVE_SPLIT_FAILING_CLOSE: the end of the names whose close fails (such as "-0001.js").
// ARCHIVE_SPLIT_CLOSE_FAULT_RECORD: a file to which a line is added for each open of such a name
// ("opened NAME") and each close made to fail ("failed a close"), so that a test can tell
// whether the shim took effect at all.
#undef _FORTIFY_SOURCE  // this file defines `open` itself, never a checking wrapper around it

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using OpenCall = int (*)(const char*, int, ...);
using OpenAtCall = int (*)(int, const char*, int, ...);
using CloseCall = int (*)(int);

// The C library's own calls, which these stand in front of.
template <typename Call>
Call next(const char* name) {
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

// Descriptors above this are never made to fail; the programs tested open a handful.
constexpr int kMostDescriptors = 4096;
std::atomic<bool> failing_close[kMostDescriptors];

bool close_is_to_fail(const char* path) {
  const char* ending = std::getenv("ARCHIVE_SPLIT_FAILING_CLOSE");
  if (ending == nullptr || *ending == '\0' || path == nullptr) return false;
  const std::size_t path_size = std::strlen(path);
  const std::size_t ending_size = std::strlen(ending);
  return path_size >= ending_size &&
         std::memcmp(path + path_size - ending_size, ending, ending_size) == 0;
}

void record(const std::string& line) {
  const char* record = std::getenv("ARCHIVE_SPLIT_CLOSE_FAULT_RECORD");
  if (record == nullptr) return;
  static const OpenCall real_open = next<OpenCall>("open");
  static const CloseCall real_close = next<CloseCall>("close");
  const int fd = real_open(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) < 0) {
    // Nothing to be done: the test then finds the line missing.
  }
  real_close(fd);
}

// Marks `fd`, just opened as `path`, as one whose close fails when its name is chosen.
int opened(int fd, const char* path) {
  if (fd >= 0 && fd < kMostDescriptors) {
    const bool to_fail = close_is_to_fail(path);
    failing_close[fd] = to_fail;
    if (to_fail) record(std::string("opened ") + path);
  }
  return fd;
}

// The mode argument, present only when the flags create a file.
mode_t mode_of(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(arguments, int))
             : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static const OpenCall real = next<OpenCall>("open");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_of(flags, arguments);
  va_end(arguments);
  return opened(real(path, flags, mode), path);
}

int open64(const char* path, int flags, ...) {
  static const OpenCall real = next<OpenCall>("open64");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_of(flags, arguments);
  va_end(arguments);
  return opened(real(path, flags, mode), path);
}

int openat(int folder, const char* path, int flags, ...) {
  static const OpenAtCall real = next<OpenAtCall>("openat");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_of(flags, arguments);
  va_end(arguments);
  return opened(real(folder, path, flags, mode), path);
}

int openat64(int folder, const char* path, int flags, ...) {
  static const OpenAtCall real = next<OpenAtCall>("openat64");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_of(flags, arguments);
  va_end(arguments);
  return opened(real(folder, path, flags, mode), path);
}

int close(int fd) {
  static const CloseCall real = next<CloseCall>("close");
  const bool to_fail = fd >= 0 && fd < kMostDescriptors && failing_close[fd].exchange(false);
  const int result = real(fd);
  if (!to_fail || result != 0) return result;
  record("failed a close");
  errno = EIO;
  return -1;
}

}  // extern "C"

// archive-split: copies a tweet archive into chunk files of at most 1000 records each.
#include <cstdio>

#include "split_run.h"

// The one place where the platforms differ in how files are reached: on Windows the C
// library's text streams, elsewhere the system's own calls.
#ifdef _WIN32
#include "stdio_file_system.h"
using NativeFileSystem = archive_split::StdioFileSystem;
#else
#include "posix_file_system.h"
using NativeFileSystem = archive_split::PosixFileSystem;
#endif

int main(int argc, char* argv[]) {
  NativeFileSystem files;
  const archive_split::Outcome outcome = archive_split::run(argc, argv, files);
  std::fwrite(outcome.message.data(), 1, outcome.message.size(), stderr);
  return outcome.exit_status;
}

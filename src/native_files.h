// This platform's real files as the program reads and writes them: on Windows the raw files
// under the text layer that reads the archive's text, elsewhere the raw files alone. The one place
// where that stack is chosen, for the program and its tests alike.
#pragma once

#include <memory>
#include <string>

#include "file_system.h"
#ifdef _WIN32
#include "text_files.h"
#include "windows_files.h"
#else
#include "posix_files.h"
#endif

namespace archive_split {

#ifdef _WIN32
using RawFileSystem = WindowsFileSystem;
#else
using RawFileSystem = PosixFileSystem;
#endif

class NativeFileSystem final : public FileSystem {
 public:
  OpenedFile<ReadableFile> open_archive(const std::string& path) override {
    return files().open_archive(path);
  }
  OpenedFile<WritableFile> open_chunk_file(const std::string& path) override {
    return files().open_chunk_file(path);
  }

 private:
  FileSystem& files() {
#ifdef _WIN32
    return text_;
#else
    return raw_;
#endif
  }

  RawFileSystem raw_;
#ifdef _WIN32
  TextFileSystem text_{raw_};
#endif
};

}  // namespace archive_split

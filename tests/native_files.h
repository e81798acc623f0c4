// This platform's real files, as the program stacks them: on Windows the raw files under the
// text layer, elsewhere the raw files alone.
#pragma once

#include <memory>

#include "file_system.h"
#include "text_files.h"
#ifdef _WIN32
#include "windows_files.h"
#else
#include "posix_files.h"
#endif

namespace archive_split::testing {

#ifdef _WIN32
using RawFileSystem = WindowsFileSystem;
#else
using RawFileSystem = PosixFileSystem;
#endif

/// The files that the program itself reads and writes on this platform.
class NativeFiles final : public FileSystem {
 public:
  std::unique_ptr<ReadableFile> open_archive(const std::string& path) override {
    return files().open_archive(path);
  }
  ChunkFileOpening open_chunk_file(const std::string& path,
                                   const EarlierChunkFiles& earlier) override {
    return files().open_chunk_file(path, earlier);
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

}  // namespace archive_split::testing

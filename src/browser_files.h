// The browser's files: the archive picked on the page and the chunk files that the page keeps
// (in a folder the user picked, or in the .zip it offers), each reached through the functions
// that the page's worker gives the WebAssembly module. It reports what the browser tells: the
// identity of each file, and no size or rights.
#pragma once

#include <optional>
#include <string>

#include "file_system.h"

namespace archive_split {

class BrowserFileSystem final : public FileSystem {
 public:
  OpenedFile<ReadableFile> open_archive(const std::string& path) override;
  /// The page keeps no rights: whatever is asked, a chunk file is the page's.
  OpenedFile<WritableFile> open_chunk_file(const std::string& path,
                                           const std::optional<FileRights>&) override;

 private:
  /// The identity of the chunk file `name`: the same for every open of one name, and another for
  /// each other name, since two names of a picked folder or of the .zip are never one file. It is
  /// made of the name itself, 128 bits of it, so that nothing is kept of the names opened.
  static FileIdentity chunk_identity(const std::string& name);
};

}  // namespace archive_split

// The real files on Windows, through the system's own calls on wide names: the file opened is
// exactly the one named, whatever characters its name holds. These are the files' raw bytes;
// TextFileSystem makes their text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "file_system.h"

namespace archive_split {

class WindowsFileSystem final : public FileSystem {
 public:
  std::unique_ptr<ReadableFile> open_archive(const std::string& path) override;
  /// A new chunk file takes the rights its folder passes on.
  ChunkFileOpening open_chunk_file(const std::string& path,
                                   const EarlierChunkFiles& earlier) override;

 private:
  // What tells the archive from every other file, under any of its names: its volume's serial
  // number and its index on that volume.
  std::uint32_t archive_volume_ = 0;
  std::int64_t archive_index_ = 0;
  bool archive_known_ = false;
};

}  // namespace archive_split

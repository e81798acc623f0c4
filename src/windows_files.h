// The real files on Windows, through the system's own calls on wide names: the file opened is
// exactly the one named, whatever characters its name holds. These are the files' raw bytes; the
// run reads and writes their text (text_files.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "file_system.h"

namespace archive_split {

class WindowsFileSystem final : public FileSystem {
 public:
  OpenedFile<ReadableFile> open_archive(const std::string& path) override;
  /// A new chunk file takes the rights its folder passes on, whatever is asked.
  OpenedFile<WritableFile> open_chunk_file(const std::string& path,
                                           const std::optional<FileRights>&) override;
};

/// The identity that Windows gives an open file in FILE_ID_INFO: its volume's serial number, 0
/// for a volume that has none (its files' volume is then unknown), and the 16 bytes of its
/// 128-bit file id, a number stored low byte first (ReFS fills all of it, NTFS the low half).
FileIdentity identity_of_file_id(std::uint64_t volume_serial,
                                 std::span<const unsigned char, 16> file_id);

/// The identity that Windows gives an open file in BY_HANDLE_FILE_INFORMATION, where a file
/// system has no FILE_ID_INFO: the volume's 32-bit serial number, read as above, and the 64-bit
/// file index in its two halves.
FileIdentity identity_of_file_index(std::uint32_t volume_serial, std::uint32_t index_high,
                                    std::uint32_t index_low);

}  // namespace archive_split

// The archive as a sequence of blocks, each the bytes of one read, led by the bytes of the block
// before that are still undecided: where a block ends never changes what a line is taken for.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "file_system.h"

namespace archive_split {

/// How many bytes of the archive one block brings: 1 MiB, eight times what a plain copy moves at
/// a time, for an eighth of the reads and of the writes of a large chunk; the split of a large
/// archive is faster so on Linux and no slower under Wine, and the memory stays that one block.
inline constexpr std::size_t kBlockSize = 1024 * 1024;

/// The most bytes at a block's end that can be carried into the next block: a header line.
inline constexpr std::size_t kMostCarriedBytes = 512;

/// The archive's first line, as far as a header line can reach.
struct FirstLine {
  std::string_view text;  // with its line end, if it has one
  bool is_cut = false;    // the line goes on past the longest header line
};

/// A stretch of the archive's lines whose bytes no later block can change: whole lines, but for
/// the last, which may go on in the next stretch.
struct ArchiveLines {
  std::string_view text;
  bool starts_line;   // `text` begins at the start of a line, not in one that began before
  bool ends_archive;  // nothing comes after `text`
};

class ArchiveBlocks {
 public:
  /// Where each read lands: on a page of its own, the carried bytes right before it.
  static constexpr std::size_t kPageSize = 4096;

  /// The memory that blocks of `block_size` bytes need, the carried bytes included.
  static constexpr std::size_t memory_for(std::size_t block_size) {
    return kMostCarriedBytes + kPageSize + (block_size < 1 ? 1 : block_size);
  }

  /// Reads `archive` in blocks of `block_size` bytes into `memory`, which holds
  /// `memory_for(block_size)` bytes and outlives the blocks.
  ArchiveBlocks(ReadableFile& archive, std::span<char> memory, std::size_t block_size);
  ArchiveBlocks(const ArchiveBlocks&) = delete;
  ArchiveBlocks& operator=(const ArchiveBlocks&) = delete;

  /// The archive's first line, read before anything else; none when the archive could not be
  /// read or holds nothing. Valid until the next call.
  std::optional<FirstLine> first_line();

  /// The lines after the first line, a stretch at a time, the last one with `ends_archive`; none
  /// when a read failed. Valid until the next call.
  std::optional<ArchiveLines> next_lines();

  /// After a failed read, the bytes that were read but never delivered.
  std::string_view undelivered() const { return carried_; }

 private:
  // Reads the next block behind the last `carried` bytes of the one before; false when the read
  // failed.
  bool read_block(std::size_t carried);

  ReadableFile& archive_;
  const std::size_t block_size_;
  char* const block_begin_;    // where each read puts its bytes, the carried bytes before them
  std::string_view block_;     // the block at hand
  std::string_view carried_;   // the bytes carried into the block being read
  bool at_end_ = false;        // the block at hand ends the archive
  std::size_t delivered_ = 0;  // the bytes of the block at hand handed out so far
  bool starts_line_ = true;    // the undelivered bytes begin a line
  bool rest_is_new_ = false;   // the bytes after the first line are still to be handed out
};

}  // namespace archive_split

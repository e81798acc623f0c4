#include "archive_blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "archive_layout.h"
#include "line_scan.h"

namespace archive_split {
namespace {

// Where the reads land: after room for the carried bytes, on the next page, so that every read
// lands on the same page-aligned place and the carried bytes go right before it.
char* aligned_block_begin(std::span<char> memory) {
  constexpr std::size_t kPageSize = ArchiveBlocks::kPageSize;
  const auto room_end = reinterpret_cast<std::uintptr_t>(memory.data()) + kMostCarriedBytes;
  return memory.data() + kMostCarriedBytes + (kPageSize - room_end % kPageSize) % kPageSize;
}

}  // namespace

ArchiveBlocks::ArchiveBlocks(ReadableFile& archive, std::span<char> memory, std::size_t block_size)
    : archive_(archive),
      block_size_(std::max<std::size_t>(block_size, 1)),
      block_begin_(aligned_block_begin(memory)) {}

std::optional<FirstLine> ArchiveBlocks::first_line() {
  std::size_t searched = 0;
  for (;;) {
    if (!read_block(block_.size())) return std::nullopt;
    const std::size_t limit = std::min(block_.size(), kLongestHeaderLine);
    const std::size_t line_feed = block_.substr(0, limit).find('\n', searched);
    if (line_feed != std::string_view::npos) {
      delivered_ = line_feed + 1;
      rest_is_new_ = true;
      return FirstLine{block_.substr(0, delivered_)};
    }
    searched = limit;
    if (block_.size() > kLongestHeaderLine) {
      return FirstLine{block_.substr(0, kLongestHeaderLine), true};
    }
    if (at_end_) {
      if (block_.empty()) return std::nullopt;
      delivered_ = block_.size();
      rest_is_new_ = true;
      return FirstLine{block_};
    }
  }
}

std::optional<ArchiveLines> ArchiveBlocks::next_lines() {
  // The first stretch is the rest of the block that held the first line; every later one
  // comes from a block of its own, led by what the stretch before left undecided.
  if (!std::exchange(rest_is_new_, false) && !read_block(block_.size() - delivered_)) {
    return std::nullopt;
  }
  const std::string_view rest = block_.substr(delivered_);
  const std::size_t decided =
      at_end_ ? rest.size() : rest.size() - undecided_tail_length(rest, starts_line_);
  const ArchiveLines lines{rest.substr(0, decided), starts_line_, at_end_};
  // The undecided bytes start a line when the byte before them ends one; a stretch carried
  // whole goes on where it began.
  if (decided > 0) starts_line_ = rest[decided - 1] == '\n';
  delivered_ += decided;
  return lines;
}

bool ArchiveBlocks::read_block(std::size_t carried) {
  carried = std::min({carried, block_.size(), kMostCarriedBytes});
  if (carried > 0)
    std::memmove(block_begin_ - carried, block_.data() + block_.size() - carried, carried);
  carried_ = {block_begin_ - carried, carried};
  block_ = {};
  delivered_ = 0;
  const std::optional<std::size_t> count = archive_.read({block_begin_, block_size_});
  if (!count) return false;
  block_ = {carried_.data(), carried + *count};
  at_end_ = *count == 0;
  return true;
}

}  // namespace archive_split

// The archive's blocks in the memory the run gives them: every byte read is delivered once, in
// order, and nothing is written outside that memory, wherever the memory lies against the
// system's pages, the bytes carried from block to block (up to 511 of them) included.
#include "archive_blocks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "compare_bytes.h"
#include "memory_file_system.h"

namespace archive_split {
namespace {

using testing::MemoryFileSystem;

// The archive read through blocks of `block_size` bytes in memory that begins `offset` bytes
// into a page-sized stretch, with bytes of a pattern around it that nothing may change.
void expect_blocks(const std::string& archive, std::size_t block_size, std::size_t offset) {
  SCOPED_TRACE("block size " + std::to_string(block_size) + ", memory at " +
               std::to_string(offset) + " into a page");
  constexpr std::size_t kGuard = 4096;
  constexpr char kPattern = '\xA5';
  const std::size_t size = ArchiveBlocks::memory_for(block_size);
  // Room for the memory at any place of a page, with a guard on each side.
  std::vector<char> around(size + 3 * kGuard, kPattern);
  const auto base = reinterpret_cast<std::uintptr_t>(around.data()) + kGuard;
  char* const memory = around.data() + kGuard + (kGuard - base % kGuard) % kGuard + offset;

  MemoryFileSystem files;
  files.files["tweets.js"] = archive;
  const OpenedFile<ReadableFile> opened = files.open_archive("tweets.js");
  ASSERT_NE(opened.file, nullptr);
  ArchiveBlocks blocks(*opened.file, {memory, size}, block_size);
  const std::optional<FirstLine> first = blocks.first_line();
  ASSERT_TRUE(first.has_value());
  std::string delivered(first->text);
  for (;;) {
    const std::optional<ArchiveLines> lines = blocks.next_lines();
    ASSERT_TRUE(lines.has_value());
    delivered += lines->text;
    if (lines->ends_archive) break;
  }
  EXPECT_PRED_FORMAT2(testing::SameBytes, delivered, archive);
  const std::size_t before = static_cast<std::size_t>(memory - around.data());
  for (std::size_t i = 0; i < around.size(); ++i) {
    if (i >= before && i < before + size) continue;
    ASSERT_EQ(around[i], kPattern) << "a byte written " << (i < before ? "before" : "after")
                                   << " the memory, at " << i << " of " << around.size();
  }
}

// A first line of 428 bytes is carried whole from one-byte block to block, and so are the 511
// bytes of a long line that the next block decides; the memory at every place of a page where
// the carried bytes could reach past its start, and at some others.
TEST(ArchiveBlocks, NothingWrittenOutsideTheirMemory) {
  const std::string header = "window.YTD.tweets.part0 = [" + std::string(400, ' ') + "\n";
  ASSERT_EQ(header.size(), 428u);
  const std::string archive =
      header + "  {\n    \"" + std::string(600, 'x') + "\"\n  },\n  {\n  }\n]\n";
  std::vector<std::size_t> offsets;
  for (std::size_t offset = 0; offset < 16; ++offset)
    offsets.push_back(offset);
  for (std::size_t offset = 4096 - 520; offset < 4096; ++offset)
    offsets.push_back(offset);
  for (std::size_t offset = 16; offset < 4096 - 520; offset += 251)
    offsets.push_back(offset);
  for (const std::size_t block_size : {1, 2, 3, 64, 4093, 4096}) {
    for (const std::size_t offset : offsets) {
      expect_blocks(archive, block_size, offset);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace archive_split

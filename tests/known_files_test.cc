#include "known_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace archive_split {
namespace {

using Verdict = ChunkFileJudgement::Verdict;

constexpr FileIdentity kArchive{1, 0, 10};

TEST(KnownFiles, AChunkFileIsRefusedOnlyWhenItIsTheSameFile) {
  const struct {
    const char* what;
    std::optional<FileIdentity> archive;
    std::vector<std::optional<FileIdentity>> written;  // chunk file k has identity k
    std::optional<FileIdentity> chunk;
    ChunkFileJudgement judgement;
  } cases[] = {
      {"a new file", kArchive, {}, FileIdentity{1, 0, 11}, {Verdict::write}},
      {"the archive", kArchive, {}, kArchive, {Verdict::is_the_archive}},
      {"the archive's number on another volume",
       kArchive,
       {},
       FileIdentity{2, 0, 10},
       {Verdict::write}},
      {"the archive's low half of a longer file id",
       kArchive,
       {},
       FileIdentity{1, 1, 10},
       {Verdict::write}},
      {"the first chunk file",
       kArchive,
       {FileIdentity{1, 0, 20}},
       FileIdentity{1, 0, 20},
       {Verdict::is_an_earlier_chunk_file, 0}},
      {"a middle chunk file",
       kArchive,
       {FileIdentity{1, 0, 20}, FileIdentity{1, 0, 21}, FileIdentity{1, 0, 22}},
       FileIdentity{1, 0, 21},
       {Verdict::is_an_earlier_chunk_file, 1}},
      {"a chunk file's number on another volume",
       kArchive,
       {FileIdentity{1, 0, 20}},
       FileIdentity{2, 0, 20},
       {Verdict::write}},
      {"a file with no identity",
       kArchive,
       {FileIdentity{1, 0, 20}},
       std::nullopt,
       {Verdict::write}},
      {"an archive with no identity", std::nullopt, {}, FileIdentity{1, 0, 10}, {Verdict::write}},
      {"chunk files with no identity are not remembered",
       kArchive,
       {std::nullopt},
       FileIdentity{},
       {Verdict::write}},
      // Where the platform cannot tell a volume (Wine, a volume without a serial number), the
      // same number on any volume may be the same file, and is refused.
      {"the archive's number, its volume unknown",
       kArchive,
       {},
       FileIdentity{std::nullopt, 0, 10},
       {Verdict::is_the_archive}},
      {"the archive's volume unknown",
       FileIdentity{std::nullopt, 0, 10},
       {},
       FileIdentity{2, 0, 10},
       {Verdict::is_the_archive}},
      {"a chunk file's number, its volume unknown",
       kArchive,
       {FileIdentity{1, 0, 20}},
       FileIdentity{std::nullopt, 0, 20},
       {Verdict::is_an_earlier_chunk_file, 0}},
      // A chunk file whose volume was unknown is remembered so: the same number on any volume
      // may be it.
      {"a chunk file whose volume was unknown, its number on a known volume",
       kArchive,
       {FileIdentity{std::nullopt, 0, 20}},
       FileIdentity{2, 0, 20},
       {Verdict::is_an_earlier_chunk_file, 0}},
      {"a chunk file whose volume was unknown, its number on volume 0",
       kArchive,
       {FileIdentity{std::nullopt, 0, 20}},
       FileIdentity{0, 0, 20},
       {Verdict::is_an_earlier_chunk_file, 0}},
      {"a chunk file on volume 0, its number on another volume",
       kArchive,
       {FileIdentity{0, 0, 20}},
       FileIdentity{2, 0, 20},
       {Verdict::write}},
      {"one number on two volumes, then on a third",
       kArchive,
       {FileIdentity{1, 0, 20}, FileIdentity{2, 0, 20}},
       FileIdentity{3, 0, 20},
       {Verdict::write}},
      {"one number on two volumes, then on the second",
       kArchive,
       {FileIdentity{1, 0, 20}, FileIdentity{2, 0, 20}},
       FileIdentity{2, 0, 20},
       {Verdict::is_an_earlier_chunk_file, 1}},
      {"the archive before the chunk files",
       kArchive,
       {kArchive},
       kArchive,
       {Verdict::is_the_archive}},
  };
  for (const auto& c : cases) {
    KnownFiles known;
    ASSERT_TRUE(known.take_memory());
    known.set_archive(c.archive);
    for (std::uint64_t index = 0; index < c.written.size(); ++index) {
      ASSERT_TRUE(known.make_room());
      known.add_chunk_file(c.written[index], index);
    }
    EXPECT_EQ(known.judge(c.chunk), c.judgement) << c.what;
  }
}

// However many chunk files there are, every one is found under its own chunk index, and a file
// that was never written is not, as the table grows through many sizes; one whose volume was
// unknown is still found on any volume after the table has grown.
TEST(KnownFiles, EveryChunkFileFoundAsTheTableGrows) {
  KnownFiles known;
  ASSERT_TRUE(known.take_memory());
  known.set_archive(kArchive);
  constexpr std::uint64_t kChunkFiles = 20000;
  // Inode numbers in a run, as a file system hands them out, on two volumes; every third with
  // its volume unknown.
  const auto identity = [](std::uint64_t index) {
    return FileIdentity{index % 3 == 2 ? std::nullopt : std::optional<std::uint64_t>(1 + index % 2),
                        0, 1000 + index};
  };
  for (std::uint64_t index = 0; index < kChunkFiles; ++index) {
    ASSERT_EQ(known.judge(identity(index)).verdict, Verdict::write) << index;
    ASSERT_TRUE(known.make_room());
    known.add_chunk_file(identity(index), index);
  }
  for (std::uint64_t index = 0; index < kChunkFiles; ++index) {
    ASSERT_EQ(known.judge(identity(index)),
              (ChunkFileJudgement{Verdict::is_an_earlier_chunk_file, index}))
        << index;
  }
  for (std::uint64_t index = 2; index < kChunkFiles; index += 3) {
    ASSERT_EQ(known.judge(FileIdentity{7, 0, 1000 + index}),
              (ChunkFileJudgement{Verdict::is_an_earlier_chunk_file, index}))
        << index;
  }
  EXPECT_EQ(known.judge(FileIdentity{3, 0, 1000}).verdict, Verdict::write);
  EXPECT_EQ(known.judge(kArchive).verdict, Verdict::is_the_archive);
}

// Room is made before a chunk file is opened: where the table cannot grow, no room is made,
// and the table is as it was, every chunk file remembered still found.
TEST(KnownFiles, NoRoomWhereTheTableCannotGrow) {
  const struct {
    std::size_t most_bytes;
    bool first_room;
    std::uint64_t chunk_files;  // remembered before no room is made
  } cases[] = {
      {0, false, 0},
      {64 * KnownFiles::kBytesPerSlot - 1, false, 0},
      {64 * KnownFiles::kBytesPerSlot, true, 48},
      {256 * KnownFiles::kBytesPerSlot - 1, true, 96},
      {256 * KnownFiles::kBytesPerSlot, true, 192},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.most_bytes);
    KnownFiles known(c.most_bytes);
    ASSERT_EQ(known.take_memory(), c.first_room);
    if (!c.first_room) {
      EXPECT_FALSE(known.make_room());
      continue;
    }
    std::uint64_t index = 0;
    for (; known.make_room(); ++index)
      known.add_chunk_file(FileIdentity{1, 0, 100 + index}, index);
    EXPECT_EQ(index, c.chunk_files);
    EXPECT_FALSE(known.make_room());
    for (std::uint64_t i = 0; i < index; ++i) {
      ASSERT_EQ(known.judge(FileIdentity{1, 0, 100 + i}),
                (ChunkFileJudgement{Verdict::is_an_earlier_chunk_file, i}));
    }
  }
}

}  // namespace
}  // namespace archive_split

// What the run makes of the facts an open reports, for every kind of file, size, rights and
// attributes.
#include "file_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace archive_split {
namespace {

constexpr FileAttributes kReadOnly{.read_only = true};
constexpr FileAttributes kHidden{.hidden = true};
constexpr FileAttributes kSystem{.system = true};

TEST(FileRules, WhichFilesAreRefused) {
  const struct {
    const char* what;
    FileFacts facts;
    bool archive_refused;
    bool chunk_refused;
  } cases[] = {
      {"a regular file", {.kind = FileKind::regular, .size = 10}, false, false},
      {"a folder", {.kind = FileKind::folder}, true, true},
      {"a pipe", {.kind = FileKind::pipe}, false, false},
      {"a device", {.kind = FileKind::device}, false, false},
      {"read-only", {.size = 10, .attributes = kReadOnly}, false, true},
      {"hidden", {.size = 10, .attributes = kHidden}, false, true},
      {"system", {.size = 10, .attributes = kSystem}, false, true},
      {"read-only and empty", {.size = 0, .attributes = kReadOnly}, false, true},
      {"rights that allow nothing", {.size = 10, .rights = FileRights{0}}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_refused_archive(c.facts), c.archive_refused) << c.what;
    EXPECT_EQ(is_refused_chunk_file(c.facts), c.chunk_refused) << c.what;
  }
}

// A new chunk file is no more readable than the archive, as a copy of it would be; its running
// rights and the archive's special bits are no chunk file's.
TEST(FileRules, NewChunkFileRights) {
  const struct {
    std::optional<FileRights> archive;
    std::optional<FileRights> chunk;
  } cases[] = {
      {FileRights{0644}, FileRights{0644}},  {FileRights{0600}, FileRights{0600}},
      {FileRights{0755}, FileRights{0644}},  {FileRights{0777}, FileRights{0666}},
      {FileRights{0444}, FileRights{0444}},  {FileRights{0}, FileRights{0}},
      {FileRights{04750}, FileRights{0640}}, {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(new_chunk_file_rights(c.archive), c.chunk)
        << (c.archive ? std::to_string(c.archive->bits) : "none");
  }
}

TEST(FileRules, WhichChunkFilesAreCut) {
  const struct {
    const char* what;
    FileKind kind;
    std::optional<std::uint64_t> size;
    bool cut;
  } cases[] = {
      {"a file that holds bytes", FileKind::regular, 1, true},
      {"a large file", FileKind::regular, std::uint64_t{1} << 40, true},
      // Cutting an empty file would start its write-back at the close (ext4).
      {"an empty file", FileKind::regular, 0, false},
      {"a file of untold size", FileKind::regular, std::nullopt, true},
      {"a pipe", FileKind::pipe, std::nullopt, false},
      {"a pipe that tells a size", FileKind::pipe, 10, false},
      {"a device", FileKind::device, std::nullopt, false},
      {"a device that tells a size", FileKind::device, 10, false},
      {"a folder", FileKind::folder, 4096, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(must_truncate({.kind = c.kind, .size = c.size}), c.cut) << c.what;
}

}  // namespace
}  // namespace archive_split

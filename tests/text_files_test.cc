// The text layer over files in memory: the run sees the text that Windows's text streams make of
// the archive's bytes, and writes the bytes they make of the chunk files' text, at every block
// size and write unit; the archive is not read past a Ctrl-Z.
#include "text_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_text.h"
#include "compare_bytes.h"
#include "memory_file_system.h"
#include "platform_text.h"
#include "split_run.h"

namespace archive_split {
namespace {

using testing::MemoryFileSystem;

TEST(TextLayer, TheRunOnWindowsText) {
  const std::string header = "window.YTD.tweets.part0 = [\n";
  const std::string crlf = testing::archive_text({.records = 1001, .line_end = "\r\n"});
  const std::string lf = testing::archive_text({.records = 1500, .final_line_end = false});
  const struct {
    const char* what;
    std::string archive;
  } cases[] = {
      {"CR LF line ends", crlf},
      {"LF line ends", lf},
      {"a Ctrl-Z after the end", lf + "\x1A" + "  {\n"},
      {"CRs that end no line, one before the Ctrl-Z", header + "  {\r\r\r\n  }\r\n]\r\x1A"},
  };
  for (const auto& c : cases) {
    const std::string text = testing::read_as_windows_text(c.archive);
    std::vector<std::string> expected;
    for (const std::string& chunk : testing::expected_split(text))
      expected.push_back(testing::write_as_windows_text(chunk));
    for (const std::size_t block_size : {1, 2, 3, 7, 4096}) {
      for (const std::size_t unit : {2, 3, 1000}) {
        SCOPED_TRACE(std::string(c.what) + ", block size " + std::to_string(block_size) +
                     ", unit " + std::to_string(unit));
        MemoryFileSystem raw;
        raw.files["tweets.js"] = c.archive;
        TextFileSystem files(raw);
        const Outcome outcome = split_archive(
            "tweets.js", files,
            {.block_size = block_size, .write_unit = unit, .chunk_line_ends = LineEnds::crlf});
        const bool whole = !text.ends_with("\r");
        EXPECT_EQ(outcome.exit_status(), whole ? 0 : 1) << outcome.message();
        EXPECT_PRED_FORMAT2(testing::SameChunks, raw.chunks(), expected);
        EXPECT_EQ(raw.open_files, 0);
      }
    }
  }
}

// Nothing after a Ctrl-Z is read: what follows may be unreadable, or never come (a pipe).
TEST(TextLayer, NoReadAfterACtrlZ) {
  const std::string archive = testing::archive_text({.records = 3}) + "\x1A";
  for (const std::size_t block_size : {std::size_t{1}, std::size_t{7}, archive.size()}) {
    MemoryFileSystem raw;
    raw.files["tweets.js"] = archive + "more";
    // Every read after the one that brings the Ctrl-Z fails.
    raw.fail_read_number = static_cast<int>((archive.size() + block_size - 1) / block_size) + 1;
    raw.most_bytes_per_read = block_size;
    TextFileSystem files(raw);
    const Outcome outcome = split_archive("tweets.js", files, 4096);
    EXPECT_EQ(outcome.message(), "") << block_size;
    EXPECT_EQ(outcome.exit_status(), 0) << block_size;
  }
}

// A read that fails ends the text like the end of the file, after a CR held back; the failure
// is what the next read says, and what the run reports.
TEST(TextLayer, AFailedReadAfterAHeldCr) {
  const std::string archive = "window.YTD.tweets.part0 = [\n]\r";
  for (const std::size_t block_size : {std::size_t{1}, std::size_t{2}, archive.size()}) {
    MemoryFileSystem raw;
    raw.files["tweets.js"] = archive;
    raw.most_bytes_per_read = block_size;
    raw.fail_read_number = static_cast<int>((archive.size() + block_size - 1) / block_size) + 1;
    TextFileSystem files(raw);
    const Outcome outcome = split_archive(
        "tweets.js", files, {.block_size = block_size, .chunk_line_ends = LineEnds::crlf});
    EXPECT_EQ(outcome.message(), "??? ERROR: can not read tweets.js.\n") << block_size;
    ASSERT_EQ(raw.opened_for_writing.size(), 1u);
    EXPECT_EQ(raw.files.at("tweets-0000.js"), "window.YTD.tweets.part0 = [\r\n]\r") << block_size;
  }
}

}  // namespace
}  // namespace archive_split

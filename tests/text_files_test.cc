// Windows text mode, a setting of the run, over files in memory: the run sees the text that
// Windows's text streams make of the archive's bytes, and writes the bytes they make of the chunk
// files' text, at every block size and write unit; the archive is not read past a Ctrl-Z.
#include "text_files.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "archive_text.h"
#include "chunk_writer.h"
#include "compare_bytes.h"
#include "memory_file_system.h"
#include "platform_text.h"
#include "split_run.h"

namespace archive_split {
namespace {

using testing::MemoryFileSystem;

TEST(TextMode, TheRunOnWindowsText) {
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
        MemoryFileSystem files;
        files.files["tweets.js"] = c.archive;
        const Outcome outcome = split_archive(
            "tweets.js", files,
            {.block_size = block_size, .write_unit = unit, .text_mode = TextMode::windows});
        const bool whole = !text.ends_with("\r");
        EXPECT_EQ(outcome.exit_status(), whole ? 0 : 1) << outcome.message();
        EXPECT_PRED_FORMAT2(testing::SameChunks, files.chunks(), expected);
        EXPECT_EQ(files.open_files, 0);
      }
    }
  }
}

// A write of the chunk files' bytes that fails, and no other, fails its chunk file, wherever it
// comes: one in the middle of a chunk, whose bytes would otherwise be missing from it while the
// writes after it go on, and the last one, at the chunk file's close, which would leave it cut
// short. The run names that chunk file and opens no other after it; the chunk files before it
// are whole.
TEST(TextMode, AWriteThatFailsAloneFailsItsChunkFile) {
  const std::string archive = testing::archive_text({.records = 2345});
  const std::vector<std::string> as_read = testing::expected_split(archive);
  std::vector<std::string> crlf;
  for (const std::string& chunk : as_read)
    crlf.push_back(testing::write_as_windows_text(chunk));
  for (const TextMode mode : {TextMode::windows, TextMode::lf}) {
    for (const std::size_t unit : {std::size_t{1000}, kWriteUnit}) {
      const auto run = [&](std::size_t failing_write) {
        MemoryFileSystem files;
        files.files["tweets.js"] = archive;
        files.fail_write_number = failing_write;
        const Outcome outcome = split_archive(
            "tweets.js", files, {.block_size = 4096, .write_unit = unit, .text_mode = mode});
        return std::pair{outcome, files};
      };
      const auto [clean_outcome, clean] = run(0);
      ASSERT_EQ(clean_outcome.exit_status(), 0);
      for (std::size_t number = 1; number <= clean.written_to.size(); ++number) {
        const std::string& chunk = clean.written_to[number - 1];
        const bool at_close =
            number == clean.written_to.size() || clean.written_to[number] != chunk;
        SCOPED_TRACE(std::string(mode == TextMode::windows ? "Windows" : "LF") + ", unit " +
                     std::to_string(unit) + ", write " + std::to_string(number) + " of " +
                     std::to_string(clean.written_to.size()) + ", to " + chunk +
                     (at_close ? ", at its close" : ""));
        const auto [outcome, files] = run(number);
        EXPECT_EQ(outcome.exit_status(), 1);
        EXPECT_EQ(outcome.message(), "??? ERROR: can not write " + chunk + ".\n");
        ASSERT_EQ(files.opened_for_writing.back(), chunk) << "a chunk file opened after it";
        for (std::size_t i = 0; i + 1 < files.opened_for_writing.size(); ++i) {
          EXPECT_PRED_FORMAT2(testing::SameBytes, files.chunks()[i],
                              (mode == TextMode::windows ? crlf : as_read)[i]);
        }
        if (HasFailure()) return;
      }
    }
  }
}

// Nothing after a Ctrl-Z is read: what follows may be unreadable, or never come (a pipe).
TEST(TextMode, NoReadAfterACtrlZ) {
  const std::string archive = testing::archive_text({.records = 3}) + "\x1A";
  for (const std::size_t block_size : {std::size_t{1}, std::size_t{7}, archive.size()}) {
    MemoryFileSystem files;
    files.files["tweets.js"] = archive + "more";
    // Every read past the Ctrl-Z fails.
    files.fail_reads_from = archive.size();
    files.most_bytes_per_read = block_size;
    const Outcome outcome =
        split_archive("tweets.js", files, {.block_size = 4096, .text_mode = TextMode::windows});
    EXPECT_EQ(outcome.message(), "") << block_size;
    EXPECT_EQ(outcome.exit_status(), 0) << block_size;
  }
}

// A read that fails ends the text like the end of the file, after a CR held back; the failure
// is what the next read says, and what the run reports.
TEST(TextMode, AFailedReadAfterAHeldCr) {
  const std::string archive = "window.YTD.tweets.part0 = [\n]\r";
  for (const std::size_t block_size : {std::size_t{1}, std::size_t{2}, archive.size()}) {
    MemoryFileSystem files;
    files.files["tweets.js"] = archive;
    files.most_bytes_per_read = block_size;
    files.fail_reads_from = archive.size();
    const Outcome outcome = split_archive(
        "tweets.js", files, {.block_size = block_size, .text_mode = TextMode::windows});
    EXPECT_EQ(outcome.message(), "??? ERROR: can not read tweets.js.\n") << block_size;
    ASSERT_EQ(files.opened_for_writing.size(), 1u);
    EXPECT_EQ(files.files.at("tweets-0000.js"), "window.YTD.tweets.part0 = [\r\n]\r") << block_size;
  }
}

}  // namespace
}  // namespace archive_split

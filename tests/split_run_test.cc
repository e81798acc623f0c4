// The run on files in memory: what it writes for archives of every shape, at every block size,
// and how each failing call ends it.
#include "split_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive_text.h"
#include "memory_file_system.h"

namespace archive_split {
namespace {

using testing::ArchiveShape;
using testing::MemoryFileSystem;

std::vector<std::string> chunk_names(std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i)
    names.push_back(testing::chunk_name("tweets", i));
  return names;
}

struct Split {
  Outcome outcome;
  MemoryFileSystem files;
};

Split split(const std::string& archive, std::size_t block_size = kBlockSize,
            const std::function<void(MemoryFileSystem&)>& set_up = {}) {
  Split run{{}, {}};
  run.files.files["tweets.js"] = archive;
  run.files.block_size = block_size;
  if (set_up) set_up(run.files);
  run.outcome = split_archive("tweets.js", run.files);
  return run;
}

void expect_chunks(const Split& run, const std::vector<std::string>& chunks) {
  ASSERT_EQ(run.files.opened_for_writing, chunk_names(chunks.size()));
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(run.files.files.at(chunk_names(chunks.size())[i]), chunks[i]) << "chunk " << i;
  }
}

TEST(SplitRun, EveryShapeAtEveryBlockSize) {
  const ArchiveShape shapes[] = {
      {.records = 0},
      {.records = 1},
      {.records = 1000},
      {.records = 1001},
      {.records = 2000},
      {.records = 2345, .final_line_end = false},
      {.records = 1500, .line_end = "\r\n"},
      {.records = 1001, .line_end = "\r\n", .final_line_end = false},
  };
  for (const ArchiveShape& shape : shapes) {
    for (const std::size_t block_size : {1, 2, 3, 5, 6, 7, 64, 4093, 65536}) {
      SCOPED_TRACE("records " + std::to_string(shape.records) + ", line end " +
                   std::to_string(shape.line_end.size()) + ", block size " +
                   std::to_string(block_size));
      const Split run = split(testing::archive_text(shape), block_size);
      EXPECT_EQ(run.outcome.exit_status, 0);
      EXPECT_EQ(run.outcome.message, "");
      expect_chunks(run, testing::expected_chunks(shape));
      EXPECT_EQ(run.files.most_open_files, 2);
    }
  }
}

// Chunk files from the hundredth on have three digits, and still four places.
TEST(SplitRun, MoreThanAHundredChunkFiles) {
  std::string archive = "window.YTD.tweets.part0 = [\n";
  for (int i = 0; i < 100'500; ++i)
    archive += "  {\n  },\n";
  archive += "  {\n  }\n]\n";
  const Split run = split(archive);
  EXPECT_EQ(run.outcome.exit_status, 0);
  EXPECT_EQ(run.files.opened_for_writing, chunk_names(101));
  EXPECT_EQ(run.files.opened_for_writing[100], "tweets-0100.js");
}

// A separator line cut by a block boundary at every place, the cut between its CR and LF too.
TEST(SplitRun, BlockBoundaryInsideEverySeparator) {
  const std::string header = "window.YTD.tweets.part0 = [\n";
  for (const std::string eol : {"\n", "\r\n"}) {
    std::string archive = header;
    for (int i = 0; i < 1001; ++i)
      archive += "  {" + eol + (i < 1000 ? "  }," : "  }") + eol;
    archive += "]";
    std::string first = header;
    for (int i = 0; i < 1000; ++i)
      first += "  {" + eol + (i < 999 ? "  }," : "  }") + eol;
    first += "]" + eol;
    for (const std::size_t block_size : {7, 8, 9, 10, 11, 12, 13}) {
      const Split run = split(archive, block_size);
      EXPECT_EQ(run.outcome.exit_status, 0) << block_size;
      expect_chunks(run, {first, header + "  {" + eol + "  }" + eol + "]"});
    }
  }
}

TEST(SplitRun, LinesAreJudgedWhole) {
  const std::string header = "window.YTD.tweets.part0 = [\n";
  const std::string long_record_line = "      " + std::string(505, 'x') + "  },\n";
  for (const std::size_t block_size : {1, 511, 512, 513, 4096}) {
    // A separator's text at the end of a long line is no separator.
    std::string archive = header;
    for (int i = 0; i < 1001; ++i)
      archive += "  {\n" + long_record_line + "  },\n";
    archive += "  {\n  }\n]\n";
    const Split run = split(archive, block_size);
    EXPECT_EQ(run.outcome.exit_status, 0);
    ASSERT_EQ(run.files.opened_for_writing.size(), 2u) << block_size;

    // A last line of 511 characters and its LF yields no empty end line.
    const Split cut = split(header + std::string(511, 'x') + "\n", block_size);
    EXPECT_EQ(cut.outcome.exit_status, 1);
    EXPECT_EQ(cut.outcome.message, "??? ERROR: unexpected end of tweets.js.\n");
  }
}

TEST(SplitRun, EndOfTheArchive) {
  const std::string header = "window.YTD.tweets.part0 = [\n";
  // The header test reads a header line of 511 bytes without a line end; the end rule does not
  // take its "[]" for an empty array closed at its end.
  const std::string header_511 = "window.YTD.tweets.part0 = []" + std::string(483, ' ');
  // An archive cut right after the separator that fills a chunk: the next chunk file holds the
  // header line alone.
  std::string filled = header;
  for (int i = 0; i < 1000; ++i)
    filled += "  {\n  },\n";
  const std::string full_chunk = filled.substr(0, filled.size() - 5) + "  }\n]\n";
  const struct {
    std::string archive;
    bool whole;
    std::vector<std::string> chunks = {};  // none: one chunk file, the archive's copy
  } cases[] = {
      {header + "  {\n  }\n]\n", true},
      {header + "  {\n  }\n]", true},
      {header + "  {\n  }\n]\n\n\r\n\n", true},
      {header + "]\r\n", true},
      {"window.YTD.tweets.part0 = []", true},
      {"window.YTD.tweets.part0 = [ ]\n\n", true},
      {"window.YTD.tweets.part0 = []\r\n", true},
      {header, false},
      {header + "\n", false},
      {header + "  {\n  }\n", false},
      {header + "  {\n  }\n\n", false},
      {header + "  {\n  }\n]\n  {\n", false},
      {header + "  {\n  }\n ]\n", false},
      {header + "  {\n  }\n]\r", false},
      {header + "  {\n  },\n", false},
      {"window.YTD.tweets.part0 = []\n  {\n", false},
      {"window.YTD.tweets.part0 = []\r", false},
      {"window.YTD.tweets.part0 = [ ]\r", false},
      {header_511, false},
      {filled, false, {full_chunk, header}},
  };
  for (const auto& c : cases) {
    for (const std::size_t block_size : {std::size_t{1}, std::size_t{3}, kBlockSize}) {
      const Split run = split(c.archive, block_size);
      EXPECT_EQ(run.outcome.exit_status, c.whole ? 0 : 1) << c.archive;
      EXPECT_EQ(run.outcome.message, c.whole ? "" : "??? ERROR: unexpected end of tweets.js.\n");
      // Whole or cut, the archive's bytes all reach the chunk files.
      expect_chunks(run, c.chunks.empty() ? std::vector<std::string>{c.archive} : c.chunks);
    }
  }
}

TEST(SplitRun, HeaderLine) {
  const std::string line_510 = "window.YTD.tweets.part0 = [" + std::string(482, ' ') + "\n";
  ASSERT_EQ(line_510.size(), 510u);
  const struct {
    std::string archive;
    std::string message;
  } cases[] = {
      {"", "??? ERROR: can not read tweets.js.\n"},
      {"window.YTD.likes.part0 = [\n]\n",
       "??? ERROR: unknown format, line 1, line_buff "
       "window.YTD.likes.part0 = [\n.\n"},
      {"no header", "??? ERROR: unknown format, line 1, line_buff no header.\n"},
      {line_510 + " \n]\n", ""},
      {line_510.substr(0, 509) + " \n]\n", ""},
      {line_510 + "]\n", ""},
      {line_510.substr(0, 509) + "  \n]\n",
       "??? ERROR: unknown format, line 1, line_buff " + line_510.substr(0, 509) + "  .\n"},
      {std::string(600, 'w'),
       "??? ERROR: unknown format, line 1, line_buff " + std::string(511, 'w') + ".\n"},
  };
  for (const auto& c : cases) {
    for (const std::size_t block_size : {std::size_t{1}, std::size_t{100}, kBlockSize}) {
      const Split run = split(c.archive, block_size);
      EXPECT_EQ(run.outcome.message, c.message) << c.archive;
      EXPECT_EQ(run.outcome.exit_status, c.message.empty() ? 0 : 1);
      EXPECT_EQ(run.files.opened_for_writing.empty(), !c.message.empty());
    }
  }
}

TEST(SplitRun, AnyByteIsCopied) {
  std::string archive = "window.YTD.tweets.part0 = [\n  {\n    \"x\" : \"";
  for (int byte = 0; byte < 256; ++byte) {
    if (byte != '\n') archive += static_cast<char>(byte);
  }
  archive += "\"\n  },\n  {\n  }\n]";
  const Split run = split(archive, 7);
  EXPECT_EQ(run.outcome.exit_status, 0);
  expect_chunks(run, {archive});
}

TEST(SplitRun, PathWithoutStem) {
  for (const std::string path : {".tweets.js", "./.tweets.js", "x/"}) {
    MemoryFileSystem files;
    files.files[path] = "window.YTD.tweets.part0 = [\n]\n";
    const Outcome outcome = split_archive(path, files);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.message, "??? ERROR: sscanf return error, " + path + ".\n");
    EXPECT_TRUE(files.opened_for_writing.empty());
  }
}

TEST(SplitRun, CommandLine) {
  const char* const none[] = {"./bin/archive-split"};
  const char* const two[] = {"archive-split", "tweets.js", "tweets.js"};
  const char* const one[] = {"archive-split", "tweets.js"};
  const struct {
    int argc;
    const char* const* argv;
    std::string message;
  } cases[] = {
      {1, none, "??? Invalid argument. \nusage: \n ./bin/archive-split tweets.js\n"},
      {3, two, "??? Invalid argument. \nusage: \n archive-split tweets.js\n"},
      {0, none, "??? Invalid argument. \nusage: \n  tweets.js\n"},  // no argument zero at all
      {2, one, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argc);
    MemoryFileSystem files;
    files.files["tweets.js"] = "window.YTD.tweets.part0 = [\n]\n";
    const Outcome outcome = run_command_line(c.argc, c.argv, files);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(outcome.exit_status, c.message.empty() ? 0 : 1);
    EXPECT_EQ(files.opened_for_writing, chunk_names(c.message.empty() ? 1 : 0));
  }
}

// Each failing call ends the run with its message; no chunk file is opened after it.
TEST(SplitRun, FailingCalls) {
  const ArchiveShape shape{.records = 2345};
  const std::string archive = testing::archive_text(shape);
  // Read n delivers the archive's bytes from (n - 1) blocks on; one more read finds its end.
  const std::size_t block_size = 16384;
  const auto read_at = [&](std::size_t offset) { return std::to_string(1 + offset / block_size); };
  const std::string read_in_second_chunk = read_at(archive.size() * 6 / 10);
  const std::string read_of_the_end = read_at(archive.size() + block_size - 1);
  const struct {
    std::string call;
    std::string file;
    std::size_t chunks_opened;
    std::string message;
  } cases[] = {
      {"open", "tweets.js", 0, "??? ERROR: can not open tweets.js.\n"},
      {"open", "tweets-0000.js", 0, "??? ERROR: can not open tweets-0000.js.\n"},
      {"open", "tweets-0001.js", 1, "??? ERROR: can not open tweets-0001.js.\n"},
      {"open", "tweets-0002.js", 2, "??? ERROR: can not open tweets-0002.js.\n"},
      {"write", "tweets-0000.js", 1, "??? ERROR: can not write tweets-0000.js.\n"},
      {"write", "tweets-0001.js", 2, "??? ERROR: can not write tweets-0001.js.\n"},
      {"write", "tweets-0002.js", 3, "??? ERROR: can not write tweets-0002.js.\n"},
      {"same", "tweets-0000.js", 0, "??? ERROR: tweets-0000.js is the archive itself.\n"},
      {"same", "tweets-0001.js", 1, "??? ERROR: tweets-0001.js is the archive itself.\n"},
      {"close", "tweets-0000.js", 1, "??? ERROR: can not write tweets-0000.js.\n"},
      {"close", "tweets-0001.js", 2, "??? ERROR: can not write tweets-0001.js.\n"},
      {"close", "tweets-0002.js", 3, "??? ERROR: can not write tweets-0002.js.\n"},
      {"read", "1", 0, "??? ERROR: can not read tweets.js.\n"},
      {"read", "2", 1, "??? ERROR: can not read tweets.js.\n"},
      {"read", read_in_second_chunk, 2, "??? ERROR: can not read tweets.js.\n"},
      {"read", read_of_the_end, 3, "??? ERROR: can not read tweets.js.\n"},
  };
  for (const auto& c : cases) {
    const Split run = split(archive, block_size, [&](MemoryFileSystem& files) {
      if (c.call == "open") files.fail_open = c.file;
      if (c.call == "write") files.fail_write = c.file;
      if (c.call == "close") files.fail_close = c.file;
      if (c.call == "read") files.fail_read_number = std::stoi(c.file);
      if (c.call == "same") files.names_of_the_archive.insert(c.file);
    });
    SCOPED_TRACE(c.call + " " + c.file);
    EXPECT_EQ(run.outcome.exit_status, 1);
    EXPECT_EQ(run.outcome.message, c.message);
    EXPECT_EQ(run.files.opened_for_writing, chunk_names(c.chunks_opened));
    EXPECT_EQ(run.files.open_files, 0);
  }
}

std::string rebuilt_archive(const Split& run, const std::string& header) {
  std::vector<std::string> chunks;
  for (const std::string& name : run.files.opened_for_writing)
    chunks.push_back(run.files.files.at(name));
  return testing::rebuilt_archive(chunks, header);
}

// Every byte delivered before a read fails reaches the chunk files, the bytes held back from
// the last block included, and the open chunk file is closed.
TEST(SplitRun, ReadFailureKeepsEveryByteRead) {
  const ArchiveShape shape{.records = 2345};
  const std::string archive = testing::archive_text(shape);
  for (const std::size_t block_size : {std::size_t{7}, std::size_t{4096}, std::size_t{65536}}) {
    const std::size_t blocks = (archive.size() + block_size - 1) / block_size;
    // The first read after the one that completes the header line, one in the middle, the last.
    const std::size_t after_header = shape.header.size() / block_size + 2;
    for (const std::size_t failing_read : {after_header, blocks / 2, blocks}) {
      SCOPED_TRACE("block size " + std::to_string(block_size) + ", read " +
                   std::to_string(failing_read));
      const Split run = split(archive, block_size, [&](MemoryFileSystem& files) {
        files.fail_read_number = static_cast<int>(failing_read);
      });
      EXPECT_EQ(run.outcome.message, "??? ERROR: can not read tweets.js.\n");
      EXPECT_EQ(rebuilt_archive(run, shape.header),
                archive.substr(0, (failing_read - 1) * block_size));
      EXPECT_EQ(run.files.open_files, 0);
    }
  }
}

// When closing the chunk file after a failed read fails too, the read is what is reported.
TEST(SplitRun, ReadFailureStaysTheMessageWhenTheCloseFails) {
  const Split run = split(testing::archive_text({.records = 3}), 64, [](MemoryFileSystem& files) {
    files.fail_read_number = 3;
    files.fail_close = "tweets-0000.js";
  });
  EXPECT_EQ(run.outcome.exit_status, 1);
  EXPECT_EQ(run.outcome.message, "??? ERROR: can not read tweets.js.\n");
}

// A write that fails at each place of a chunk file: its header line, the span before a full
// chunk's closing text, the closing text, the archive's tail in the last chunk.
TEST(SplitRun, FailedWriteAtEachPlace) {
  const std::string archive = testing::archive_text({.records = 1001});
  const struct {
    std::string file;
    int write_number;
    std::size_t chunks_opened;
  } cases[] = {
      {"tweets-0000.js", 1, 1}, {"tweets-0000.js", 2, 1}, {"tweets-0000.js", 3, 1},
      {"tweets-0001.js", 1, 2}, {"tweets-0001.js", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " write " + std::to_string(c.write_number));
    const Split run = split(archive, archive.size(), [&](MemoryFileSystem& files) {
      files.fail_write = c.file;
      files.fail_write_number = c.write_number;
    });
    EXPECT_EQ(run.outcome.exit_status, 1);
    EXPECT_EQ(run.outcome.message, "??? ERROR: can not write " + c.file + ".\n");
    EXPECT_EQ(run.files.opened_for_writing, chunk_names(c.chunks_opened));
    EXPECT_EQ(run.files.open_files, 0);
  }
}

}  // namespace
}  // namespace archive_split

// The run on files in memory: what it writes for archives of every shape, at every block size
// and with reads of any length, and how each failing call ends it.
#include "split_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive_text.h"
#include "compare_bytes.h"
#include "known_files.h"
#include "memory_file_system.h"

namespace archive_split {
namespace {

using testing::ArchiveShape;
using testing::MemoryFileSystem;

const std::string kHeader = "window.YTD.tweets.part0 = [\n";

std::vector<std::string> chunk_names(std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i)
    names.push_back(testing::chunk_name("tweets", i));
  return names;
}

struct Split {
  Outcome outcome;
  MemoryFileSystem files;

  std::vector<std::string> chunks() const { return files.chunks(); }
};

using Faults = std::function<void(MemoryFileSystem&)>;

Split split(const std::string& archive, std::size_t block_size = kBlockSize,
            const Faults& faults = {}) {
  Split run{Outcome::success(), {}};
  run.files.files["tweets.js"] = archive;
  if (faults) faults(run.files);
  // The bytes as they are, on every platform: the text mode's own tests cover Windows's.
  run.outcome =
      split_archive("tweets.js", run.files, {.block_size = block_size, .text_mode = TextMode::lf});
  return run;
}

void expect_chunks(const Split& run, const std::vector<std::string>& chunks) {
  ASSERT_EQ(run.files.opened_for_writing, chunk_names(chunks.size()));
  EXPECT_PRED_FORMAT2(testing::SameChunks, run.chunks(), chunks);
}

// Records whose lines end in the separator's text, and separator lines one right after another.
std::string archive_of_lines(const std::string& record, std::size_t records) {
  std::string archive = kHeader;
  for (std::size_t i = 0; i < records; ++i)
    archive += record + (i + 1 < records ? "  },\n" : "  }\n");
  return archive + "]\n";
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
      EXPECT_EQ(run.outcome.exit_status(), 0);
      EXPECT_EQ(run.outcome.message(), "");
      expect_chunks(run, testing::expected_chunks(shape));
      EXPECT_EQ(run.files.most_open_files, 2);
    }
  }
}

// Lines are judged whole wherever a block or a read ends: the separator's text at the end of a
// long line, or nested deeper, is no separator, and separator lines that follow each other all
// count. Every block size up to past the longest line puts a block's end at every place of it.
TEST(SplitRun, LinesAreJudgedWholeWhereverABlockEnds) {
  const std::string long_line = "      " + std::string(505, 'x') + "  },\n";
  const struct {
    const char* what;
    std::string archive;
  } cases[] = {
      {"separators one after another", archive_of_lines("", 1001)},
      {"a long line that ends in the separator's text",
       archive_of_lines("  {\n" + long_line, 1001)},
      {"a nested separator", archive_of_lines("  {\n    {\n    },\n    {\n    }\n", 1001)},
      {"an eight-blank line of 600 bytes",
       archive_of_lines("  {\n" + std::string(594, ' ') + "  },\n", 1001)},
      {"CR LF, separators one after another", kHeader +
                                                  [] {
                                                    std::string lines;
                                                    for (int i = 0; i < 1001; ++i)
                                                      lines += "  {\r\n  },\r\n";
                                                    return lines;
                                                  }() +
                                                  "  {\r\n  }\r\n]"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> expected = testing::expected_split(c.archive);
    ASSERT_EQ(expected.size(), 2u) << c.what;
    for (std::size_t block_size = 1; block_size <= 620; ++block_size) {
      SCOPED_TRACE(std::string(c.what) + ", block size " + std::to_string(block_size));
      const Split run = split(c.archive, block_size);
      ASSERT_EQ(run.outcome.exit_status(), 0);
      ASSERT_PRED_FORMAT2(testing::SameChunks, run.chunks(), expected);
    }
  }
}

// Reads may bring fewer bytes than a block holds, down to one: the same chunk files.
TEST(SplitRun, ShortReads) {
  const std::string archive = testing::archive_text({.records = 1500, .line_end = "\r\n"});
  for (const std::size_t most : {1, 3, 511, 4097}) {
    const Split run =
        split(archive, 8192, [&](MemoryFileSystem& files) { files.most_bytes_per_read = most; });
    EXPECT_EQ(run.outcome.exit_status(), 0) << most;
    EXPECT_PRED_FORMAT2(testing::SameChunks, run.chunks(), testing::expected_split(archive))
        << most;
  }
}

// Chunk files from the hundredth on have three digits, and still four places.
TEST(SplitRun, MoreThanAHundredChunkFiles) {
  std::string archive = kHeader;
  for (int i = 0; i < 100'500; ++i)
    archive += "  {\n  },\n";
  archive += "  {\n  }\n]\n";
  const Split run = split(archive);
  EXPECT_EQ(run.outcome.exit_status(), 0);
  EXPECT_EQ(run.files.opened_for_writing, chunk_names(101));
  EXPECT_EQ(run.files.opened_for_writing[100], "tweets-0100.js");
}

// A separator line cut by a block boundary at every place, the cut between its CR and LF too.
TEST(SplitRun, BlockBoundaryInsideEverySeparator) {
  for (const std::string eol : {"\n", "\r\n"}) {
    std::string archive = kHeader;
    for (int i = 0; i < 1001; ++i)
      archive += "  {" + eol + (i < 1000 ? "  }," : "  }") + eol;
    archive += "]";
    std::string first = kHeader;
    for (int i = 0; i < 1000; ++i)
      first += "  {" + eol + (i < 999 ? "  }," : "  }") + eol;
    first += "]" + eol;
    for (const std::size_t block_size : {7, 8, 9, 10, 11, 12, 13}) {
      const Split run = split(archive, block_size);
      EXPECT_EQ(run.outcome.exit_status(), 0) << block_size;
      expect_chunks(run, {first, kHeader + "  {" + eol + "  }" + eol + "]"});
    }
  }
}

TEST(SplitRun, EndOfTheArchive) {
  // The header test reads a header line of 511 bytes without a line end; the end rule does not
  // take its "[]" for an empty array closed at its end.
  const std::string header_511 = "window.YTD.tweets.part0 = []" + std::string(483, ' ');
  // A last line of 511 characters and its LF yields no empty end line.
  const std::string line_511 = kHeader + std::string(511, 'x') + "\n";
  // An archive cut right after the separator that fills a chunk: the next chunk file holds the
  // header line alone.
  std::string filled = kHeader;
  for (int i = 0; i < 1000; ++i)
    filled += "  {\n  },\n";
  const std::string full_chunk = filled.substr(0, filled.size() - 5) + "  }\n]\n";
  const struct {
    std::string archive;
    bool whole;
    std::vector<std::string> chunks = {};  // none: one chunk file, the archive's copy
  } cases[] = {
      {kHeader + "  {\n  }\n]\n", true},
      {kHeader + "  {\n  }\n]", true},
      {kHeader + "  {\n  }\n]\n\n\r\n\n", true},
      {kHeader + "]\r\n", true},
      {"window.YTD.tweets.part0 = []", true},
      {"window.YTD.tweets.part0 = [ ]\n\n", true},
      {"window.YTD.tweets.part0 = []\r\n", true},
      {kHeader, false},
      {kHeader + "\n", false},
      {kHeader + "  {\n  }\n", false},
      {kHeader + "  {\n  }\n\n", false},
      {kHeader + "  {\n  }\n]\n  {\n", false},
      {kHeader + "  {\n  }\n ]\n", false},
      {kHeader + "  {\n  }\n]\r", false},
      {kHeader + "  {\n  },\n", false},
      {kHeader + "  {\n  }\nx]\n", false},
      {kHeader + "  {\n  }\n" + std::string(600, 'x') + "]\n", false},
      {"window.YTD.tweets.part0 = []\n  {\n", false},
      {"window.YTD.tweets.part0 = []\r", false},
      {"window.YTD.tweets.part0 = [ ]\r", false},
      {header_511, false},
      {line_511, false},
      {filled, false, {full_chunk, kHeader}},
  };
  for (const auto& c : cases) {
    for (const std::size_t block_size : {std::size_t{1}, std::size_t{3}, kBlockSize}) {
      SCOPED_TRACE("block size " + std::to_string(block_size) + ": " + c.archive.substr(0, 80));
      const Split run = split(c.archive, block_size);
      EXPECT_EQ(run.outcome.exit_status(), c.whole ? 0 : 1);
      EXPECT_EQ(run.outcome.message(), c.whole ? "" : "??? ERROR: unexpected end of tweets.js.\n");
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
      EXPECT_EQ(run.outcome.message(), c.message) << c.archive;
      EXPECT_EQ(run.outcome.exit_status(), c.message.empty() ? 0 : 1);
      EXPECT_EQ(run.files.opened_for_writing.empty(), !c.message.empty());
    }
  }
}

TEST(SplitRun, AnyByteIsCopied) {
  std::string archive = kHeader + "  {\n    \"x\" : \"";
  for (int byte = 0; byte < 256; ++byte) {
    if (byte != '\n') archive += static_cast<char>(byte);
  }
  archive += "\"\n  },\n  {\n  }\n]";
  const Split run = split(archive, 7);
  EXPECT_EQ(run.outcome.exit_status(), 0);
  expect_chunks(run, {archive});
}

// A path without a stem is refused before any chunk file is opened, and only once the archive
// has been opened and its header line read.
TEST(SplitRun, PathWithoutStem) {
  const struct {
    std::string path;
    std::string archive;  // none: no such file
    std::string message;
  } cases[] = {
      {".tweets.js", kHeader + "]\n", "??? ERROR: sscanf return error, .tweets.js.\n"},
      {"./.tweets.js", kHeader + "]\n", "??? ERROR: sscanf return error, ./.tweets.js.\n"},
      {"x/", kHeader + "]\n", "??? ERROR: sscanf return error, x/.\n"},
      {".missing.js", "", "??? ERROR: can not open .missing.js.\n"},
      {".likes.js", "window.YTD.likes.part0 = [\n",
       "??? ERROR: unknown format, line 1, line_buff window.YTD.likes.part0 = [\n.\n"},
  };
  for (const auto& c : cases) {
    MemoryFileSystem files;
    if (!c.archive.empty()) files.files[c.path] = c.archive;
    const Outcome outcome = split_archive(c.path, files);
    EXPECT_EQ(outcome.exit_status(), 1);
    EXPECT_EQ(outcome.message(), c.message);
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
    files.files["tweets.js"] = kHeader + "]\n";
    const Outcome outcome = run_command_line(c.argc, c.argv, files);
    EXPECT_EQ(outcome.message(), c.message);
    EXPECT_EQ(outcome.exit_status(), c.message.empty() ? 0 : 1);
    EXPECT_EQ(files.opened_for_writing, chunk_names(c.message.empty() ? 1 : 0));
  }
}

// Each failing call ends the run with its message, and so does a chunk file name that leads to
// the archive or to a chunk file written before; no chunk file is opened after it, and every
// file is closed.
TEST(SplitRun, FailingCalls) {
  const std::string archive = testing::archive_text({.records = 2345});
  const std::size_t block_size = 16384;
  const auto open_fails = [](std::string name) {
    return [name](MemoryFileSystem& files) { files.fail_open = name; };
  };
  const auto close_fails = [](std::string name) {
    return [name](MemoryFileSystem& files) { files.fail_close = name; };
  };
  const auto link = [](std::string name, std::string file) {
    return [name, file](MemoryFileSystem& files) { files.links[name] = file; };
  };
  const auto is_the_archive = [&](std::string name) { return link(name, "tweets.js"); };
  // Two files that the platform reports as one, as another mount of the same file would be.
  const auto same_identity = [](std::string name, std::string other) {
    return [name, other](MemoryFileSystem& files) {
      files.identities[name] = files.identities[other] = FileIdentity{7, 1, 2};
    };
  };
  const auto no_identity = [](std::string name) {
    return [name](MemoryFileSystem& files) { files.identities[name] = std::nullopt; };
  };
  // An existing chunk file that holds bytes, and cannot be cut.
  const auto truncate_fails = [](std::string name) {
    return [name](MemoryFileSystem& files) {
      files.files[name] = "old";
      files.fail_truncate = name;
    };
  };
  const auto begin_fails = [](std::string name) {
    return [name](MemoryFileSystem& files) { files.fail_begin = name; };
  };
  const auto read_fails = [](std::size_t offset) {
    return [offset](MemoryFileSystem& files) { files.fail_reads_from = offset; };
  };
  const struct {
    const char* what;
    Faults faults;
    std::size_t chunks_opened;
    std::string message;
  } cases[] = {
      {"open archive", open_fails("tweets.js"), 0, "??? ERROR: can not open tweets.js.\n"},
      {"open first", open_fails("tweets-0000.js"), 0, "??? ERROR: can not open tweets-0000.js.\n"},
      {"open middle", open_fails("tweets-0001.js"), 1, "??? ERROR: can not open tweets-0001.js.\n"},
      {"open last", open_fails("tweets-0002.js"), 2, "??? ERROR: can not open tweets-0002.js.\n"},
      {"first is the archive", is_the_archive("tweets-0000.js"), 1,
       "??? ERROR: tweets-0000.js is the archive itself.\n"},
      {"middle is the archive", is_the_archive("tweets-0001.js"), 2,
       "??? ERROR: tweets-0001.js is the archive itself.\n"},
      {"second leads to the first", link("tweets-0001.js", "tweets-0000.js"), 2,
       "??? ERROR: tweets-0001.js is the chunk file tweets-0000.js.\n"},
      {"first leads to the second", link("tweets-0000.js", "tweets-0001.js"), 2,
       "??? ERROR: tweets-0001.js is the chunk file tweets-0000.js.\n"},
      {"last leads to the second", link("tweets-0002.js", "tweets-0001.js"), 3,
       "??? ERROR: tweets-0002.js is the chunk file tweets-0001.js.\n"},
      {"last leads to another file", link("tweets-0002.js", "other.js"), 3, ""},
      {"last is the first by identity", same_identity("tweets-0002.js", "tweets-0000.js"), 3,
       "??? ERROR: tweets-0002.js is the chunk file tweets-0000.js.\n"},
      {"middle is the archive by identity", same_identity("tweets-0001.js", "tweets.js"), 2,
       "??? ERROR: tweets-0001.js is the archive itself.\n"},
      {"chunk files without identity", no_identity("tweets-0001.js"), 3, ""},
      {"truncate middle", truncate_fails("tweets-0001.js"), 2,
       "??? ERROR: can not open tweets-0001.js.\n"},
      {"begin first", begin_fails("tweets-0000.js"), 1,
       "??? ERROR: can not open tweets-0000.js.\n"},
      {"begin last", begin_fails("tweets-0002.js"), 3, "??? ERROR: can not open tweets-0002.js.\n"},
      {"close first", close_fails("tweets-0000.js"), 1,
       "??? ERROR: can not write tweets-0000.js.\n"},
      {"close middle", close_fails("tweets-0001.js"), 2,
       "??? ERROR: can not write tweets-0001.js.\n"},
      {"close last", close_fails("tweets-0002.js"), 3,
       "??? ERROR: can not write tweets-0002.js.\n"},
      {"first read", read_fails(0), 0, "??? ERROR: can not read tweets.js.\n"},
      {"the read after the header line", read_fails(kHeader.size() + 10), 1,
       "??? ERROR: can not read tweets.js.\n"},
      {"read in the second chunk", read_fails(archive.size() * 6 / 10), 2,
       "??? ERROR: can not read tweets.js.\n"},
      {"read of the end", read_fails(archive.size()), 3, "??? ERROR: can not read tweets.js.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Split run = split(archive, block_size, c.faults);
    EXPECT_EQ(run.outcome.exit_status(), c.message.empty() ? 0 : 1);
    EXPECT_EQ(run.outcome.message(), c.message);
    EXPECT_EQ(run.files.opened_for_writing, chunk_names(c.chunks_opened));
    EXPECT_EQ(run.files.open_files, 0);
  }
}

// The chunk files that take only so many bytes before every write fails, for every such
// number across the whole split: the failing chunk file is named, no chunk file is opened after
// it, and what was written is the start of what a whole split writes.
TEST(SplitRun, WritesThatFailAfterAnyNumberOfBytes) {
  const std::string archive = testing::archive_text({.records = 2345});
  const std::vector<std::string> whole = testing::expected_split(archive);
  std::string all;
  std::vector<std::size_t> chunk_ends;  // where in `all` each chunk file ends
  for (const std::string& chunk : whole) {
    all += chunk;
    chunk_ends.push_back(all.size());
  }
  std::vector<std::size_t> limits = {
      0, 1, kHeader.size(), chunk_ends[0] - 1, chunk_ends[0], chunk_ends[0] + 1, all.size() - 1};
  for (std::size_t limit = 0; limit < all.size(); limit += 7919)
    limits.push_back(limit);
  for (const std::size_t block_size : {std::size_t{4096}, kBlockSize}) {
    for (const std::size_t limit : limits) {
      SCOPED_TRACE("block size " + std::to_string(block_size) + ", bytes " + std::to_string(limit));
      const Split run = split(archive, block_size, [&](MemoryFileSystem& files) {
        files.bytes_until_writes_fail = limit;
      });
      // The chunk file whose bytes go past the limit.
      std::size_t failing = 0;
      while (chunk_ends[failing] <= limit)
        ++failing;
      EXPECT_EQ(run.outcome.exit_status(), 1);
      EXPECT_EQ(run.outcome.message(),
                "??? ERROR: can not write " + testing::chunk_name("tweets", failing) + ".\n");
      ASSERT_EQ(run.files.opened_for_writing, chunk_names(failing + 1));
      std::string written;
      for (const std::string& chunk : run.chunks())
        written += chunk;
      EXPECT_LE(written.size(), limit);
      EXPECT_PRED_FORMAT2(testing::SameBytes, written, all.substr(0, written.size()));
      EXPECT_EQ(run.files.open_files, 0);
    }
  }
}

// Every byte delivered before a read fails reaches the chunk files, the bytes held back from
// the last block included, and the open chunk file is closed.
TEST(SplitRun, ReadFailureKeepsEveryByteRead) {
  const ArchiveShape shape{.records = 2345};
  const std::string archive = testing::archive_text(shape);
  for (const std::size_t block_size : {std::size_t{7}, std::size_t{4096}, std::size_t{65536}}) {
    // Right after the header line, in the middle, at the very end.
    for (const std::size_t delivered :
         {shape.header.size() + 1, archive.size() / 2, archive.size() - 3, archive.size()}) {
      SCOPED_TRACE("block size " + std::to_string(block_size) + ", bytes delivered " +
                   std::to_string(delivered));
      const Split run = split(archive, block_size,
                              [&](MemoryFileSystem& files) { files.fail_reads_from = delivered; });
      EXPECT_EQ(run.outcome.message(), "??? ERROR: can not read tweets.js.\n");
      EXPECT_PRED_FORMAT2(testing::SameBytes, testing::rebuilt_archive(run.chunks(), shape.header),
                          archive.substr(0, delivered));
      EXPECT_EQ(run.files.open_files, 0);
    }
  }
}

// The first failure is the one reported, whatever fails after it while the chunk file that is
// open is ended: a write that fails is reported at once, not at the chunk's close.
TEST(SplitRun, TheFirstFailureIsTheOneReported) {
  const std::string archive = testing::archive_text({.records = 2345});
  const struct {
    const char* what;
    Faults faults;
    std::string message;
  } cases[] = {
      {"the second write, then a read at a quarter of the archive",
       [&](MemoryFileSystem& files) {
         files.fail_write_number = 2;
         files.fail_reads_from = archive.size() / 4;
       },
       "??? ERROR: can not write tweets-0000.js.\n"},
      {"the second write, then the chunk file's close",
       [](MemoryFileSystem& files) {
         files.fail_write_number = 2;
         files.fail_close = "tweets-0000.js";
       },
       "??? ERROR: can not write tweets-0000.js.\n"},
      {"a read, then the chunk file's close",
       [&](MemoryFileSystem& files) {
         files.fail_reads_from = archive.size() / 4;
         files.fail_close = "tweets-0000.js";
       },
       "??? ERROR: can not read tweets.js.\n"},
  };
  for (const auto& c : cases) {
    MemoryFileSystem files;
    files.files["tweets.js"] = archive;
    c.faults(files);
    const Outcome outcome = split_archive(
        "tweets.js", files, {.block_size = 4096, .write_unit = 1000, .text_mode = TextMode::lf});
    EXPECT_EQ(outcome.message(), c.message) << c.what;
    EXPECT_EQ(files.opened_for_writing, chunk_names(1)) << c.what;
    EXPECT_EQ(files.open_files, 0) << c.what;
  }
}

// What an open reports decides what the run does with the file: a file refused is one that
// could not be opened, and is left as it was; an existing chunk file is cut only where it keeps
// bytes and holds some (or may); a new one is created with the archive's read and write rights,
// an existing one keeps its own.
TEST(SplitRun, WhatTheOpensReport) {
  const std::string archive = testing::archive_text({.records = 1500});
  const std::vector<std::string> whole = testing::expected_split(archive);
  ASSERT_EQ(whole.size(), 2u);
  const auto existing = [](std::string name, std::string bytes) {
    return [name, bytes](MemoryFileSystem& files) { files.files[name] = bytes; };
  };
  const auto kind = [](std::string name, FileKind kind, std::string bytes) {
    return [name, kind, bytes](MemoryFileSystem& files) {
      files.files[name] = bytes;
      files.kinds[name] = kind;
    };
  };
  const auto with_attributes = [](std::string name, FileAttributes attributes) {
    return [name, attributes](MemoryFileSystem& files) {
      files.files[name] = "old";
      files.attributes[name] = attributes;
    };
  };
  const auto archive_rights = [](std::optional<FileRights> rights) {
    return [rights](MemoryFileSystem& files) { files.rights["tweets.js"] = rights; };
  };
  using Rights = std::map<std::string, std::optional<FileRights>>;
  const Rights both_0644 = {{"tweets-0000.js", FileRights{0644}},
                            {"tweets-0001.js", FileRights{0644}}};
  const struct {
    const char* what;
    Faults faults;
    std::string message;                      // none: a whole split
    std::vector<std::string> truncated;       // the chunk files cut
    Rights created;                           // the chunk files created, with their rights
    std::map<std::string, std::string> left;  // files and what they hold after the run
  } cases[] = {
      {"new chunk files", {}, "", {}, both_0644, {}},
      {"an archive that is a folder",
       kind("tweets.js", FileKind::folder, ""),
       "??? ERROR: can not open tweets.js.\n",
       {},
       {},
       {}},
      {"a chunk file that is a folder",
       kind("tweets-0001.js", FileKind::folder, ""),
       "??? ERROR: can not open tweets-0001.js.\n",
       {},
       {{"tweets-0000.js", FileRights{0644}}},
       {{"tweets-0001.js", ""}}},
      {"a read-only chunk file",
       with_attributes("tweets-0001.js", {.read_only = true}),
       "??? ERROR: can not open tweets-0001.js.\n",
       {},
       {{"tweets-0000.js", FileRights{0644}}},
       {{"tweets-0001.js", "old"}}},
      {"a hidden chunk file",
       with_attributes("tweets-0000.js", {.hidden = true}),
       "??? ERROR: can not open tweets-0000.js.\n",
       {},
       {},
       {{"tweets-0000.js", "old"}}},
      {"a system chunk file",
       with_attributes("tweets-0000.js", {.system = true}),
       "??? ERROR: can not open tweets-0000.js.\n",
       {},
       {},
       {{"tweets-0000.js", "old"}}},
      {"a chunk file that holds bytes",
       existing("tweets-0001.js", std::string(10000, 'o')),
       "",
       {"tweets-0001.js"},
       {{"tweets-0000.js", FileRights{0644}}},
       {{"tweets-0001.js", whole[1]}}},
      {"an empty chunk file",
       existing("tweets-0000.js", ""),
       "",
       {},
       {{"tweets-0001.js", FileRights{0644}}},
       {{"tweets-0000.js", whole[0]}}},
      {"a chunk file of untold size",
       [](MemoryFileSystem& files) {
         files.files["tweets-0000.js"] = "";
         files.size_untold.insert("tweets-0000.js");
       },
       "",
       {"tweets-0000.js"},
       {{"tweets-0001.js", FileRights{0644}}},
       {}},
      {"a pipe for a chunk file",
       kind("tweets-0000.js", FileKind::pipe, "old"),
       "",
       {},
       {{"tweets-0001.js", FileRights{0644}}},
       {{"tweets-0000.js", "old" + whole[0]}}},
      {"a device for a chunk file",
       kind("tweets-0000.js", FileKind::device, "old"),
       "",
       {},
       {{"tweets-0001.js", FileRights{0644}}},
       {{"tweets-0000.js", "old" + whole[0]}}},
      {"an archive readable by its owner alone",
       archive_rights(FileRights{0600}),
       "",
       {},
       {{"tweets-0000.js", FileRights{0600}}, {"tweets-0001.js", FileRights{0600}}},
       {}},
      {"an archive that may be run",
       archive_rights(FileRights{0750}),
       "",
       {},
       {{"tweets-0000.js", FileRights{0640}}, {"tweets-0001.js", FileRights{0640}}},
       {}},
      {"an archive without rights",
       archive_rights(std::nullopt),
       "",
       {},
       {{"tweets-0000.js", std::nullopt}, {"tweets-0001.js", std::nullopt}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Split run = split(archive, kBlockSize, c.faults);
    EXPECT_EQ(run.outcome.message(), c.message);
    EXPECT_EQ(run.outcome.exit_status(), c.message.empty() ? 0 : 1);
    EXPECT_EQ(run.files.truncated, c.truncated);
    EXPECT_EQ(run.files.created_with, c.created);
    for (const auto& [name, bytes] : c.left)
      EXPECT_PRED_FORMAT2(testing::SameBytes, run.files.files.at(name), bytes) << name;
    if (c.message.empty()) {
      EXPECT_EQ(run.files.opened_for_writing, chunk_names(2));
      EXPECT_EQ(run.files.begun, chunk_names(2));
    }
    EXPECT_EQ(run.files.open_files, 0);
  }
}

// Short of memory, the run says so and leaves no chunk file that it did not finish: without
// the memory for its buffer or for its table's first room it opens no file at all; where the
// table cannot grow for the next chunk file, that file is never opened, and the chunk files
// before it are whole.
TEST(SplitRun, ShortOfMemory) {
  std::string archive = kHeader;
  for (int i = 0; i < 99'999; ++i)
    archive += "  {\n  },\n";
  archive += "  {\n  }\n]\n";
  const std::vector<std::string> whole = testing::expected_split(archive);
  ASSERT_EQ(whole.size(), 100u);
  const std::size_t buffer = ArchiveBlocks::memory_for(kBlockSize) + kWriteUnit;
  const std::size_t slot = KnownFiles::kBytesPerSlot;
  const struct {
    const char* what;
    std::size_t most_memory;
    std::size_t chunk_files;  // written whole before the run is short of memory
    bool opens_the_archive;
  } cases[] = {
      {"no room for the buffer", buffer - 1, 0, false},
      {"no room for the table's first room", buffer + 64 * slot - 1, 0, false},
      // Three slots in four of 64, then of 128, are taken.
      {"a table of 64 slots", buffer + 64 * slot, 48, true},
      {"a table of 128 slots", buffer + 191 * slot, 96, true},
      {"a table of 256 slots", buffer + 256 * slot, 100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    files.files["tweets.js"] = archive;
    const Outcome outcome = split_archive(
        "tweets.js", files, {.text_mode = TextMode::lf, .most_memory = c.most_memory});
    const bool whole_split = c.chunk_files == whole.size();
    EXPECT_EQ(outcome.message(), whole_split ? "" : "??? ERROR: not enough memory.\n");
    EXPECT_EQ(outcome.exit_status(), whole_split ? 0 : 1);
    EXPECT_EQ(files.opened_for_reading.empty(), !c.opens_the_archive);
    ASSERT_EQ(files.opened_for_writing, chunk_names(c.chunk_files));
    EXPECT_PRED_FORMAT2(testing::SameChunks, files.chunks(),
                        std::vector<std::string>(whole.begin(), whole.begin() + c.chunk_files));
    EXPECT_FALSE(files.files.contains(testing::chunk_name("tweets", c.chunk_files)));
    EXPECT_EQ(files.open_files, 0);
  }
}

// When closing the chunk file after a failed read fails too, the read is what is reported.
TEST(SplitRun, ReadFailureStaysTheMessageWhenTheCloseFails) {
  const Split run = split(testing::archive_text({.records = 3}), 64, [](MemoryFileSystem& files) {
    files.fail_reads_from = 200;
    files.fail_close = "tweets-0000.js";
  });
  EXPECT_EQ(run.outcome.exit_status(), 1);
  EXPECT_EQ(run.outcome.message(), "??? ERROR: can not read tweets.js.\n");
}

}  // namespace
}  // namespace archive_split

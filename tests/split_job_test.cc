// A job of several archives run on files in memory: its archives split in the order of their
// parts into one folder, a job refused with nothing opened, the first failure ending the job,
// one table of known files for all of it, the cause of each failure and the chunk files left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive_text.h"
#include "compare_bytes.h"
#include "memory_file_system.h"
#include "split_run.h"

namespace archive_split {
namespace {

using testing::ArchiveShape;
using testing::MemoryFileSystem;

// The header carries the part's number, as in window.YTD.tweets.part2 for part(2, 10). The tests
// build the expected chunks from a second call with the same numbers, so a change to one call has
// to be made to the other.
ArchiveShape part(std::size_t number, std::size_t records) {
  return {.records = records,
          .header = "window.YTD.tweets.part" + std::to_string(number) + " = [\n"};
}

// The files of a run, and the reads of one of its archives made to fail from a byte on.
class Files final : public FileSystem {
 public:
  MemoryFileSystem memory;
  // Compared with the path as the job opens it, folder included: data/tweets-part1.js, not
  // tweets-part1.js.
  std::string failing_archive;
  // The number of bytes that still arrive before reads fail. It is looked at only when the archive
  // is opened, so a test has to set it, and failing_archive, before it runs the job.
  std::size_t fail_reads_from = 0;
  std::vector<std::string> archives_opened;

  OpenedFile<ReadableFile> open_archive(const std::string& path) override {
    // Noted before the open is tried, so an archive that can not be opened is listed too, and the
    // list keeps the order in which the job asked.
    archives_opened.push_back(path);
    OpenedFile<ReadableFile> opened = memory.open_archive(path);
    // A failed open has no file to wrap and is handed on as it came.
    if (path == failing_archive && opened.file) {
      opened.file = std::make_unique<FailingReads>(std::move(opened.file), fail_reads_from);
    }
    return opened;
  }
  OpenedFile<WritableFile> open_chunk_file(
      const std::string& path, const std::optional<FileRights>& rights_if_created) override {
    return memory.open_chunk_file(path, rights_if_created);
  }

 private:
  // Owns the real file and stands in front of it: the first `from` bytes pass through unchanged,
  // and from then on each read fails without reaching the file.
  class FailingReads final : public ReadableFile {
   public:
    FailingReads(std::unique_ptr<ReadableFile> file, std::size_t from)
        : file_(std::move(file)), left_(from) {}
    std::optional<std::size_t> read(std::span<char> buffer) override {
      if (left_ == 0) return std::nullopt;
      // Cutting the buffer to the bytes left puts the failure at an exact offset, whatever block
      // size the reader uses. With 1 byte left and a buffer of 4096, this read asks for one byte
      // and the next one fails.
      const std::optional<std::size_t> count =
          file_->read(buffer.first(std::min(left_, buffer.size())));
      // A short read takes off only what it brought, and a failed one takes off nothing, so left_
      // counts bytes delivered and not bytes asked for.
      if (count) left_ -= *count;
      return count;
    }

   private:
    std::unique_ptr<ReadableFile> file_;
    std::size_t left_;
  };
};

// Neither sorts the paths nor drops doubles, so the tests can hand over a wrong order or the same
// path twice and see what the job makes of it.
Job export_job(const std::vector<std::string>& paths) {
  Job job(JobKind::export_parts);
  for (const std::string& path : paths)
    job.add(path);
  return job;
}

const SplitSettings kSettings{.block_size = 4096, .text_mode = TextMode::lf};

// The chunk files of `shape` under `stem`, in order, as the names a run opens them by.
std::vector<std::string> names_of(const std::string& stem, std::size_t count) {
  std::vector<std::string> names;
  // Chunk numbers begin at 0: a count of 2 for the stem tweets gives tweets-0000.js and
  // tweets-0001.js.
  for (std::size_t i = 0; i < count; ++i)
    names.push_back(testing::chunk_name(stem, i));
  return names;
}

// The first list is taken by value, so it can grow here without touching the caller's, and calls
// can be nested to join three lists.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SplitJob, AnExportsPartsInTheOrderOfTheirNumbersIntoOneFolder) {
  Files files;
  files.memory.files["export/data/tweets-part2.js"] = testing::archive_text(part(2, 10));
  files.memory.files["export/data/tweets.js"] = testing::archive_text(part(0, 1500));
  files.memory.files["export/data/tweets-part1.js"] = testing::archive_text(part(1, 2345));
  // The paths are given as part 2, part 0, part 1, so a job that merely kept the order it was
  // given would fail the checks below.
  const Outcome outcome =
      split_job(export_job({"export/data/tweets-part2.js", "export/data/tweets.js",
                            "export/data/tweets-part1.js"}),
                files, kSettings);
  EXPECT_EQ(outcome.exit_status(), 0) << outcome.message();
  EXPECT_EQ(outcome.cause(), Cause::none);
  EXPECT_EQ(outcome.note(), "");
  // The archive without a number in its name comes first, then part 1 and part 2.
  EXPECT_EQ(files.archives_opened,
            (std::vector<std::string>{"export/data/tweets.js", "export/data/tweets-part1.js",
                                      "export/data/tweets-part2.js"}));
  // At 1000 records a chunk, 1500 records make 2 files, 2345 make 3 and 10 make 1, which is also
  // where the total of 6 further down comes from.
  const std::vector<std::string> names = joined(
      joined(names_of("tweets", 2), names_of("tweets-part1", 3)), names_of("tweets-part2", 1));
  EXPECT_EQ(files.memory.opened_for_writing, names);
  EXPECT_PRED_FORMAT2(testing::SameChunks, files.memory.chunks(),
                      joined(joined(testing::expected_chunks(part(0, 1500)),
                                    testing::expected_chunks(part(1, 2345))),
                             testing::expected_chunks(part(2, 10))));
  EXPECT_EQ(outcome.chunk_files(), 6u);
  // Archives and chunk files alike have to be closed by the time the job returns.
  EXPECT_EQ(files.memory.open_files, 0);
}

TEST(SplitJob, APartMissingIsSplitAndSaid) {
  Files files;
  files.memory.files["data/tweets.js"] = testing::archive_text(part(0, 3));
  files.memory.files["data/tweets-part2.js"] = testing::archive_text(part(2, 3));
  const Outcome outcome =
      split_job(export_job({"data/tweets-part2.js", "data/tweets.js"}), files, kSettings);
  EXPECT_EQ(outcome.exit_status(), 0);
  EXPECT_EQ(outcome.message(), "");
  // The gap is told in the note, while the message stays empty and the exit status 0: a missing
  // part is no failure. The note names the part that shows the gap by its path, and the missing
  // one by its file name alone.
  EXPECT_EQ(
      outcome.note(),
      "The export may be incomplete: it holds data/tweets-part2.js but no tweets-part1.js.\n");
  EXPECT_EQ(files.memory.opened_for_writing,
            (std::vector<std::string>{"tweets-0000.js", "tweets-part2-0000.js"}));
  EXPECT_EQ(outcome.chunk_files(), 2u);
}

// Refused before any file is opened: no archive read, no chunk file touched.
TEST(SplitJob, ArchivesOfOneNameAreRefusedWithNothingOpened) {
  // Two ways to clash: different folders holding archives of the same file name, since chunk names
  // do not carry the folder, and one path listed twice, here with another part in between. Each
  // has its own wording.
  const struct {
    std::vector<std::string> paths;
    std::string message;
  } cases[] = {
      {{"a/data/tweets.js", "b/data/tweets.js"},
       "??? ERROR: a/data/tweets.js and b/data/tweets.js would both write tweets-0000.js.\n"},
      {{"data/tweets.js", "data/tweets-part1.js", "data/tweets.js"},
       "??? ERROR: data/tweets.js is listed twice, and would write tweets-0000.js twice.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Files files;
    for (const std::string& path : c.paths)
      files.memory.files[path] = testing::archive_text(part(0, 1500));
    // A chunk file from before, under the very name both archives would write. If the job opened
    // or emptied it before refusing, the text would no longer be "kept".
    files.memory.files["tweets-0000.js"] = "kept";
    const Outcome outcome = split_job(export_job(c.paths), files, kSettings);
    EXPECT_EQ(outcome.exit_status(), 1);
    EXPECT_EQ(outcome.cause(), Cause::job);
    EXPECT_EQ(outcome.message(), c.message);
    EXPECT_EQ(outcome.chunk_files(), 0u);
    EXPECT_TRUE(files.archives_opened.empty());
    EXPECT_TRUE(files.memory.opened_for_writing.empty());
    EXPECT_EQ(files.memory.files.at("tweets-0000.js"), "kept");
  }
}

// A part that fails ends the job there: the parts after it are not opened, and the chunk files
// left are counted, the one being written included.
TEST(SplitJob, APartThatFailsEndsTheJob) {
  const std::string part0 = testing::archive_text(part(0, 1500));
  const std::string part1 = testing::archive_text(part(1, 2345));
  const struct {
    const char* description;
    std::string part1;
    // As 0 stands for no fault, a failure before the first byte can not be asked for here; 1 is
    // the earliest.
    std::size_t fail_reads_from;  // of part 1; 0 for none
    Cause cause;
    std::string message;
    // The first 2 are the finished chunk files of part 0 with its 1500 records. Halfway through
    // the 2345 records of part 1 its second chunk is being written, which adds 2 more; a part that
    // fails before its first chunk adds none.
    std::uint64_t chunk_files;
  } cases[] = {
      {"a read that fails in its second chunk", part1, part1.size() / 2, Cause::reading,
       "??? ERROR: can not read tweets-part1.js.\n", 2 + 2},
      {"a read that fails at once", part1, 1, Cause::reading,
       "??? ERROR: can not read tweets-part1.js.\n", 2},
      {"cut short", part1.substr(0, part1.size() / 2), 0, Cause::format,
       "??? ERROR: unexpected end of tweets-part1.js.\n", 2 + 2},
      {"no tweet archive", "window.YTD.like.part0 = [\n]\n", 0, Cause::format,
       "??? ERROR: unknown format, line 1, line_buff window.YTD.like.part0 = [\n.\n", 2},
  };
  for (const auto& c : cases) {
    // Adds the description to each failure reported from this pass of the loop, as the checks
    // themselves do not say which case they belong to.
    SCOPED_TRACE(c.description);
    Files files;
    files.memory.files["data/tweets.js"] = part0;
    files.memory.files["data/tweets-part1.js"] = c.part1;
    files.memory.files["data/tweets-part2.js"] = testing::archive_text(part(2, 10));
    if (c.fail_reads_from != 0) {
      files.failing_archive = "data/tweets-part1.js";
      files.fail_reads_from = c.fail_reads_from;
    }
    const Outcome outcome =
        split_job(export_job({"data/tweets.js", "data/tweets-part1.js", "data/tweets-part2.js"}),
                  files, kSettings);
    EXPECT_EQ(outcome.exit_status(), 1);
    EXPECT_EQ(outcome.cause(), c.cause);
    EXPECT_EQ(outcome.message(), c.message);
    EXPECT_EQ(outcome.chunk_files(), c.chunk_files);
    // Part 1 is listed because it was opened and then failed; part 2 is there to be read, so its
    // absence shows that the job stopped.
    EXPECT_EQ(files.archives_opened,
              (std::vector<std::string>{"data/tweets.js", "data/tweets-part1.js"}));
    for (const std::string& name : files.memory.opened_for_writing)
      EXPECT_FALSE(name.starts_with("tweets-part2")) << name;
    EXPECT_EQ(files.memory.open_files, 0);
  }
}

// The job's one table of known files: a chunk file of a later part that leads to a chunk file
// or to the archive of an earlier part is refused, and named as the earlier one is named.
TEST(SplitJob, OneTableOfKnownFilesForTheWholeJob) {
  // The three links lead to a finished chunk file of the part before, to an earlier chunk file of
  // the same part, and to the archive of the part before, which is no longer the one being split.
  const struct {
    const char* link;
    const char* to;
    std::string message;
  } cases[] = {
      {"tweets-part1-0000.js", "tweets-0001.js",
       "??? ERROR: tweets-part1-0000.js is the chunk file tweets-0001.js.\n"},
      {"tweets-part1-0001.js", "tweets-part1-0000.js",
       "??? ERROR: tweets-part1-0001.js is the chunk file tweets-part1-0000.js.\n"},
      {"tweets-part1-0000.js", "data/tweets.js",
       "??? ERROR: tweets-part1-0000.js is the archive itself.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    Files files;
    const std::string part0 = testing::archive_text(part(0, 1500));
    files.memory.files["data/tweets.js"] = part0;
    // With 1500 records part 1 has a second chunk, which the case that links tweets-part1-0001.js
    // needs.
    files.memory.files["data/tweets-part1.js"] = testing::archive_text(part(1, 1500));
    // Opening the name c.link now leads to the file c.to, so the two names differ and only the
    // file behind them tells that it is already known.
    files.memory.links[c.link] = c.to;
    const Outcome outcome =
        split_job(export_job({"data/tweets.js", "data/tweets-part1.js"}), files, kSettings);
    EXPECT_EQ(outcome.exit_status(), 1);
    EXPECT_EQ(outcome.cause(), Cause::chunk_opening);
    EXPECT_EQ(outcome.message(), c.message);
    EXPECT_EQ(files.memory.files.at("data/tweets.js"), part0);
    // Index 1 is the second and last chunk of part 0, its records 1001 to 1500. It has to be
    // whole, so the refusal must come before anything is cut or written through the link.
    EXPECT_EQ(files.memory.files.at("tweets-0001.js"), testing::expected_chunks(part(0, 1500))[1]);
  }
}

// The cause of every way a run of the command line's one file ends, and the chunk files it left.
TEST(SplitJob, CausesAndChunkFilesLeft) {
  // 2345 records make chunks of 1000, 1000 and 345, so a whole split leaves 3 files. The smaller
  // counts below tell how far a run came.
  const std::string archive = testing::archive_text({.records = 2345});
  const struct {
    const char* description;
    std::string archive_path;
    std::string archive;
    // Changes the files just before the run; left empty where the path or the archive text alone
    // brings the failure about.
    std::function<void(MemoryFileSystem&)> fault;
    Cause cause;
    // A file that was opened and begun counts even if its writing or closing fails later: a failed
    // close of tweets-0002.js still gives 3. One that fails while being opened, cut or begun does
    // not count, so the same failure on tweets-0001.js gives 1.
    std::uint64_t chunk_files;
  } cases[] = {
      {"a whole split", "tweets.js", archive, {}, Cause::none, 3},
      {"no such archive", "missing.js", archive, {}, Cause::opening, 0},
      {"nothing to read", "tweets.js", "", {}, Cause::reading, 0},
      {"a read that fails", "tweets.js", archive,
       [](MemoryFileSystem& files) { files.fail_reads_from = 100000; }, Cause::reading, 1},
      {"no tweet archive", "tweets.js", "window.YTD.tweet.part0 = [\n]\n", {}, Cause::format, 0},
      {"cut short", "tweets.js", archive.substr(0, archive.size() - 10), {}, Cause::format, 3},
      {"no stem", ".js", archive, {}, Cause::name, 0},
      {"a chunk file that can not be opened", "tweets.js", archive,
       [](MemoryFileSystem& files) { files.fail_open = "tweets-0001.js"; }, Cause::chunk_opening,
       1},
      {"a chunk file that can not be cut", "tweets.js", archive,
       [](MemoryFileSystem& files) {
         // The file is there before the run, yet the count stays at 2, because a file that the run
         // could not cut is not one it left.
         files.files["tweets-0002.js"] = "left from before";
         files.fail_truncate = "tweets-0002.js";
       },
       Cause::chunk_opening, 2},
      {"a chunk file that can not begin", "tweets.js", archive,
       [](MemoryFileSystem& files) { files.fail_begin = "tweets-0001.js"; }, Cause::chunk_opening,
       1},
      {"a write that fails", "tweets.js", archive,
       [](MemoryFileSystem& files) { files.fail_write_number = 2; }, Cause::writing, 1},
      {"a close that fails", "tweets.js", archive,
       [](MemoryFileSystem& files) { files.fail_close = "tweets-0002.js"; }, Cause::writing, 3},
      {"a chunk file that is the archive", "tweets.js", archive,
       [](MemoryFileSystem& files) { files.links["tweets-0000.js"] = "tweets.js"; },
       Cause::chunk_opening, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    MemoryFileSystem files;
    files.files["tweets.js"] = c.archive;
    // The archive is stored under this name too, so the case without a stem can not fail for want
    // of a file. No case stores missing.js, which is what makes that open fail.
    files.files[".js"] = c.archive;
    // Calling an empty std::function throws std::bad_function_call, hence the test first.
    if (c.fault) c.fault(files);
    const Outcome outcome = split_archive(c.archive_path, files, kSettings);
    EXPECT_EQ(outcome.cause(), c.cause) << outcome.message();
    // The exit status tells only success from failure; which failure it was can be learned from
    // the cause alone.
    EXPECT_EQ(outcome.exit_status(), c.cause == Cause::none ? 0 : 1);
    EXPECT_EQ(outcome.chunk_files(), c.chunk_files);
  }
  // Just the program's own name and no archive, which ends as a usage error. The outcome for lack
  // of memory is made directly below, without bringing about a real shortage.
  const char* const usage[] = {"archive-split"};
  MemoryFileSystem files;
  EXPECT_EQ(run_command_line(1, usage, files).cause(), Cause::usage);
  EXPECT_EQ(Outcome::not_enough_memory().cause(), Cause::memory);
}

TEST(SplitJob, CauseNames) {
  // The names are spelled out as fixed text, with a hyphen in chunk-opening where the enumerator
  // has an underscore. A cause added later is not checked until it gets a row here.
  const struct {
    Cause cause;
    const char* name;
  } cases[] = {
      {Cause::none, "none"},       {Cause::usage, "usage"},
      {Cause::job, "job"},         {Cause::memory, "memory"},
      {Cause::opening, "opening"}, {Cause::reading, "reading"},
      {Cause::format, "format"},   {Cause::name, "name"},
      {Cause::writing, "writing"}, {Cause::chunk_opening, "chunk-opening"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cause_name(c.cause), c.name);
}

}  // namespace
}  // namespace archive_split

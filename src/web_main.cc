// The page's entry into the split: the worker lists the archives of a job, runs it, and reads how
// it ended. The module's memory and the block size it reads in are decided in web/CMakeLists.txt,
// and checked here against what a run takes.
#include <cstddef>
#include <new>
#include <string>
#include <string_view>

#include "browser_files.h"
#include "chunk_writer.h"
#include "content_kind.h"
#include "job.h"
#include "messages.h"
#include "split_run.h"

namespace {

// Each read of a Blob is served by another of the browser's processes, and a few large reads
// cost much less than many small ones: the page reads 4 MiB at a time, where the command line
// reads 1 MiB.
constexpr std::size_t kPageBlockSize = ARCHIVE_SPLIT_WEB_BLOCK_SIZE;

// The module's memory, fixed at start, holds its stack, Asyncify's stack, its static data, what
// a run takes before it opens a file, and room to spare for what grows: the job's list, the
// names and messages, and the table of known files, which doubles as it grows and so needs its
// old and its new room at once (6 MiB: 98,304 chunk files, about 98 million records).
constexpr std::size_t kModuleMemory = ARCHIVE_SPLIT_WEB_MEMORY;
constexpr std::size_t kStack = ARCHIVE_SPLIT_WEB_STACK;
constexpr std::size_t kAsyncifyStack = ARCHIVE_SPLIT_WEB_ASYNCIFY_STACK;
constexpr std::size_t kStaticData = 256 * 1024;  // about 20 KiB of it taken now
constexpr std::size_t kRoomToGrow = 6 * 1024 * 1024;
static_assert(kStack + kAsyncifyStack + kStaticData +
                      archive_split::memory_taken_first(kPageBlockSize, archive_split::kWriteUnit) +
                      kRoomToGrow <=
                  kModuleMemory,
              "the module's memory does not fit its blocks, write unit, table and stacks");

// The job being listed, then run.
archive_split::Job job(archive_split::JobKind::given_files);
// Whether listing an archive ran short of memory: the job then ends as a run short of it does.
bool job_short_of_memory = false;

// How the last job ended, for the worker to read after it.
std::string last_message;
// The last name shown for the page's own sentences.
std::string last_shown;
std::string last_cause;
double last_chunk_files = 0;

}  // namespace

extern "C" {

/// The bytes of the archive that one read brings, for the page's reads of the picked file.
std::size_t archive_split_web_block_size() {
  return kPageBlockSize;
}

/// Begins a job: of the one file picked (`export_parts` 0), or of an export's tweet archives.
void archive_split_web_job(int export_parts) {
  job = archive_split::Job(export_parts != 0 ? archive_split::JobKind::export_parts
                                             : archive_split::JobKind::given_files);
  job_short_of_memory = false;
}

/// Lists the archive at `path` (`length` bytes of UTF-8) in the job.
void archive_split_web_add(const char* path, std::size_t length) {
  if (job_short_of_memory) return;
  try {
    job.add(std::string_view(path, length));
  } catch (const std::bad_alloc&) {
    job_short_of_memory = true;
  }
}

/// Runs the job listed: the command line's exit status.
int archive_split_web_run() {
  archive_split::BrowserFileSystem files;
  const archive_split::SplitSettings settings{.block_size = kPageBlockSize};
  const archive_split::Outcome outcome = job_short_of_memory
                                             ? archive_split::Outcome::not_enough_memory()
                                             : archive_split::split_job(job, files, settings);
  job = archive_split::Job(archive_split::JobKind::given_files);
  job_short_of_memory = false;
  last_message = outcome.exit_status() == 0 ? outcome.note() : outcome.message();
  last_cause = archive_split::cause_name(outcome.cause());
  last_chunk_files = static_cast<double>(outcome.chunk_files());
  return outcome.exit_status();
}

/// The message of the last job, or after a success the sentence its closing status adds
/// (empty but for an export that lacks a part).
const char* archive_split_web_message() {
  return last_message.c_str();
}

/// `text`, a name in UTF-8, as the command line's messages show it, for the page's own sentences.
const char* archive_split_shown(const char* text) {
  last_shown = archive_split::messages::shown(text);
  return last_shown.c_str();
}

/// The name of the kind of the file whose first `length` bytes are `head`.
const char* archive_split_content_kind(const char* head, std::size_t length) {
  return archive_split::content_kind_name(archive_split::content_kind({head, length})).data();
}

/// Why the last job failed: a `cause_name`, "none" after a success.
const char* archive_split_web_cause() {
  return last_cause.c_str();
}

/// How many chunk files the last job left, the one it was writing when it failed included.
double archive_split_web_chunk_files() {
  return last_chunk_files;
}
}

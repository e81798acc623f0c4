#include "split_run.h"

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "archive_layout.h"
#include "byte_buffer.h"
#include "chunk_files.h"
#include "file_rules.h"
#include "known_files.h"
#include "line_scan.h"
#include "messages.h"
#include "records.h"
#include "text_files.h"

namespace archive_split {
namespace {

// The header line is read, and a significant line judged, in the bytes that blocks carry.
static_assert(kLongestHeaderLine <= kMostCarriedBytes);
static_assert(kLongestSignificantLine <= kMostCarriedBytes);

// Everything a job needs before it opens a file, taken at once, one for all its archives: the
// archive's blocks, the write unit of the chunk files, and the first room of the table of known
// files, all within the settings' most memory. What grows later (that table, before each chunk file
// is opened; names, messages) throws `bad_alloc` where it cannot.
class RunMemory {
 public:
  explicit RunMemory(const SplitSettings& settings)
      : known_files(settings.most_memory - std::min(settings.most_memory, buffer_size(settings))),
        block_bytes_(ArchiveBlocks::memory_for(settings.block_size)),
        unit_bytes_(std::max<std::size_t>(settings.write_unit, 2)),
        fits_(block_bytes_ + unit_bytes_ <= settings.most_memory),
        bytes_(block_bytes_ + unit_bytes_) {}

  bool take() { return fits_ && bytes_.get() != nullptr && known_files.take_memory(); }
  std::span<char> blocks() const { return {bytes_.get(), block_bytes_}; }
  std::span<char> write_unit() const { return {bytes_.get() + block_bytes_, unit_bytes_}; }

  KnownFiles known_files;

 private:
  static std::size_t buffer_size(const SplitSettings& settings) {
    return memory_taken_first(settings.block_size, settings.write_unit) - KnownFiles::kFirstRoom;
  }

  const std::size_t block_bytes_;
  const std::size_t unit_bytes_;
  const bool fits_;  // the buffer within the run's most memory
  const ByteBuffer bytes_;
};

// Adds the chunk files that `chunks` began to `count` on the way out, however the archive's
// split ends: a failure, or memory that runs short, leaves them where they are.
class ChunkFilesCounted {
 public:
  ChunkFilesCounted(const ChunkFiles& chunks, std::uint64_t& count)
      : chunks_(chunks), count_(count) {}
  ~ChunkFilesCounted() { count_ += chunks_.begun(); }
  ChunkFilesCounted(const ChunkFilesCounted&) = delete;
  ChunkFilesCounted& operator=(const ChunkFilesCounted&) = delete;

 private:
  const ChunkFiles& chunks_;
  std::uint64_t& count_;
};

// A failure of a chunk file's: the message says which.
std::optional<Outcome> failed_writing(FailureMessage failed) {
  if (!failed) return std::nullopt;
  return Outcome::failure(Cause::writing, std::move(*failed));
}

// Opens the next chunk file of `chunks` and begins it with the header line: a file that can not
// be opened, or may not be written, is told apart from one whose writing fails.
std::optional<Outcome> open_next_chunk(ChunkFiles& chunks) {
  if (FailureMessage failed = chunks.open_next()) {
    return Outcome::failure(Cause::chunk_opening, std::move(*failed));
  }
  return failed_writing(chunks.write_header());
}

// Copies the archive's lines after its header line into the chunk files, the first of them
// open: unchanged, but for the record separator line that fills a chunk, which becomes the
// closing text and is followed by the next chunk file. Whether the archive ended properly goes
// to `ended_properly`, which tells it for the header line alone on the way in.
std::optional<Outcome> copy_records(std::string_view archive_name, ArchiveBlocks& blocks,
                                    ChunkFiles& chunks, bool& ended_properly) {
  std::uint64_t record_count = 0;
  for (;;) {
    const std::optional<ArchiveLines> lines = blocks.next_lines();
    if (!lines) {
      chunks.abandon(blocks.undelivered());
      return Outcome::failure(Cause::reading, messages::cannot_read(archive_name));
    }
    const std::string_view text = lines->text;
    std::size_t begin = 0;
    while (const std::optional<ChunkEnd> end =
               next_chunk_end(text, begin, lines->starts_line, record_count)) {
      if (FailureMessage failed = chunks.write(text.substr(begin, end->separator.begin - begin)))
        return failed_writing(std::move(failed));
      if (FailureMessage failed = chunks.write(end->closing_text))
        return failed_writing(std::move(failed));
      if (FailureMessage failed = chunks.close()) return failed_writing(std::move(failed));
      if (std::optional<Outcome> failed = open_next_chunk(chunks)) return failed;
      begin = end->separator.begin + end->separator.length;
    }
    if (FailureMessage failed = chunks.write(text.substr(begin)))
      return failed_writing(std::move(failed));
    const LastTextLine last = last_text_line(text, lines->starts_line);
    if (last != LastTextLine::none) ended_properly = last == LastTextLine::closing_bracket;
    if (lines->ends_archive) return std::nullopt;
  }
}

// The chunk files of an archive split before in the job: their stem, and the job's number of
// the first of them.
struct ArchiveChunks {
  std::string_view stem;
  std::uint64_t first_number;
};

// The name of the job's chunk file `number`, of one of the archives `before`.
std::string earlier_chunk_name(std::span<const ArchiveChunks> before, std::uint64_t number) {
  const auto archive = std::find_if(before.rbegin(), before.rend(), [&](const ArchiveChunks& a) {
    return a.first_number <= number;
  });
  if (archive == before.rend()) return chunk_file_name({}, number);
  return chunk_file_name(archive->stem, number - archive->first_number);
}

// One archive of the job, at `path`, in the order of its work, after the archives `before`; the
// chunk files it begins are added to `chunk_files`, the job's count, and it is added to
// `before`. None when it was split whole.
std::optional<Outcome> split_one(JobKind kind, const std::string& path, RunMemory& memory,
                                 FileSystem& files, const SplitSettings& settings,
                                 std::vector<ArchiveChunks>& before, std::uint64_t& chunk_files) {
  const std::string_view name = archive_name(kind, path);
  const OpenedFile<ReadableFile> archive = files.open_archive(path);
  if (archive.file == nullptr || is_refused_archive(archive.facts)) {
    return Outcome::failure(Cause::opening, messages::cannot_open(name));
  }
  memory.known_files.add_archive(archive.facts.identity);

  ArchiveText text(*archive.file, settings.text_mode);
  ArchiveBlocks blocks(text.file(), memory.blocks(), settings.block_size);
  const std::optional<FirstLine> header = blocks.first_line();
  if (!header) return Outcome::failure(Cause::reading, messages::cannot_read(name));
  if (header->is_cut || !is_header_line(header->text)) {
    return Outcome::failure(Cause::format, messages::unknown_format(header->text));
  }
  const std::optional<std::string_view> stem = chunk_stem(kind, name);
  if (!stem) return Outcome::failure(Cause::name, messages::no_stem(name));

  const std::span<const ArchiveChunks> earlier(before);
  ChunkFiles chunks(
      files, memory.known_files, *stem, header->text, memory.write_unit(), settings.text_mode,
      new_chunk_file_rights(archive.facts.rights), chunk_files,
      [earlier](std::uint64_t number) { return earlier_chunk_name(earlier, number); });
  const std::uint64_t first_number = chunk_files;
  const ChunkFilesCounted counted(chunks, chunk_files);
  // An archive without records may end right after its header line.
  bool ended_properly = header_opens_empty_array(header->text);
  if (std::optional<Outcome> failed = open_next_chunk(chunks)) return failed;
  if (std::optional<Outcome> failed = copy_records(name, blocks, chunks, ended_properly)) {
    return failed;
  }
  if (FailureMessage failed = chunks.close()) return failed_writing(std::move(failed));
  if (!ended_properly) return Outcome::failure(Cause::format, messages::unexpected_end(name));
  before.push_back({*stem, first_number});
  return std::nullopt;
}

// The job, judged, then its archives in the order of the judgement.
Outcome split(const Job& job, FileSystem& files, const SplitSettings& settings,
              std::uint64_t& chunk_files) {
  const JobPlan plan = plan_job(job.kind(), job.paths());
  if (!plan.refusal.empty()) return Outcome::failure(Cause::job, plan.refusal);

  RunMemory memory(settings);
  if (!memory.take()) return Outcome::not_enough_memory();
  std::vector<ArchiveChunks> before;
  for (const std::size_t at : plan.order) {
    if (std::optional<Outcome> failed =
            split_one(job.kind(), job.paths()[at], memory, files, settings, before, chunk_files)) {
      return std::move(*failed);
    }
  }
  return Outcome::success(plan.note);
}

// What `work` comes to, or the fixed message when memory it needed could not be had; the files it
// had open are closed on the way.
template <typename Work>
Outcome with_memory_told(Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return Outcome::not_enough_memory();
  }
}

}  // namespace

std::string_view cause_name(Cause cause) {
  switch (cause) {
    case Cause::none:
      return "none";
    case Cause::usage:
      return "usage";
    case Cause::job:
      return "job";
    case Cause::memory:
      return "memory";
    case Cause::opening:
      return "opening";
    case Cause::reading:
      return "reading";
    case Cause::format:
      return "format";
    case Cause::name:
      return "name";
    case Cause::chunk_opening:
      return "chunk-opening";
    case Cause::writing:
      return "writing";
  }
  return "none";
}

Outcome Outcome::not_enough_memory() {
  Outcome outcome(1, Cause::memory, {});
  outcome.fixed_text_ = messages::kNotEnoughMemory;
  return outcome;
}

Outcome run_command_line(int argc, const char* const argv[], FileSystem& files) {
  if (argc != 2) {
    const char* const program_name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    return with_memory_told(
        [&] { return Outcome::failure(Cause::usage, messages::usage(program_name)); });
  }
  return split_archive(argv[1], files);
}

Outcome split_job(const Job& job, FileSystem& files, const SplitSettings& settings) {
  std::uint64_t chunk_files = 0;
  Outcome outcome = with_memory_told([&] { return split(job, files, settings, chunk_files); });
  outcome.set_chunk_files(chunk_files);
  return outcome;
}

Outcome split_archive(const std::string& archive_path, FileSystem& files,
                      const SplitSettings& settings) {
  return with_memory_told([&] {
    Job job(JobKind::given_files);
    job.add(archive_path);
    return split_job(job, files, settings);
  });
}

Outcome split_archive(const std::string& archive_path, FileSystem& files, std::size_t block_size) {
  return split_archive(archive_path, files, SplitSettings{.block_size = block_size});
}

}  // namespace archive_split

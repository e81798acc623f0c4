#include "split_run.h"

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <string_view>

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

// Everything a run needs before it opens a file, taken at once: the archive's blocks, the write
// unit of the chunk files, and the first room of the table of known files, all within the
// settings' most memory. What grows later (that table, before each chunk file is opened; names,
// messages) throws `bad_alloc` where it cannot.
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
    return ArchiveBlocks::memory_for(settings.block_size) +
           std::max<std::size_t>(settings.write_unit, 2);
  }

  const std::size_t block_bytes_;
  const std::size_t unit_bytes_;
  const bool fits_;  // the buffer within the run's most memory
  const ByteBuffer bytes_;
};

// Copies the archive's lines after its header line into the chunk files, the first of them
// open: unchanged, but for the record separator line that fills a chunk, which becomes the
// closing text and is followed by the next chunk file. Whether the archive ended properly goes
// to `ended_properly`, which tells it for the header line alone on the way in.
FailureMessage copy_records(const std::string& archive_path, ArchiveBlocks& blocks,
                            ChunkFiles& chunks, bool& ended_properly) {
  std::uint64_t record_count = 0;
  for (;;) {
    const std::optional<ArchiveLines> lines = blocks.next_lines();
    if (!lines) {
      chunks.abandon(blocks.undelivered());
      return messages::cannot_read(archive_path);
    }
    const std::string_view text = lines->text;
    std::size_t begin = 0;
    while (const std::optional<ChunkEnd> end =
               next_chunk_end(text, begin, lines->starts_line, record_count)) {
      if (FailureMessage failed = chunks.write(text.substr(begin, end->separator.begin - begin)))
        return failed;
      if (FailureMessage failed = chunks.write(end->closing_text)) return failed;
      if (FailureMessage failed = chunks.close()) return failed;
      if (FailureMessage failed = chunks.open_next()) return failed;
      begin = end->separator.begin + end->separator.length;
    }
    if (FailureMessage failed = chunks.write(text.substr(begin))) return failed;
    const LastTextLine last = last_text_line(text, lines->starts_line);
    if (last != LastTextLine::none) ended_properly = last == LastTextLine::closing_bracket;
    if (lines->ends_archive) return std::nullopt;
  }
}

// The run, in the order of its work.
Outcome split(const std::string& archive_path, FileSystem& files, const SplitSettings& settings) {
  RunMemory memory(settings);
  if (!memory.take()) return Outcome::not_enough_memory();

  const OpenedFile<ReadableFile> archive = files.open_archive(archive_path);
  if (archive.file == nullptr || is_refused_archive(archive.facts)) {
    return Outcome::failure(messages::cannot_open(archive_path));
  }
  memory.known_files.set_archive(archive.facts.identity);

  ArchiveText text(*archive.file, settings.text_mode);
  ArchiveBlocks blocks(text.file(), memory.blocks(), settings.block_size);
  const std::optional<FirstLine> header = blocks.first_line();
  if (!header) return Outcome::failure(messages::cannot_read(archive_path));
  if (header->is_cut || !is_header_line(header->text)) {
    return Outcome::failure(messages::unknown_format(header->text));
  }
  const std::optional<std::string_view> stem = derive_stem(archive_path);
  if (!stem) return Outcome::failure(messages::no_stem(archive_path));

  ChunkFiles chunks(files, memory.known_files, *stem, header->text, memory.write_unit(),
                    settings.text_mode, new_chunk_file_rights(archive.facts.rights));
  // An archive without records may end right after its header line.
  bool ended_properly = header_opens_empty_array(header->text);
  if (FailureMessage failed = chunks.open_next()) return Outcome::failure(std::move(*failed));
  if (FailureMessage failed = copy_records(archive_path, blocks, chunks, ended_properly)) {
    return Outcome::failure(std::move(*failed));
  }
  if (FailureMessage failed = chunks.close()) return Outcome::failure(std::move(*failed));
  if (!ended_properly) return Outcome::failure(messages::unexpected_end(archive_path));
  return Outcome::success();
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

Outcome Outcome::not_enough_memory() {
  Outcome outcome(1, {});
  outcome.fixed_text_ = messages::kNotEnoughMemory;
  return outcome;
}

Outcome run_command_line(int argc, const char* const argv[], FileSystem& files) {
  if (argc != 2) {
    const char* const program_name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    return with_memory_told([&] { return Outcome::failure(messages::usage(program_name)); });
  }
  return split_archive(argv[1], files);
}

Outcome split_archive(const std::string& archive_path, FileSystem& files,
                      const SplitSettings& settings) {
  return with_memory_told([&] { return split(archive_path, files, settings); });
}

Outcome split_archive(const std::string& archive_path, FileSystem& files, std::size_t block_size) {
  return split_archive(archive_path, files, SplitSettings{.block_size = block_size});
}

}  // namespace archive_split

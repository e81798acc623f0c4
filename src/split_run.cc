#include "split_run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "archive_layout.h"
#include "chunk_writer.h"
#include "line_scan.h"
#include "messages.h"

namespace archive_split {
namespace {

// The header line is read, and a significant line judged, in the bytes that blocks carry.
static_assert(kLongestHeaderLine <= kMostCarriedBytes);
static_assert(kLongestSignificantLine <= kMostCarriedBytes);

const Outcome kOutOfMemory{1, {}, true};

// The failure that ends a step of the run: its message. None when the step succeeded.
using Failure = std::optional<std::string>;

// One run over one archive. The archive comes in blocks; the spans between record separator
// lines are written to the chunk files whole. A block's unfinished last line is carried into
// the next block while it is short enough to become a significant line, so that where a block
// ends never changes what a line is taken for.
class SplitRun {
 public:
  // The buffers are taken here, before any file is opened.
  SplitRun(const std::string& archive_path, FileSystem& files, std::size_t block_size)
      : archive_path_(archive_path), files_(files), blocks_(block_size) {}

  Outcome run() {
    if (!blocks_.has_buffer() || !chunk_.has_buffer()) return kOutOfMemory;
    header_.reserve(kLongestHeaderLine);
    chunk_name_.reserve(archive_path_.size() + 32);
    archive_ = files_.open_archive(archive_path_);
    if (archive_ == nullptr) return failure(messages::cannot_open(archive_path_));
    if (Failure failed = read_header()) return failure(std::move(*failed));

    stem_ = derive_stem(archive_path_);
    if (!stem_) return failure(messages::no_stem(archive_path_));

    // An archive without records may end right after its header line.
    ended_properly_ = header_opens_empty_array(header_);
    if (Failure failed = open_next_chunk()) return failure(std::move(*failed));
    if (Failure failed = copy_archive()) return failure(std::move(*failed));
    if (Failure failed = finish_chunk()) return failure(std::move(*failed));
    if (!ended_properly_) return failure(messages::unexpected_end(archive_path_));
    return Outcome{0, {}};
  }

 private:
  static Outcome failure(std::string message) { return Outcome{1, std::move(message)}; }

  // Reads the archive's first line into `header_`: at most a header line's length, whose
  // header test it must then pass.
  Failure read_header() {
    std::size_t searched = 0;
    for (;;) {
      if (!next_block(block_.size())) return messages::cannot_read(archive_path_);
      const std::size_t limit = std::min(block_.size(), kLongestHeaderLine);
      const std::size_t line_feed = block_.substr(0, limit).find('\n', searched);
      if (line_feed != std::string_view::npos) {
        header_ = block_.substr(0, line_feed + 1);
        break;
      }
      searched = limit;
      if (block_.size() > kLongestHeaderLine) {
        header_ = block_.substr(0, kLongestHeaderLine);
        return messages::unknown_format(header_);  // a longer first line is no header line
      }
      if (at_end_) {
        if (block_.empty()) return messages::cannot_read(archive_path_);
        header_ = block_;
        break;
      }
    }
    if (!is_header_line(header_)) return messages::unknown_format(header_);
    return std::nullopt;
  }

  // Copies everything after the header line into the chunk files, block by block.
  Failure copy_archive() {
    std::size_t begin = header_.size();
    bool starts_line = true;
    for (;;) {
      const std::size_t end =
          at_end_ ? block_.size() : block_.size() - undecided_tail_length(block_, starts_line);
      if (Failure failed = copy_lines(begin, end, starts_line)) return failed;
      const LastTextLine last = last_text_line(block_.substr(begin, end - begin), starts_line);
      if (last != LastTextLine::none) ended_properly_ = last == LastTextLine::closing_bracket;
      if (at_end_) return std::nullopt;

      // The carried bytes start a line when the byte before them ends one; a block carried
      // whole goes on where it began.
      if (end > 0) starts_line = block_[end - 1] == '\n';
      const std::string_view carried = block_.substr(end);
      std::array<char, kLongestSignificantLine> held;
      std::copy(carried.begin(), carried.end(), held.begin());
      if (!next_block(carried.size())) {
        abandon_chunk({held.data(), carried.size()});
        return messages::cannot_read(archive_path_);
      }
      begin = 0;
    }
  }

  // Writes the bytes from `begin` to `end` of the block to the chunk files: unchanged, but for
  // the record separator line that fills a chunk, which becomes the closing text and is
  // followed by the next chunk file.
  Failure copy_lines(std::size_t begin, std::size_t end, bool starts_line) {
    const std::string_view lines = block_.substr(0, end);
    std::size_t span_begin = begin;
    for (std::optional<SeparatorLine> separator = next_separator_line(lines, begin, starts_line);
         separator; separator = next_separator_line(lines, separator->begin + separator->length,
                                                    starts_line)) {
      if (!completes_chunk(++record_count_)) continue;
      if (Failure failed = write(lines.substr(span_begin, separator->begin - span_begin))) {
        return failed;
      }
      if (Failure failed = write(closing_text(separator->length))) return failed;
      if (Failure failed = finish_chunk()) return failed;
      if (Failure failed = open_next_chunk()) return failed;
      span_begin = separator->begin + separator->length;
    }
    return write(lines.substr(span_begin));
  }

  // Moves on to the archive's next block, which begins with the last `carried` bytes of this
  // one; false when the read failed.
  bool next_block(std::size_t carried) {
    const std::optional<std::string_view> block = blocks_.next_block(*archive_, carried);
    if (!block) return false;
    at_end_ = block->size() <= carried;
    block_ = *block;
    return true;
  }

  Failure open_next_chunk() {
    chunk_name_ = chunk_file_name(*stem_, chunk_index_);
    const EarlierChunkFiles earlier{
        chunk_index_, [this](std::uint64_t index) { return chunk_file_name(*stem_, index); }};
    ChunkFileOpening opening = files_.open_chunk_file(chunk_name_, earlier);
    switch (opening.result) {
      case ChunkFileOpening::Result::failed:
        return messages::cannot_open(chunk_name_);
      case ChunkFileOpening::Result::is_the_archive:
        return messages::chunk_is_the_archive(chunk_name_);
      case ChunkFileOpening::Result::is_an_earlier_one:
        return messages::chunk_is_an_earlier_one(chunk_name_, opening.earlier);
      case ChunkFileOpening::Result::opened:
        break;
    }
    chunk_.begin(std::move(opening.file));
    ++chunk_index_;
    return write(header_);
  }

  Failure write(std::string_view bytes) {
    if (bytes.empty() || chunk_.write(bytes)) return std::nullopt;
    return messages::cannot_write(chunk_name_);
  }

  Failure finish_chunk() {
    if (chunk_.finish()) return std::nullopt;
    return messages::cannot_write(chunk_name_);
  }

  // After a failure that is not the chunk file's own, the chunk file still gets every byte read
  // before it, `held_back` last, and is closed; the first failure is the one reported.
  void abandon_chunk(std::string_view held_back) {
    static_cast<void>(write(held_back));
    static_cast<void>(finish_chunk());
  }

  const std::string& archive_path_;  // the caller's, for the whole run
  FileSystem& files_;
  BlockReader blocks_;
  ChunkWriter chunk_;

  std::unique_ptr<ReadableFile> archive_;
  std::string_view block_;  // the archive's block at hand
  bool at_end_ = false;     // the block at hand ends the archive
  std::string header_;
  std::optional<std::string_view> stem_;
  bool ended_properly_ = false;  // the archive would be whole if it ended here

  std::string chunk_name_;
  std::uint64_t chunk_index_ = 0;   // number of the next chunk file
  std::uint64_t record_count_ = 0;  // record separator lines read so far
};

}  // namespace

Outcome run_command_line(int argc, const char* const argv[], FileSystem& files) {
  if (argc != 2) {
    const char* const program_name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    return Outcome{1, messages::usage(program_name)};
  }
  return split_archive(argv[1], files);
}

Outcome split_archive(const std::string& archive_path, FileSystem& files, std::size_t block_size) {
  return SplitRun(archive_path, files, block_size).run();
}

}  // namespace archive_split

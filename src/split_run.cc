#include "split_run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "archive_layout.h"
#include "find_byte.h"
#include "messages.h"

namespace archive_split {
namespace {

// The header line is read, and a marked line judged, in the bytes that blocks bring back.
static_assert(kLongestHeaderLine <= kMostKeptBytes);
static_assert(kLongestMarkedLine <= kMostKeptBytes);

// One run over one archive. The archive comes in blocks; the spans between record separator
// lines are written to the chunk files whole. A block's unfinished last line is kept back for
// the next block while it is short enough to become a marked line, so that where a block ends
// never changes what a line is taken for.
class Split {
 public:
  Split(std::string archive_path, FileSystem& files)
      : archive_path_(std::move(archive_path)), files_(files) {}

  Outcome split() {
    archive_ = files_.open_for_reading(archive_path_);
    if (archive_ == nullptr) return failure(messages::cannot_open(archive_path_));

    switch (read_header()) {
      case HeaderRead::failed:
        return failure(error_);
      case HeaderRead::too_long:
        return failure(messages::unknown_format(header_));
      case HeaderRead::line:
        if (!is_header_line(header_)) return failure(messages::unknown_format(header_));
        break;
    }

    stem_ = derive_stem(archive_path_);
    if (!stem_) return failure(messages::no_stem(archive_path_));

    // An archive without records may end right after its header line.
    ended_properly_ = header_opens_empty_array(header_);
    if (!open_next_chunk() || !copy_archive() || !close_chunk()) return failure(error_);
    if (!ended_properly_) return failure(messages::unexpected_end(archive_path_));
    return Outcome{0, {}};
  }

 private:
  enum class HeaderRead {
    failed,    // nothing could be read: the archive is empty, or the read failed
    too_long,  // the first line is longer than a header line may be; `header_` holds its start
    line,      // `header_` holds the first line
  };

  static Outcome failure(std::string message) { return Outcome{1, std::move(message)}; }

  // Reads the archive's first line into `header_`.
  HeaderRead read_header() {
    std::size_t searched = 0;
    for (;;) {
      if (!next_block(block_.size())) return HeaderRead::failed;
      const std::size_t limit = std::min(block_.size(), kLongestHeaderLine);
      const std::size_t line_feed = block_.substr(0, limit).find('\n', searched);
      if (line_feed != std::string_view::npos) {
        header_ = block_.substr(0, line_feed + 1);
        return HeaderRead::line;
      }
      searched = limit;
      if (block_.size() > kLongestHeaderLine) {
        header_ = block_.substr(0, kLongestHeaderLine);
        return HeaderRead::too_long;
      }
      if (at_end_) {
        if (block_.empty()) {
          error_ = messages::cannot_read(archive_path_);
          return HeaderRead::failed;
        }
        header_ = block_;
        return HeaderRead::line;
      }
    }
  }

  // Copies everything after the header line into the chunk files, block by block.
  bool copy_archive() {
    std::size_t begin = header_.size();
    bool starts_line = true;
    for (;;) {
      const std::size_t end =
          at_end_ ? block_.size() : block_.size() - unfinished_line_length(block_, starts_line);
      if (!copy_lines(begin, end, starts_line)) return false;
      const LastLine last = last_filled_line(block_.substr(begin, end - begin), starts_line);
      if (last != LastLine::none) ended_properly_ = last == LastLine::closes_array;
      if (at_end_) return true;

      // The bytes kept back start a line of their own; otherwise the block's last byte tells.
      if (end > 0) starts_line = block_[end - 1] == '\n';
      const std::string_view kept = block_.substr(end);
      std::array<char, kLongestMarkedLine> held;
      std::copy(kept.begin(), kept.end(), held.begin());
      if (!next_block(kept.size())) {
        abandon_chunk({held.data(), kept.size()});
        return false;
      }
      begin = 0;
    }
  }

  // Writes the bytes from `begin` to `end` of the block to the chunk files: unchanged, but for
  // the record separator line that fills a chunk, which becomes the closing text and is
  // followed by the next chunk file.
  bool copy_lines(std::size_t begin, std::size_t end, bool starts_line) {
    const std::string_view block = block_.substr(0, end);
    std::size_t span_begin = begin;
    // A separator's brace stands two bytes into its line.
    std::size_t search = begin + 2;
    while (search < block.size()) {
      const char* const brace = find_byte(block.data() + search, block.data() + block.size(), '}');
      if (brace == nullptr) break;
      const auto brace_at = static_cast<std::size_t>(brace - block.data());
      const std::size_t length = separator_line_at_brace(block, brace_at, starts_line);
      search = brace_at + 1;
      if (length == 0) continue;
      const std::size_t line_begin = brace_at - 2;
      search = line_begin + length + 2;
      if (!completes_chunk(++record_count_)) continue;

      if (!write(block.substr(span_begin, line_begin - span_begin)) ||
          !write(closing_text(length)) || !close_chunk() || !open_next_chunk()) {
        return false;
      }
      span_begin = line_begin + length;
    }
    return write(block.substr(span_begin));
  }

  // Moves on to the archive's next block, which begins with the last `kept` bytes of this one.
  bool next_block(std::size_t kept) {
    const std::optional<std::string_view> block = archive_->next_block(kept);
    if (!block) {
      error_ = messages::cannot_read(archive_path_);
      return false;
    }
    at_end_ = block->size() <= kept;
    block_ = *block;
    return true;
  }

  bool open_next_chunk() {
    chunk_name_ = chunk_file_name(*stem_, chunk_index_);
    // Opening a chunk file empties it: under that name the archive itself would be lost.
    if (archive_->is_same_file(chunk_name_)) {
      error_ = messages::chunk_is_the_archive(chunk_name_);
      return false;
    }
    chunk_ = files_.open_for_writing(chunk_name_);
    if (chunk_ == nullptr) {
      error_ = messages::cannot_open(chunk_name_);
      return false;
    }
    ++chunk_index_;
    return write(header_);
  }

  bool write(std::string_view bytes) {
    if (bytes.empty() || chunk_->write(bytes)) return true;
    error_ = messages::cannot_write(chunk_name_);
    return false;
  }

  bool close_chunk() {
    const bool closed = chunk_->close();
    chunk_.reset();
    if (!closed) error_ = messages::cannot_write(chunk_name_);
    return closed;
  }

  // After a failure that is not the chunk file's own, the chunk file still gets every byte read
  // before it, `held_back` last, and is closed; the first failure is the one reported.
  void abandon_chunk(std::string_view held_back) {
    const std::string first_error = std::move(error_);
    static_cast<void>(write(held_back) && close_chunk());
    error_ = first_error;
  }

  const std::string archive_path_;
  FileSystem& files_;

  std::unique_ptr<InputFile> archive_;
  std::string_view block_;  // the archive's block at hand
  bool at_end_ = false;     // the block at hand ends the archive
  std::string header_;
  std::optional<std::string_view> stem_;
  bool ended_properly_ = false;  // the archive would be whole if it ended here

  std::unique_ptr<OutputFile> chunk_;
  std::string chunk_name_;
  std::uint64_t chunk_index_ = 0;   // number of the next chunk file
  std::uint64_t record_count_ = 0;  // record separator lines read so far
  std::string error_;
};

}  // namespace

Outcome run_command_line(int argc, const char* const argv[], FileSystem& files) {
  if (argc != 2) {
    const char* const program_name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    return Outcome{1, messages::usage(program_name)};
  }
  return split_archive(argv[1], files);
}

Outcome split_archive(const std::string& archive_path, FileSystem& files) {
  return Split(archive_path, files).split();
}

}  // namespace archive_split

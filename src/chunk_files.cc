#include "chunk_files.h"

#include <memory>
#include <utility>

#include "messages.h"

namespace archive_split {

ChunkFiles::ChunkFiles(FileSystem& files, KnownFiles& known, std::string_view stem,
                       std::string_view header, std::span<char> unit, LineEnds line_ends,
                       std::uint64_t first_number, EarlierChunkName earlier)
    : files_(files),
      known_(known),
      writer_(unit, line_ends),
      stem_(stem),
      header_(header_bytes_.data(), header.copy(header_bytes_.data(), header_bytes_.size())),
      first_number_(first_number),
      earlier_(std::move(earlier)) {}

FailureMessage ChunkFiles::open_next() {
  name_ = chunk_file_name(stem_, next_index_);
  OpenedFile<WritableFile> opened = files_.open_chunk_file(name_);
  if (opened.file == nullptr) return messages::cannot_open(name_);
  // Judged on the file the open reached, before a byte of it is lost.
  const ChunkFileJudgement judgement = known_.judge(opened.identity);
  switch (judgement.verdict) {
    case ChunkFileJudgement::Verdict::is_the_archive:
      return messages::chunk_is_the_archive(name_);
    case ChunkFileJudgement::Verdict::is_an_earlier_chunk_file: {
      // The table holds the job's numbers: an archive split before named the lower ones.
      const std::uint64_t number = judgement.earlier_chunk_index;
      return messages::chunk_is_an_earlier_one(
          name_, number < first_number_ ? earlier_(number)
                                        : chunk_file_name(stem_, number - first_number_));
    }
    case ChunkFileJudgement::Verdict::write:
      break;
  }
  // Remembered before it is emptied: where the memory for that runs short, nothing is lost.
  known_.add_chunk_file(opened.identity, first_number_ + next_index_);
  if (!opened.file->empty()) return messages::cannot_open(name_);
  ++next_index_;
  writer_.begin(std::move(opened.file));
  return write(header_);
}

FailureMessage ChunkFiles::write(std::string_view bytes) {
  if (bytes.empty() || writer_.write(bytes)) return std::nullopt;
  return messages::cannot_write(name_);
}

FailureMessage ChunkFiles::close() {
  if (writer_.finish()) return std::nullopt;
  return messages::cannot_write(name_);
}

void ChunkFiles::abandon(std::string_view rest) {
  static_cast<void>(write(rest));
  static_cast<void>(close());
}

}  // namespace archive_split

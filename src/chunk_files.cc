#include "chunk_files.h"

#include <memory>

#include "messages.h"

namespace archive_split {

ChunkFiles::ChunkFiles(FileSystem& files, KnownFiles& known, std::string_view stem,
                       std::string_view header, std::span<char> unit, LineEnds line_ends)
    : files_(files),
      known_(known),
      writer_(unit, line_ends),
      stem_(stem),
      header_(header_bytes_.data(), header.copy(header_bytes_.data(), header_bytes_.size())) {}

FailureMessage ChunkFiles::open_next() {
  name_ = chunk_file_name(stem_, next_index_);
  OpenedFile<WritableFile> opened = files_.open_chunk_file(name_);
  if (opened.file == nullptr) return messages::cannot_open(name_);
  // Judged on the file the open reached, before a byte of it is lost.
  const ChunkFileJudgement judgement = known_.judge(opened.identity);
  switch (judgement.verdict) {
    case ChunkFileJudgement::Verdict::is_the_archive:
      return messages::chunk_is_the_archive(name_);
    case ChunkFileJudgement::Verdict::is_an_earlier_chunk_file:
      return messages::chunk_is_an_earlier_one(
          name_, chunk_file_name(stem_, judgement.earlier_chunk_index));
    case ChunkFileJudgement::Verdict::write:
      break;
  }
  // Remembered before it is emptied: where the memory for that runs short, nothing is lost.
  known_.add_chunk_file(opened.identity, next_index_);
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

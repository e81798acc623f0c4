/*
 * Writes an archive's chunk files one after the other through a single writer. open_next names and
 * opens a file, checks it against the known files and hands it to the writer; write and close then
 * work on that file. Failures come back as messages with the name of the file opened last, and an
 * empty result means success; only a lack of room in the table is thrown.
 */
#include "chunk_files.h"

#include <memory>
#include <new>
#include <utility>

#include "file_rules.h"
#include "messages.h"

namespace archive_split {

// header_ views the copy in header_bytes_, not the caller's bytes, and the copy takes no more than
// that buffer holds.
ChunkFiles::ChunkFiles(FileSystem& files, KnownFiles& known, std::string_view stem,
                       std::string_view header, std::span<char> unit, TextMode mode,
                       std::optional<FileRights> rights, std::uint64_t first_number,
                       EarlierChunkName earlier)
    : files_(files),
      known_(known),
      writer_(unit, mode),
      stem_(stem),
      rights_(rights),
      header_(header_bytes_.data(), header.copy(header_bytes_.data(), header_bytes_.size())),
      first_number_(first_number),
      earlier_(std::move(earlier)) {}

FailureMessage ChunkFiles::open_next() {
  name_ = chunk_file_name(stem_, next_index_);
  // Short of memory to remember the file, no file is left behind.
  if (!known_.make_room()) throw std::bad_alloc();
  OpenedFile<WritableFile> opened = files_.open_chunk_file(name_, rights_);
  if (opened.file == nullptr || is_refused_chunk_file(opened.facts)) {
    return messages::cannot_open(name_);
  }
  // Judged on the file the open reached, before a byte of it is lost.
  const ChunkFileJudgement judgement = known_.judge(opened.facts.identity);
  switch (judgement.verdict) {
    case ChunkFileJudgement::Verdict::is_the_archive:
      return messages::chunk_is_the_archive(name_);
    case ChunkFileJudgement::Verdict::is_an_earlier_chunk_file: {
      // The table holds the job's numbers: an archive split before named the lower ones.
      const std::uint64_t number = judgement.earlier_chunk_index;
      // With first_number_ 5, number 3 is looked up through earlier_, while number 6 is this
      // archive's own chunk file 1.
      return messages::chunk_is_an_earlier_one(
          name_, number < first_number_ ? earlier_(number)
                                        : chunk_file_name(stem_, number - first_number_));
    }
    case ChunkFileJudgement::Verdict::write:
      break;
  }
  // Must come before next_index_ moves on, or the table would hold the number of the following
  // file.
  known_.add_chunk_file(opened.facts.identity, first_number_ + next_index_);
  if (must_truncate(opened.facts) && !opened.file->truncate()) return messages::cannot_open(name_);
  if (!opened.file->begin()) return messages::cannot_open(name_);
  // Reached only when the file is ready to be written, so a failed open does not use up an index.
  ++next_index_;
  writer_.begin(std::move(opened.file));
  return std::nullopt;
}

FailureMessage ChunkFiles::write(std::string_view bytes) {
  if (bytes.empty() || writer_.write(bytes)) return std::nullopt;
  return messages::cannot_write(name_);
}

FailureMessage ChunkFiles::close() {
  if (writer_.finish()) return std::nullopt;
  return messages::cannot_write(name_);
}

// Both results are dropped: close runs even when the write failed, and the caller hears of
// neither.
void ChunkFiles::abandon(std::string_view rest) {
  static_cast<void>(write(rest));
  static_cast<void>(close());
}

}  // namespace archive_split

/*
 * Gathers bytes into unit-sized writes through one borrowed buffer. Each begin is paired with a
 * finish: between them write sends out full units and keeps the remainder, which finish flushes.
 * After one failure, write returns false until the next begin.
 */
#include "chunk_writer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "text_streams.h"

namespace archive_split {

ChunkWriter::ChunkWriter(std::span<char> unit, TextMode mode) : unit_(unit), mode_(mode) {}

void ChunkWriter::begin(std::unique_ptr<WritableFile> file) {
  // Two chunk files open at once would share the one write buffer.
  if (file_ != nullptr) std::abort();
  file_ = std::move(file);
  pending_size_ = 0;
  failed_ = false;
}

bool ChunkWriter::write(std::string_view bytes) {
  if (failed_) return false;
  const bool written = mode_ == TextMode::windows ? write_crlf(bytes) : write_as_read(bytes);
  failed_ = !written;
  return written;
}

bool ChunkWriter::write_as_read(std::string_view bytes) {
  const std::size_t total = pending_size_ + bytes.size();
  // With a unit of 8, 5 bytes waiting and 14 new ones, total is 19 and whole_units 16: 11 new
  // bytes go out behind the 5, and 3 wait.
  const std::size_t whole_units = total - total % unit_.size();
  if (whole_units > 0) {
    const std::size_t taken = whole_units - pending_size_;
    const std::string_view spans[] = {{unit_.data(), pending_size_}, bytes.substr(0, taken)};
    if (!file_->write(spans)) return false;
    bytes.remove_prefix(taken);
    pending_size_ = 0;
  }
  if (!bytes.empty()) std::memcpy(unit_.data() + pending_size_, bytes.data(), bytes.size());
  pending_size_ += bytes.size();
  return true;
}

bool ChunkWriter::write_crlf(std::string_view text) {
  while (!text.empty()) {
    pending_size_ += bytes_from_text(text, unit_.subspan(pending_size_));
    if (!text.empty() && !write_pending()) return false;
  }
  return true;
}

bool ChunkWriter::write_pending() {
  const std::string_view bytes[] = {{unit_.data(), std::exchange(pending_size_, 0)}};
  return bytes[0].empty() || file_->write(bytes);
}

bool ChunkWriter::finish() {
  const bool written = !failed_ && write_pending();
  pending_size_ = 0;
  // Moving the file out leaves file_ null, which begin requires.
  const std::unique_ptr<WritableFile> file = std::move(file_);
  // close stands first in the condition so that it runs even after a failed write.
  return file->close() && written;
}

}  // namespace archive_split

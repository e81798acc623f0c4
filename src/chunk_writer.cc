#include "chunk_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace archive_split {

ChunkWriter::ChunkWriter(std::size_t unit)
    : unit_(std::max<std::size_t>(unit, 1)), pending_(unit_) {}

void ChunkWriter::begin(std::unique_ptr<WritableFile> file) {
  // Two chunk files open at once would share the one write buffer.
  if (file_ != nullptr) std::abort();
  file_ = std::move(file);
  pending_size_ = 0;
  failed_ = false;
}

bool ChunkWriter::write(std::string_view bytes) {
  if (failed_) return false;
  const std::size_t total = pending_size_ + bytes.size();
  const std::size_t whole_units = total - total % unit_;
  if (whole_units > 0) {
    const std::size_t taken = whole_units - pending_size_;
    const std::string_view spans[] = {{pending_.get(), pending_size_}, bytes.substr(0, taken)};
    if (!file_->write(spans)) {
      failed_ = true;
      return false;
    }
    bytes.remove_prefix(taken);
    pending_size_ = 0;
  }
  if (!bytes.empty()) std::memcpy(pending_.get() + pending_size_, bytes.data(), bytes.size());
  pending_size_ += bytes.size();
  return true;
}

bool ChunkWriter::finish() {
  const std::unique_ptr<WritableFile> file = std::move(file_);
  const std::string_view rest[] = {{pending_.get(), pending_size_}};
  const bool written = !failed_ && (pending_size_ == 0 || file->write(rest));
  pending_size_ = 0;
  return file->close() && written;
}

}  // namespace archive_split

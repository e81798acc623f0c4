#include "text_files.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "text_streams.h"

namespace archive_split {
namespace {

class TextReadableFile final : public ReadableFile {
 public:
  explicit TextReadableFile(std::unique_ptr<ReadableFile> raw) : raw_(std::move(raw)) {}

  std::optional<std::size_t> read(std::span<char> buffer) override {
    if (failed_) return std::nullopt;
    if (buffer.empty()) return 0;
    if (next_text_) {
      buffer[0] = *std::exchange(next_text_, std::nullopt);
      return 1;
    }
    for (;;) {
      // Nothing after a Ctrl-Z is text: the file is not read any further.
      if (reading_.ended) return 0;
      if (reading_.cr_held && buffer.size() == 1) return read_after_held_cr(buffer[0]);
      // The text takes the bytes' place; behind a CR held from the read before, the bytes land
      // one place in, so that what the CR becomes can go first.
      const std::size_t offset = reading_.cr_held ? 1 : 0;
      const std::optional<std::size_t> count = raw_->read(buffer.subspan(offset));
      // A failed read ends the bytes as the end of the file does: a CR held back was read and
      // still comes; the failure shows at the next read.
      if (!count) {
        failed_ = true;
        if (!reading_.cr_held) return std::nullopt;
        return text_at_end(buffer.data(), reading_);
      }
      if (*count == 0) return text_at_end(buffer.data(), reading_);
      const std::size_t text =
          text_from_bytes({buffer.data() + offset, *count}, buffer.data(), reading_);
      if (text > 0 || reading_.ended) return text;
      // A lone CR, held for the next byte: read on.
    }
  }

 private:
  // A CR is held and there is room for one byte of text: the byte after the CR decides what
  // the CR is, and the text that byte makes waits for the next read.
  std::optional<std::size_t> read_after_held_cr(char& out) {
    char next = 0;
    const std::optional<std::size_t> count = raw_->read({&next, 1});
    if (!count) failed_ = true;
    if (!count || *count == 0) return text_at_end(&out, reading_);
    reading_.cr_held = false;
    if (next == '\n') {
      out = '\n';
      return 1;
    }
    out = '\r';
    char text = 0;
    if (text_from_bytes({&next, 1}, &text, reading_) == 1) next_text_ = text;
    return 1;
  }

  const std::unique_ptr<ReadableFile> raw_;
  TextReading reading_;
  std::optional<char> next_text_;  // text made by the read before, for want of room
  bool failed_ = false;
};

}  // namespace

class TextFileSystem::TextWritableFile final : public WritableFile {
 public:
  TextWritableFile(TextFileSystem& files, std::unique_ptr<WritableFile> raw)
      : files_(files), raw_(std::move(raw)) {}
  ~TextWritableFile() override { files_.chunk_file_open_ = false; }
  TextWritableFile(const TextWritableFile&) = delete;
  TextWritableFile& operator=(const TextWritableFile&) = delete;

  bool write(std::span<const std::string_view> spans) override {
    for (std::string_view text : spans) {
      while (!text.empty()) {
        used_ += bytes_from_text(text, {files_.bytes_.get() + used_, files_.unit_ - used_});
        if (!text.empty() && !flush()) return false;
      }
    }
    return true;
  }

  bool close() override {
    const bool written = flush();
    return raw_->close() && written;
  }

 private:
  bool flush() {
    const std::string_view bytes[] = {{files_.bytes_.get(), std::exchange(used_, 0)}};
    return bytes[0].empty() || raw_->write(bytes);
  }

  TextFileSystem& files_;
  const std::unique_ptr<WritableFile> raw_;
  std::size_t used_ = 0;  // bytes made in the buffer and not yet written
};

TextFileSystem::TextFileSystem(FileSystem& raw, std::size_t unit)
    : raw_(raw), unit_(std::max<std::size_t>(unit, 2)), bytes_(unit_) {}

std::unique_ptr<ReadableFile> TextFileSystem::open_archive(const std::string& path) {
  std::unique_ptr<ReadableFile> raw = raw_.open_archive(path);
  if (raw == nullptr) return nullptr;
  return std::make_unique<TextReadableFile>(std::move(raw));
}

ChunkFileOpening TextFileSystem::open_chunk_file(const std::string& path,
                                                 const EarlierChunkFiles& earlier) {
  if (chunk_file_open_) std::abort();  // two would share the one buffer
  ChunkFileOpening opening = raw_.open_chunk_file(path, earlier);
  if (opening.result == ChunkFileOpening::Result::opened) {
    chunk_file_open_ = true;
    opening.file = std::make_unique<TextWritableFile>(*this, std::move(opening.file));
  }
  return opening;
}

}  // namespace archive_split

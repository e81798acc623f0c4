#include "stdio_file_system.h"

#include <cstdio>

namespace archive_split {
namespace {

class StdioInputFile final : public BufferedInputFile {
 public:
  StdioInputFile(std::FILE* stream, std::size_t block_size)
      : BufferedInputFile(block_size), stream_(stream) {}
  ~StdioInputFile() override { std::fclose(stream_); }
  StdioInputFile(const StdioInputFile&) = delete;
  StdioInputFile& operator=(const StdioInputFile&) = delete;

  std::optional<std::size_t> read_some(std::span<char> buffer) override {
    const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), stream_);
    if (count < buffer.size() && std::ferror(stream_)) return std::nullopt;
    return count;
  }

 private:
  std::FILE* stream_;
};

class StdioOutputFile final : public OutputFile {
 public:
  explicit StdioOutputFile(std::FILE* stream) : stream_(stream) {}
  ~StdioOutputFile() override {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  StdioOutputFile(const StdioOutputFile&) = delete;
  StdioOutputFile& operator=(const StdioOutputFile&) = delete;

  bool write(std::string_view bytes) override {
    return std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size();
  }

  bool close() override {
    std::FILE* const stream = stream_;
    stream_ = nullptr;
    // The stream is gone after fclose whatever it returns; an earlier failed write leaves its
    // error flag set, which fclose alone would not report.
    const bool written = std::ferror(stream) == 0;
    return std::fclose(stream) == 0 && written;
  }

 private:
  std::FILE* stream_;
};

}  // namespace

std::unique_ptr<InputFile> StdioFileSystem::open_for_reading(const std::string& path) {
  std::FILE* const stream = std::fopen(path.c_str(), "r");
  if (stream == nullptr) return nullptr;
  return std::make_unique<StdioInputFile>(stream, block_size_);
}

std::unique_ptr<OutputFile> StdioFileSystem::open_for_writing(const std::string& path) {
  std::FILE* const stream = std::fopen(path.c_str(), "w");
  if (stream == nullptr) return nullptr;
  return std::make_unique<StdioOutputFile>(stream);
}

}  // namespace archive_split

// Files in memory behind the file seam, with any open, read, write or close made to fail on
// demand. Used by the run's tests and by the fuzz target.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "file_system.h"

namespace archive_split::testing {

class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::vector<std::string> opened_for_writing;  // in the order of the opens
  int open_files = 0;                           // open now
  int most_open_files = 0;                      // open at any one time

  // Faults. A file named here fails at that call; writes to a file and the archive's reads are
  // counted from 1.
  std::string fail_open;
  std::string fail_write;
  int fail_write_number = 1;
  std::string fail_close;
  int fail_read_number = 0;
  // Names that stand for the archive itself, as a link to it would.
  std::set<std::string> names_of_the_archive;
  std::size_t block_size = 1024 * 1024;  // the most new bytes one block brings

  std::unique_ptr<InputFile> open_for_reading(const std::string& path) override {
    const auto file = files.find(path);
    if (path == fail_open || file == files.end()) return nullptr;
    return std::make_unique<Input>(*this, file->second);
  }

  std::unique_ptr<OutputFile> open_for_writing(const std::string& path) override {
    if (path == fail_open) return nullptr;
    opened_for_writing.push_back(path);
    std::string& contents = files[path];
    contents.clear();
    return std::make_unique<Output>(*this, path, contents);
  }

 private:
  class Open {
   public:
    explicit Open(MemoryFileSystem& files) : files_(files) {
      files_.most_open_files = std::max(files_.most_open_files, ++files_.open_files);
    }
    ~Open() { --files_.open_files; }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

   protected:
    MemoryFileSystem& files_;
  };

  // Every block is a copy of its own, freed at the next one, so that a run that reads outside
  // the block it was given or holds on to an old one is caught by the sanitizers.
  class Input final : public InputFile, Open {
   public:
    Input(MemoryFileSystem& files, const std::string& contents)
        : Open(files), contents_(contents) {}

    std::optional<std::string_view> next_block(std::size_t kept) override {
      if (kept > kMostKeptBytes) {
        std::fprintf(stderr, "%zu kept bytes: more than a block brings back\n", kept);
        std::abort();
      }
      if (++reads_ == files_.fail_read_number) return std::nullopt;
      kept = std::min(kept, block_length_);
      const std::size_t begin = position_ - kept;
      position_ += std::min(contents_.size() - position_, files_.block_size);
      block_ = std::make_unique<char[]>(position_ - begin);
      std::memcpy(block_.get(), contents_.data() + begin, position_ - begin);
      block_length_ = position_ - begin;
      return std::string_view(block_.get(), block_length_);
    }

    bool is_same_file(const std::string& path) const override {
      return files_.names_of_the_archive.contains(path);
    }

   private:
    const std::string& contents_;
    std::size_t position_ = 0;  // where the next block's new bytes begin
    std::unique_ptr<char[]> block_;
    std::size_t block_length_ = 0;
    int reads_ = 0;
  };

  class Output final : public OutputFile, Open {
   public:
    Output(MemoryFileSystem& files, std::string path, std::string& contents)
        : Open(files), path_(std::move(path)), contents_(contents) {}

    bool write(std::string_view bytes) override {
      if (path_ == files_.fail_write && ++writes_ == files_.fail_write_number) return false;
      contents_.append(bytes);
      return true;
    }

    bool close() override { return path_ != files_.fail_close; }

   private:
    std::string path_;
    std::string& contents_;
    int writes_ = 0;
  };
};

}  // namespace archive_split::testing

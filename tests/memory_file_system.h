// Files in memory behind the raw file seam: bytes, and the faults to inject. Used by the run's
// tests, the text layer's and the fuzz target.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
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

  // Faults.
  std::string fail_open;     // a file that cannot be opened
  std::string fail_close;    // a chunk file whose close fails
  int fail_read_number = 0;  // the archive's read that fails, counted from 1, and all after it
  std::set<std::string> names_of_the_archive;  // names that lead to the archive, as links would
  std::map<std::string, std::string> links;    // names that lead to other files: name -> file
  /// How many bytes the chunk files take in all before every write fails.
  std::size_t bytes_until_writes_fail = std::numeric_limits<std::size_t>::max();
  /// The most bytes one read delivers, fewer than asked for when smaller.
  std::size_t most_bytes_per_read = std::numeric_limits<std::size_t>::max();

  /// What the chunk files hold, in the order of their opens.
  std::vector<std::string> chunks() const {
    std::vector<std::string> written;
    for (const std::string& name : opened_for_writing)
      written.push_back(files.at(file_at(name)));
    return written;
  }

  std::unique_ptr<ReadableFile> open_archive(const std::string& path) override {
    const auto file = files.find(path);
    if (path == fail_open || file == files.end()) return nullptr;
    return std::make_unique<Readable>(*this, file->second);
  }

  ChunkFileOpening open_chunk_file(const std::string& path,
                                   const EarlierChunkFiles& earlier) override {
    if (names_of_the_archive.contains(path)) return {ChunkFileOpening::Result::is_the_archive};
    if (path == fail_open) return {ChunkFileOpening::Result::failed};
    const std::string file = file_at(path);
    for (std::uint64_t index = 0; index < earlier.count; ++index) {
      std::string name = earlier.name(index);
      if (file_at(name) == file) {
        return {ChunkFileOpening::Result::is_an_earlier_one, nullptr, std::move(name)};
      }
    }
    opened_for_writing.push_back(path);
    std::string& contents = files[file];
    contents.clear();
    return {ChunkFileOpening::Result::opened, std::make_unique<Writable>(*this, path, contents)};
  }

 private:
  // The file that `name` leads to.
  std::string file_at(const std::string& name) const {
    const auto link = links.find(name);
    return link == links.end() ? name : link->second;
  }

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

  class Readable final : public ReadableFile, Open {
   public:
    Readable(MemoryFileSystem& files, const std::string& contents)
        : Open(files), contents_(contents) {}

    std::optional<std::size_t> read(std::span<char> buffer) override {
      if (files_.fail_read_number > 0 && ++reads_ >= files_.fail_read_number) return std::nullopt;
      const std::size_t count =
          std::min({buffer.size(), files_.most_bytes_per_read, contents_.size() - position_});
      std::copy_n(contents_.data() + position_, count, buffer.data());
      position_ += count;
      return count;
    }

   private:
    const std::string& contents_;
    std::size_t position_ = 0;
    int reads_ = 0;
  };

  class Writable final : public WritableFile, Open {
   public:
    Writable(MemoryFileSystem& files, std::string path, std::string& contents)
        : Open(files), path_(std::move(path)), contents_(contents) {}

    bool write(std::span<const std::string_view> spans) override {
      for (const std::string_view bytes : spans) {
        const std::size_t taken = std::min(bytes.size(), files_.bytes_until_writes_fail);
        contents_.append(bytes.substr(0, taken));
        files_.bytes_until_writes_fail -= taken;
        if (taken < bytes.size()) return false;
      }
      return true;
    }

    bool close() override { return path_ != files_.fail_close; }

   private:
    const std::string path_;
    std::string& contents_;
  };
};

}  // namespace archive_split::testing

// Files in memory behind the raw file seam: bytes, the facts each open reports (identity, kind,
// size, rights, attributes), and the faults to inject, each call's. Used by the run's tests, the
// chunk files', the text mode's and the fuzz target.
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
  std::string fail_open;   // a file that cannot be opened
  std::string fail_close;  // a chunk file whose close fails
  /// Where the archive's reads fail: every read that would bring the byte at this offset, or a
  /// later one, fails; the bytes before it come as usual.
  std::size_t fail_reads_from = std::numeric_limits<std::size_t>::max();
  std::string fail_truncate;                 // a chunk file that cannot be cut
  std::string fail_begin;                    // a chunk file that cannot begin
  std::map<std::string, std::string> links;  // names that lead to other files: name -> file
  /// What the opens report of a file, by the name of the file a name leads to, in place of the
  /// identity of its own that every file has: a test makes any two files one this way.
  std::map<std::string, std::optional<FileIdentity>> identities;
  /// The other facts the opens report of a file, by the name of the file a name leads to, in
  /// place of a regular file's, its size its bytes', its rights 0644 and no attributes.
  std::map<std::string, FileKind> kinds;
  std::map<std::string, std::optional<FileRights>> rights;
  std::map<std::string, FileAttributes> attributes;
  std::set<std::string> size_untold;  // files whose size the opens do not tell
  /// What happened: the files the opens created, with the rights asked for them; the chunk
  /// files cut and begun, in the order of the calls.
  std::map<std::string, std::optional<FileRights>> created_with;
  std::vector<std::string> truncated;
  std::vector<std::string> begun;
  std::vector<std::string> opened_for_reading;
  /// The chunk files' write that fails, alone, counted from 1 over the whole run; 0 for none.
  std::size_t fail_write_number = 0;
  /// The chunk file of each write so far, in the order of the writes.
  std::vector<std::string> written_to;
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

  OpenedFile<ReadableFile> open_archive(const std::string& path) override {
    opened_for_reading.push_back(path);
    const std::string file = file_at(path);
    const auto found = files.find(file);
    if (path == fail_open || found == files.end()) return {};
    return {std::make_unique<Readable>(*this, found->second), facts_of(file)};
  }

  OpenedFile<WritableFile> open_chunk_file(
      const std::string& path, const std::optional<FileRights>& rights_if_created) override {
    if (path == fail_open) return {};
    opened_for_writing.push_back(path);
    const std::string file = file_at(path);
    if (!files.contains(file)) created_with[file] = rights_if_created;
    std::string& contents = files[file];
    return {std::make_unique<Writable>(*this, path, contents), facts_of(file)};
  }

 private:
  // The file that `name` leads to.
  std::string file_at(const std::string& name) const {
    const auto link = links.find(name);
    return link == links.end() ? name : link->second;
  }

  // A file's identity: the one it is given, else a number of its own.
  std::optional<FileIdentity> identity_of(const std::string& file) {
    if (const auto given = identities.find(file); given != identities.end()) return given->second;
    const auto [number, added] = file_numbers_.try_emplace(file, file_numbers_.size() + 1);
    return FileIdentity{0, 0, number->second};
  }

  // What the opens report of `file`, which exists.
  FileFacts facts_of(const std::string& file) {
    const auto kind = kinds.find(file);
    const auto given_rights = rights.find(file);
    const auto given_attributes = attributes.find(file);
    FileFacts facts{
        .identity = identity_of(file),
        .kind = kind == kinds.end() ? FileKind::regular : kind->second,
        .rights = given_rights == rights.end() ? FileRights{0644} : given_rights->second,
        .attributes =
            given_attributes == attributes.end() ? FileAttributes{} : given_attributes->second,
    };
    if (facts.kind == FileKind::regular && !size_untold.contains(file))
      facts.size = files.at(file).size();
    return facts;
  }

  std::map<std::string, std::uint64_t> file_numbers_;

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
      const std::size_t count =
          std::min({buffer.size(), files_.most_bytes_per_read, contents_.size() - position_,
                    files_.fail_reads_from - std::min(position_, files_.fail_reads_from)});
      if (position_ >= files_.fail_reads_from && buffer.size() > 0) return std::nullopt;
      std::copy_n(contents_.data() + position_, count, buffer.data());
      position_ += count;
      return count;
    }

   private:
    const std::string& contents_;
    std::size_t position_ = 0;
  };

  class Writable final : public WritableFile, Open {
   public:
    Writable(MemoryFileSystem& files, std::string path, std::string& contents)
        : Open(files), path_(std::move(path)), contents_(contents) {}

    bool truncate() override {
      files_.truncated.push_back(path_);
      if (path_ == files_.fail_truncate) return false;
      contents_.clear();
      return true;
    }

    bool begin() override {
      files_.begun.push_back(path_);
      return path_ != files_.fail_begin;
    }

    bool write(std::span<const std::string_view> spans) override {
      files_.written_to.push_back(path_);
      if (files_.written_to.size() == files_.fail_write_number) return false;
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

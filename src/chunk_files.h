// The chunk files of one run: named after the archive's stem, each in the order of its life:
// room made to remember it, opened, judged by what the open reports (refused, or one of the files
// the run must not write over), cut if it holds bytes, begun, written from the header line on and
// closed, one at a time, with the message for each way that can fail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive_layout.h"
#include "chunk_writer.h"
#include "file_system.h"
#include "known_files.h"

namespace archive_split {

/// The message of a step of the run that failed; none when it succeeded.
using FailureMessage = std::optional<std::string>;

/// The name of the chunk file that a job numbered `number`, of an archive split before.
using EarlierChunkName = std::function<std::string(std::uint64_t number)>;

class ChunkFiles {
 public:
  /// Chunk files opened through `files`, named after `stem`, each begun with `header` (at most a
  /// header line's length), written in units of `unit`, the write buffer, in text mode `mode`;
  /// a new one created with `rights`; none may be a file of `known`. In a job of several
  /// archives, the first is the job's chunk file `first_number`, and `earlier`, which such a job
  /// must give, names those of the archives before.
  ChunkFiles(FileSystem& files, KnownFiles& known, std::string_view stem, std::string_view header,
             std::span<char> unit, TextMode mode, std::optional<FileRights> rights,
             std::uint64_t first_number = 0, EarlierChunkName earlier = {});
  ChunkFiles(const ChunkFiles&) = delete;
  ChunkFiles& operator=(const ChunkFiles&) = delete;

  /// Opens the next chunk file, which must be a file of its own, and begins it. Throws
  /// `bad_alloc`, before the file is opened, when `known` has no room to remember it.
  FailureMessage open_next();
  /// Writes the header line at the head of the chunk file just opened.
  FailureMessage write_header() { return write(header_); }
  /// Writes `bytes` to the chunk file that is open.
  FailureMessage write(std::string_view bytes);
  /// Writes what waits and closes the chunk file that is open.
  FailureMessage close();
  /// After a failure that is not the chunk file's own, the chunk file that is open still gets
  /// `rest`, the last bytes read, and is closed; the first failure is the one reported.
  void abandon(std::string_view rest);
  /// How many chunk files were begun and written to, the one open included.
  std::uint64_t begun() const { return next_index_; }

 private:
  FileSystem& files_;
  KnownFiles& known_;
  ChunkWriter writer_;
  const std::string_view stem_;
  const std::optional<FileRights> rights_;
  std::array<char, kLongestHeaderLine> header_bytes_;
  const std::string_view header_;
  std::string name_;              // of the chunk file that is open
  std::uint64_t next_index_ = 0;  // the chunk index of the next chunk file
  const std::uint64_t first_number_;
  const EarlierChunkName earlier_;
};

}  // namespace archive_split

// The splitting run: from the command line to the chunk files and the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "archive_blocks.h"
#include "chunk_writer.h"
#include "file_system.h"
#include "job.h"
#include "known_files.h"
#include "text_files.h"

namespace archive_split {

/// Why a run failed, for whoever tells the user what to do next.
enum class Cause {
  none,           // the run succeeded
  usage,          // the command line does not give exactly one archive
  job,            // the job was refused before any file was opened
  memory,         // the memory the run needs could not be had
  opening,        // the archive could not be opened
  reading,        // a read of the archive failed
  format,         // the archive is no tweet archive, or stops before its end
  name,           // the archive's name has no stem to name the chunk files after
  chunk_opening,  // a chunk file could not be opened, cut or begun, or is refused, or is a file
                  // the run must not write over
  writing,        // a chunk file could not be written or stored
};

/// The cause's name, as the page receives it: "none", "usage", "job" and so on.
std::string_view cause_name(Cause cause);

/// How a run ended: the process's exit status, what goes to standard error and why, and how
/// many chunk files it left.
class Outcome {
 public:
  /// A success, with `note`, a sentence that the closing status shows beside the counts (none
  /// for the command line).
  static Outcome success(std::string note = {}) {
    Outcome outcome(0, Cause::none, {});
    outcome.note_ = std::move(note);
    return outcome;
  }
  static Outcome failure(Cause cause, std::string message) {
    return Outcome(1, cause, std::move(message));
  }
  /// The run could not have the memory it needs: its fixed message, which takes none to tell.
  static Outcome not_enough_memory();

  int exit_status() const { return exit_status_; }
  /// Empty after a success.
  std::string_view message() const { return fixed_text_.empty() ? message_ : fixed_text_; }
  Cause cause() const { return cause_; }
  std::string_view note() const { return note_; }
  /// How many chunk files the run began, the one it was writing when it failed included: those
  /// that it left in their folder.
  std::uint64_t chunk_files() const { return chunk_files_; }
  void set_chunk_files(std::uint64_t count) { chunk_files_ = count; }

 private:
  Outcome(int exit_status, Cause cause, std::string message)
      : exit_status_(exit_status), cause_(cause), message_(std::move(message)) {}

  int exit_status_;
  Cause cause_;
  std::string message_;
  std::string_view fixed_text_;  // a message that lives as long as the program, in place of one
  std::string note_;
  std::uint64_t chunk_files_ = 0;
};

/// What a run is free to choose, for the platform, the page and the tests.
struct SplitSettings {
  /// How many bytes of the archive one read brings.
  std::size_t block_size = kBlockSize;
  /// How many bytes each write of a chunk file stores.
  std::size_t write_unit = kWriteUnit;
  /// How the archive is read and the chunk files' line ends are stored.
  TextMode text_mode = kNativeTextMode;
  /// The most bytes the run may take for its buffer and its table of known files: short of them
  /// it is short of memory, as where the allocator has no more.
  std::size_t most_memory = SIZE_MAX;
};

/// The memory that a run with blocks of `block_size` bytes and a write unit of `write_unit`
/// bytes takes before it opens a file: the archive's blocks, the write unit and the first room
/// of the table of known files.
constexpr std::size_t memory_taken_first(std::size_t block_size, std::size_t write_unit) {
  return ArchiveBlocks::memory_for(block_size) + (write_unit < 2 ? 2 : write_unit) +
         KnownFiles::kFirstRoom;
}

/// The whole run for the command line `argv` (`argc` arguments, the program's name first).
Outcome run_command_line(int argc, const char* const argv[], FileSystem& files);

/// Splits the archives of `job`, judged first, into chunk files, one after the other in the
/// order of the judgement, with one table of known files: the first failure ends the job.
Outcome split_job(const Job& job, FileSystem& files, const SplitSettings& settings = {});

/// Splits the archive at `archive_path` into chunk files beside it: the job of that one file.
Outcome split_archive(const std::string& archive_path, FileSystem& files,
                      const SplitSettings& settings);

/// The same, reading the archive in blocks of `block_size` bytes.
Outcome split_archive(const std::string& archive_path, FileSystem& files,
                      std::size_t block_size = kBlockSize);

}  // namespace archive_split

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
#include "text_files.h"

namespace archive_split {

/// How a run ended: the process's exit status and what goes to standard error.
class Outcome {
 public:
  static Outcome success() { return Outcome(0, {}); }
  static Outcome failure(std::string message) { return Outcome(1, std::move(message)); }
  /// The run could not have the memory it needs: its fixed message, which takes none to tell.
  static Outcome not_enough_memory();

  int exit_status() const { return exit_status_; }
  /// Empty after a success.
  std::string_view message() const { return fixed_text_.empty() ? message_ : fixed_text_; }

 private:
  Outcome(int exit_status, std::string message)
      : exit_status_(exit_status), message_(std::move(message)) {}

  int exit_status_;
  std::string message_;
  std::string_view fixed_text_;  // a message that lives as long as the program, in place of one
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

/// The whole run for the command line `argv` (`argc` arguments, the program's name first).
Outcome run_command_line(int argc, const char* const argv[], FileSystem& files);

/// Splits the archive at `archive_path` into chunk files beside it.
Outcome split_archive(const std::string& archive_path, FileSystem& files,
                      const SplitSettings& settings);

/// The same, reading the archive in blocks of `block_size` bytes.
Outcome split_archive(const std::string& archive_path, FileSystem& files,
                      std::size_t block_size = kBlockSize);

}  // namespace archive_split

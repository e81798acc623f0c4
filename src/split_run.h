// The splitting run: from the command line to the chunk files and the exit status.
#pragma once

#include <cstddef>
#include <string>

#include "block_reader.h"
#include "file_system.h"

namespace archive_split {

/// How a run ended: the process's exit status and what goes to standard error.
struct Outcome {
  int exit_status;
  std::string message;
  /// The run could not have the memory it needs: the message is `messages::kNotEnoughMemory`,
  /// which takes none.
  bool out_of_memory = false;
};

/// The whole run for the command line `argv` (`argc` arguments, the program's name first).
Outcome run_command_line(int argc, const char* const argv[], FileSystem& files);

/// Splits the archive at `archive_path` into chunk files beside it, reading it in blocks of
/// `block_size` bytes.
Outcome split_archive(const std::string& archive_path, FileSystem& files,
                      std::size_t block_size = kBlockSize);

}  // namespace archive_split

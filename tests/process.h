// Runs a program in a folder and collects its exit status, standard output and standard error.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace archive_split::testing {

struct ProcessResult {
  int exit_status = -1;
  std::string standard_output;
  std::string standard_error;
};

/// Runs `program` with the arguments `argv` (argument zero first, passed as given) in the
/// folder `folder`, with no standard input.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& argv,
                          const std::filesystem::path& folder);

}  // namespace archive_split::testing

// Runs a program in a folder and collects its exit status, standard output and standard error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace archive_split::testing {

struct ProcessResult {
  int exit_status = -1;
  std::string standard_output;
  std::string standard_error;
};

struct ProcessLimits {
  /// The largest file the program may write, in bytes (POSIX only).
  std::optional<std::uint64_t> file_size;
};

/// How long a run may take before it counts as hanging: many times the slowest run of a test
/// (under a second, even under Wine), and less than a test's own bound, so that the test tells
/// which run hung.
inline constexpr int kProcessTimeoutSeconds = 10;

/// Runs `program` with the arguments `argv` (argument zero first, passed as given; UTF-8) in the
/// folder `folder`, with no standard input, and with the test's environment and the variables
/// `environment` ("NAME=VALUE", each replacing a variable of that name; POSIX only). A run that
/// takes longer than the time-out is killed, and the call throws.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& argv, const std::filesystem::path& folder,
                          const ProcessLimits& limits = {},
                          const std::vector<std::string>& environment = {});

}  // namespace archive_split::testing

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
  std::optional<std::uint64_t> file_size = std::nullopt;
  /// The most address space the program may take, in bytes (POSIX only).
  std::optional<std::uint64_t> address_space = std::nullopt;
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

#ifndef _WIN32
/// A program started and not yet waited for.
struct StartedProcess {
  int pid;
  std::filesystem::path program;
  std::filesystem::path out;  // where its standard output goes
  std::filesystem::path err;  // where its standard error goes
};

/// Starts `program` as `run_process` runs it, without waiting for it.
StartedProcess start_process(const std::filesystem::path& program,
                             const std::vector<std::string>& argv,
                             const std::filesystem::path& folder, const ProcessLimits& limits = {},
                             const std::vector<std::string>& environment = {});

/// Waits for the program's end, as `run_process` does, and collects its results; kills it and
/// throws after `timeout_seconds`.
ProcessResult wait_for(const StartedProcess& started, int timeout_seconds = kProcessTimeoutSeconds);
#endif

}  // namespace archive_split::testing

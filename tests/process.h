// Runs a program in a folder and collects its exit status, standard output and standard error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace archive_split::testing {

/// How a run ended: with an exit status, or killed by a signal (POSIX) or ended by an exception
/// (Windows). Equal to an exit status only when the program exited with it, and shown as what it
/// was, so that a crash reads as one beside the status expected.
struct ExitStatus {
  int code = -1;   // the exit status, or on Windows the exception's code
  int signal = 0;  // the signal that killed the program (POSIX), else 0

  friend bool operator==(const ExitStatus& status, int code) {
    return status.signal == 0 && !status.is_exception() && status.code == code;
  }
  friend std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    if (status.signal != 0) return out << "killed by signal " << status.signal;
    if (status.is_exception()) {
      return out << "ended by the exception 0x" << std::hex << std::uppercase
                 << static_cast<unsigned>(status.code) << std::dec;
    }
    return out << "exit status " << status.code;
  }

 private:
  // On Windows an exit code of an NTSTATUS error (0xC...) is an exception that ended the program.
  bool is_exception() const {
#ifdef _WIN32
    return (static_cast<unsigned>(code) & 0xC0000000u) == 0xC0000000u;
#else
    return false;
#endif
  }
};

struct ProcessResult {
  ExitStatus exit_status;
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

/// Whether the program has ended (it is then still to be waited for).
bool has_ended(const StartedProcess& started);

/// Waits for the program's end, as `run_process` does, and collects its results; kills it and
/// throws after `timeout_seconds`.
ProcessResult wait_for(const StartedProcess& started, int timeout_seconds = kProcessTimeoutSeconds);
#endif

}  // namespace archive_split::testing

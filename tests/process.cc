/*
 * Starts a test's program with its standard output and error sent to two files named after the
 * working folder, waits for it within a time limit, then reads those files into the result and
 * deletes them. The names come from the folder alone, so two runs in one folder must not overlap.
 * On Windows one function does all this; on POSIX the start and the wait are separate calls,
 * linked by the process id and paths in a StartedProcess. A run past its limit is killed and its
 * files are collected before the call throws.
 */
#include "process.h"

#include "test_files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#endif

namespace archive_split::testing {
namespace {

// The run's result, its output taken from the files it went to.
ProcessResult collected(ExitStatus exit_status, const std::filesystem::path& out,
                        const std::filesystem::path& err) {
  ProcessResult result{exit_status, read_file(out), read_file(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

}  // namespace
#ifdef _WIN32
namespace {

// One argument as the C runtime's start-up code splits a command line.
std::string quoted(const std::string& argument) {
  // An empty argument needs quotes too, or it would vanish between the spaces of the command line.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string text = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character gives them their meaning: before a quote
    // they are doubled and one more escapes the quote, elsewhere they stay as they are. So a\"b
    // becomes a\\\"b, while the backslash in a\b c stays single.
    text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    text += c;
  }
  text.append(2 * backslashes, '\\');
  return text + "\"";
}

// The handle is inheritable, so that the child can use it as a standard stream, and the caller
// must close its own copy: without FILE_SHARE_DELETE the file cannot be deleted while it is open.
HANDLE open_inherited(const std::filesystem::path& path, bool for_writing) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                     for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& argv, const std::filesystem::path& folder,
                          const ProcessLimits&, const std::vector<std::string>&) {
  const std::filesystem::path out = folder.wstring() + L".stdout";
  const std::filesystem::path err = folder.wstring() + L".stderr";
  std::string command_line;
  for (const std::string& argument : argv) {
    if (!command_line.empty()) command_line += ' ';
    command_line += quoted(argument);
  }
  std::wstring wide_command_line = utf8_path(command_line).wstring();
  PROCESS_INFORMATION process{};
  // Under Wine, starting a process now and then fails when many start at once; a moment later it
  // goes through.
  DWORD error = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = open_inherited(L"NUL", false);
    startup.hStdOutput = open_inherited(out, true);
    startup.hStdError = open_inherited(err, true);
    const BOOL started = CreateProcessW(program.c_str(), wide_command_line.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, folder.c_str(), &startup, &process);
    // Read at once, since the CloseHandle calls below could replace the last error.
    error = started ? 0 : GetLastError();
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (started) break;
    Sleep(200);
  }
  if (error != 0) {
    throw std::runtime_error("CreateProcess failed for " + program.string() + ": error " +
                             std::to_string(error));
  }
  const bool finished =
      WaitForSingleObject(process.hProcess, kProcessTimeoutSeconds * 1000) == WAIT_OBJECT_0;
  if (!finished) {
    // TerminateProcess may return before the process is gone; the second wait lets its handles on
    // the output files close before these are read and deleted.
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ProcessResult result = collected({static_cast<int>(status)}, out, err);
  if (!finished) throw std::runtime_error(program.string() + " still ran after the time-out");
  return result;
}
#else
// Prepares arguments and environment in the parent, then forks. A failed fork throws here, but a
// failure in the child shows only later, as exit status 127. The result must go to wait_for, or
// the ended child stays a zombie.
StartedProcess start_process(const std::filesystem::path& program,
                             const std::vector<std::string>& argv,
                             const std::filesystem::path& folder, const ProcessLimits& limits,
                             const std::vector<std::string>& environment) {
  // The output goes to files beside the folder, so that it never shows up among the chunk files.
  StartedProcess started{-1, program, folder.string() + ".stdout", folder.string() + ".stderr"};
  std::vector<std::string> command = argv;
  std::string executable = program.string();
#ifdef ARCHIVE_SPLIT_EMULATOR
  // A program built for another processor starts through its emulator, which hands it argument
  // zero as given.
  command = {ARCHIVE_SPLIT_EMULATOR};
  std::istringstream emulator_arguments(ARCHIVE_SPLIT_EMULATOR_ARGUMENTS);
  for (std::string argument; emulator_arguments >> argument;)
    command.push_back(argument);
  command.insert(command.end(), {"-0", argv.at(0), executable});
  command.insert(command.end(), argv.begin() + 1, argv.end());
  executable = ARCHIVE_SPLIT_EMULATOR;
#endif
  // The pointers borrow the strings of command, as envp below borrows those of variables, so
  // neither vector may change once they are taken.
  std::vector<char*> args;
  for (const std::string& arg : command)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The environment is made before the fork: the child only calls what is safe there.
  std::vector<std::string> variables = environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view name(*variable, std::strcspn(*variable, "="));
    // The name must match up to its equals sign: PATHS=x starts with PATH but does not replace it,
    // as its fifth character is S.
    const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const auto& v) {
      return v.starts_with(name) && v.size() > name.size() && v[name.size()] == '=';
    });
    if (!replaced) variables.push_back(*variable);
  }
  std::vector<char*> envp;
  for (std::string& variable : variables)
    envp.push_back(variable.data());
  envp.push_back(nullptr);

  started.pid = fork();
  if (started.pid < 0) throw std::runtime_error("fork failed");
  if (started.pid == 0) {
    const int in_fd = open("/dev/null", O_RDONLY);
    // Opened before chdir, so that a relative path names the same file that the parent reads
    // later.
    const int out_fd = open(started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 ||
        dup2(err_fd, 2) < 0 || chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    // The hard limit is lowered too, so that an unprivileged program cannot raise its limit again.
    // The limit also covers the redirected output files.
    if (limits.file_size) {
      const rlimit limit{*limits.file_size, *limits.file_size};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (limits.address_space) {
      const rlimit limit{*limits.address_space, *limits.address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    // Returns only on failure. _exit then ends the child without running the parent's exit
    // handlers or flushing its copied stdio buffers a second time.
    execve(executable.c_str(), args.data(), envp.data());
    _exit(127);
  }
  return started;
}

// WNOWAIT leaves the exit status for wait_for to fetch. With WNOHANG, waitid also returns 0 for a
// child still running, but leaves si_pid 0, hence the comparison.
bool has_ended(const StartedProcess& started) {
  siginfo_t ended{};
  return waitid(P_PID, static_cast<id_t>(started.pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         ended.si_pid == started.pid;
}

ProcessResult wait_for(const StartedProcess& started, int timeout_seconds) {
  // Waits for the child's end, or the time-out, on a descriptor that stands for the child.
  const int child_fd = static_cast<int>(syscall(SYS_pidfd_open, started.pid, 0));
  if (child_fd < 0) throw std::runtime_error("pidfd_open failed");
  pollfd ended{child_fd, POLLIN, 0};
  int ready = 0;
  while ((ready = poll(&ended, 1, timeout_seconds * 1000)) < 0 && errno == EINTR) {
  }
  close(child_fd);
  const bool finished = ready > 0;
  int status = 0;
  // Sent before waitpid, which would otherwise block on a hanging child. A poll error also leads
  // here, since ready is then negative.
  if (!finished) kill(started.pid, SIGKILL);
  while (waitpid(started.pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // Death by SIGKILL gives {-1, 9} and an exit with 3 gives {3, 0}, so a killed run equals no exit
  // code.
  const ExitStatus exit_status =
      WIFSIGNALED(status) ? ExitStatus{-1, WTERMSIG(status)} : ExitStatus{WEXITSTATUS(status)};
  ProcessResult result = collected(exit_status, started.out, started.err);
  if (!finished) {
    throw std::runtime_error(started.program.string() + " still ran after the time-out");
  }
  return result;
}

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& argv, const std::filesystem::path& folder,
                          const ProcessLimits& limits,
                          const std::vector<std::string>& environment) {
  return wait_for(start_process(program, argv, folder, limits, environment));
}

#endif

}  // namespace archive_split::testing

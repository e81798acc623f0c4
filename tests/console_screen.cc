// console-screen PROGRAM [ARGUMENT...]: runs PROGRAM in a console of its own, without a window,
// its standard output and standard error that console, and writes to standard output what the
// console then shows: its rows up to the cursor, in UTF-8, each without its trailing blanks and
// ended by LF. Exits with PROGRAM's exit status, or 125 when that cannot be told.
//
// A program that is given no console of its own shares its parent's; so this program first
// starts itself again in a new console (`--in-console`), and that one runs PROGRAM there.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "utf16.h"

namespace {

constexpr DWORD kCannotTell = 125;
// How long the program may run, and this program in its console: less, in turn, than the
// end-to-end tests wait for this program.
constexpr DWORD kProgramWaitMs = 20 * 1000;
constexpr DWORD kInConsoleWaitMs = 40 * 1000;

// `arguments` as a command line; an argument is quoted when it holds a blank (none of the tests'
// arguments holds a quote).
std::wstring command_line(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const std::wstring& argument : arguments) {
    if (!line.empty()) line += L' ';
    line += argument.find(L' ') == std::wstring::npos ? argument : L'"' + argument + L'"';
  }
  return line;
}

// Runs `program` with `arguments` (argument zero first) and gives its exit status; ends it after
// `wait_ms`.
DWORD run(const std::wstring& program, const std::vector<std::wstring>& arguments, DWORD flags,
          const STARTUPINFOW& startup, DWORD wait_ms) {
  std::wstring line = command_line(arguments);
  PROCESS_INFORMATION process{};
  STARTUPINFOW info = startup;
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &info, &process)) {
    std::fprintf(stderr, "console-screen: cannot start %ls\n", program.c_str());
    return kCannotTell;
  }
  DWORD status = kCannotTell;
  if (WaitForSingleObject(process.hProcess, wait_ms) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "console-screen: %ls still runs\n", program.c_str());
    TerminateProcess(process.hProcess, kCannotTell);
    WaitForSingleObject(process.hProcess, wait_ms);
  } else if (!GetExitCodeProcess(process.hProcess, &status)) {
    status = kCannotTell;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

// The rows of the console `screen` up to its cursor, as UTF-8 lines.
bool read_screen(HANDLE screen, std::string& lines) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(screen, &info)) return false;
  const SHORT last_row = info.dwCursorPosition.X > 0
                             ? info.dwCursorPosition.Y
                             : static_cast<SHORT>(info.dwCursorPosition.Y - 1);
  for (SHORT row = 0; row <= last_row; ++row) {
    std::u16string cells(static_cast<std::size_t>(info.dwSize.X), u' ');
    DWORD read = 0;
    if (!ReadConsoleOutputCharacterW(screen, reinterpret_cast<wchar_t*>(cells.data()),
                                     info.dwSize.X, COORD{0, row}, &read)) {
      return false;
    }
    cells.resize(read);
    cells.erase(cells.find_last_not_of(u' ') + 1);
    lines += archive_split::utf8_from_utf16(cells) + "\n";
  }
  return true;
}

// In the console of its own: runs the program there, and tells what the console shows.
DWORD run_in_console(const std::vector<std::wstring>& program_and_arguments) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleMode(screen, &mode)) {
    std::fprintf(stderr, "console-screen: no console\n");
    return kCannotTell;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = screen;
  startup.hStdError = screen;
  const std::vector<std::wstring> arguments(program_and_arguments.begin() + 1,
                                            program_and_arguments.end());
  const DWORD status = run(program_and_arguments[0], arguments, 0, startup, kProgramWaitMs);
  std::string lines;
  if (!read_screen(screen, lines)) {
    std::fprintf(stderr, "console-screen: cannot read the console\n");
    return kCannotTell;
  }
  DWORD written = 0;
  if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), lines.data(), static_cast<DWORD>(lines.size()),
                 &written, nullptr) ||
      written != lines.size()) {
    return kCannotTell;
  }
  return status;
}

}  // namespace

// PROGRAM is run with the arguments after it, argument zero the first of them.
int wmain(int argc, wchar_t* argv[]) {
  std::vector<std::wstring> arguments(argv, argv + argc);
  if (argc >= 4 && arguments[1] == L"--in-console") {
    return static_cast<int>(
        run_in_console(std::vector<std::wstring>(arguments.begin() + 2, arguments.end())));
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: console-screen PROGRAM ARGUMENT-ZERO [ARGUMENT...]\n");
    return kCannotTell;
  }
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return kCannotTell;
  arguments.insert(arguments.begin() + 1, L"--in-console");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  return static_cast<int>(run(self, arguments, CREATE_NO_WINDOW, startup, kInConsoleWaitMs));
}

// console-screen PROGRAM [ARGUMENT...]: runs PROGRAM in a console of its own, without a window,
// its standard output and standard error that console, and writes to standard output what the
// console then shows: its rows up to the cursor, in UTF-8, each without its trailing blanks and
// ended by LF. Exits with PROGRAM's exit status, or 125 when that cannot be told.
//
// A program that is given no console of its own shares its parent's; so this program first
// starts itself again in a new console (`--in-console`), and that one runs PROGRAM there. Before
// PROGRAM starts, a key is written into that console's input, so that a program that waited for
// one there would end at once, its prompt on the screen. With `--in-window` that console has a
// window (where the system can show one: Wine only on a display).
//
// console-screen --alone PROGRAM [ARGUMENT...]: runs PROGRAM alone in a new console, as Windows
// runs a console program started from Explorer (a file dragged onto it), and writes to standard
// output whether that console has a window (Wine gives it one only where it has a display),
// whether PROGRAM waited for a key (it asked for one while it still ran, and ended once one was
// pressed) or ended without one, and then what the console showed. With
// `--alone-without-window` the console is made without a window; with `--alone-hidden` and
// `--alone-minimised` its window is started hidden, or minimised, as a script starts a program
// with a hidden or minimised window style. With `--alone-key-up-first` a key is first released
// in the console's window once the program asks for one (the Enter that started it from
// Explorer, going up in its new window): what came of it is told, and then a key is pressed.
//
// Under Wine a new console is served by a process of Wine's own, which the process in the
// console starts and which inherits every handle that process may pass on; it ends a moment after
// the console's last process, sooner or later as the machine is loaded. Had it been given this
// program's standard output and error, it would hold them open after this program's end, and the
// caller could not remove them (a sharing violation). So the one in the console gets pipes of its
// own, and this program copies what comes through them. That process would hold its current
// folder just as long, and the caller could not remove that folder either: so the one in the
// console runs in the system's folder, and starts PROGRAM in the folder this program was given.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "console_pause.h"
#include "utf16.h"

namespace {

constexpr DWORD kCannotTell = 125;
// How long the program may run, its wait for a key included, and this program in its console:
// each bound, with the moment given to end a process that outlasts it, less than the next, and
// the last less than a test waits for this program (10 s), so that a run that hangs is told by
// this program, with what its console showed, and not cut short by the test.
constexpr DWORD kProgramWaitMs = 5 * 1000;
constexpr DWORD kInConsoleWaitMs = 7 * 1000;
constexpr DWORD kEndWaitMs = 1000;
// How long a program that asks for a key is watched after a key is released in its console.
constexpr DWORD kKeyUpWaitMs = 1000;

// The time left until `deadline` (of GetTickCount64), none once it has passed.
DWORD time_left(ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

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

// Starts `program` with the command line `line` in `folder`, the handles that may be inherited
// passed on; false, once said, when it cannot be started. Under Wine, starting a process now and
// then fails when many start at once, and goes through a moment later: it is tried a few times.
bool start(const std::wstring& program, std::wstring line, DWORD flags, const wchar_t* folder,
           STARTUPINFOW startup, PROCESS_INFORMATION& process) {
  constexpr int kAttempts = 5;
  DWORD error = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) Sleep(100);
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, folder,
                       &startup, &process)) {
      return true;
    }
    error = GetLastError();
  }
  std::fprintf(stderr, "console-screen: cannot start %ls: error %lu\n", program.c_str(), error);
  return false;
}

// Runs `program` with `arguments` (argument zero first) in `folder` and gives its exit status;
// ends it after `wait_ms`.
DWORD run(const std::wstring& program, const std::vector<std::wstring>& arguments,
          const std::wstring& folder, const STARTUPINFOW& startup, DWORD wait_ms) {
  PROCESS_INFORMATION process{};
  if (!start(program, command_line(arguments), 0, folder.c_str(), startup, process)) {
    return kCannotTell;
  }
  DWORD status = kCannotTell;
  if (WaitForSingleObject(process.hProcess, wait_ms) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "console-screen: %ls still runs\n", program.c_str());
    TerminateProcess(process.hProcess, kCannotTell);
    WaitForSingleObject(process.hProcess, kEndWaitMs);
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

// A key event of the space bar: pressed down, or released.
INPUT_RECORD space_bar(bool down) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
  record.Event.KeyEvent.uChar.UnicodeChar = L' ';
  return record;
}

// Writes a key, down and then up, into the console's input `input`.
bool press_a_key(HANDLE input) {
  const INPUT_RECORD records[2] = {space_bar(true), space_bar(false)};
  DWORD written = 0;
  return WriteConsoleInputW(input, records, 2, &written) && written == 2;
}

// Writes a key going up, and nothing else, into the console's input `input`.
bool release_a_key(HANDLE input) {
  const INPUT_RECORD record = space_bar(false);
  DWORD written = 0;
  return WriteConsoleInputW(input, &record, 1, &written) && written == 1;
}

// How the console's window is, as this process in it sees it. The window library is loaded only
// where there is a window: Wine without a display takes seconds to load it.
std::string console_window_state() {
  const HWND window = GetConsoleWindow();
  if (window == nullptr) return "a console without a window\n";
  const HMODULE user32 = LoadLibraryW(L"user32.dll");
  if (user32 == nullptr) return "a console whose window cannot be told\n";
  using WindowTest = BOOL(WINAPI*)(HWND);
  const auto test = [&](const char* name) {
    const auto function =
        reinterpret_cast<WindowTest>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
    return function != nullptr && function(window) != 0;
  };
  if (!test("IsWindowVisible")) return "a console with a hidden window\n";
  if (test("IsIconic")) return "a console with a minimised window\n";
  return "a console with a window\n";
}

// Writes `text` whole to standard output.
bool write_output(const std::string& text) {
  DWORD written = 0;
  return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                   &written, nullptr) &&
         written == text.size();
}

// A pipe whose writing end is passed on, and what comes out of it copied to `to`.
class Relay {
 public:
  explicit Relay(HANDLE to) : to_(to) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&reading_, &writing_, &inherited, 0) ||
        !SetHandleInformation(reading_, HANDLE_FLAG_INHERIT, 0)) {
      failed_ = true;
    }
  }
  ~Relay() {
    close_writing_end();
    if (reading_ != nullptr) CloseHandle(reading_);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  bool ready() const { return !failed_; }
  HANDLE writing_end() const { return writing_; }
  void close_writing_end() {
    if (writing_ != nullptr) CloseHandle(writing_);
    writing_ = nullptr;
  }

  /// Copies the bytes in the pipe now, without waiting for more.
  void copy_what_came() {
    char bytes[4096];
    DWORD waiting = 0;
    while (!failed_ && PeekNamedPipe(reading_, nullptr, 0, nullptr, &waiting, nullptr) &&
           waiting > 0) {
      DWORD read = 0, written = 0;
      if (!ReadFile(reading_, bytes, std::min<DWORD>(waiting, sizeof bytes), &read, nullptr) ||
          !WriteFile(to_, bytes, read, &written, nullptr) || written != read) {
        failed_ = true;
      }
    }
  }

  bool copied_all() const { return !failed_; }

 private:
  HANDLE to_;
  HANDLE reading_ = nullptr;
  HANDLE writing_ = nullptr;
  bool failed_ = false;
};
// In the console of its own: runs the program there, in `folder`, and tells what the console
// shows.
DWORD run_in_console(const std::wstring& folder,
                     const std::vector<std::wstring>& program_and_arguments) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleMode(screen, &mode)) {
    std::fprintf(stderr, "console-screen: no console\n");
    return kCannotTell;
  }
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE || !press_a_key(input)) {
    std::fprintf(stderr, "console-screen: cannot press a key\n");
    return kCannotTell;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = screen;
  startup.hStdError = screen;
  const std::vector<std::wstring> arguments(program_and_arguments.begin() + 1,
                                            program_and_arguments.end());
  const DWORD status = run(program_and_arguments[0], arguments, folder, startup, kProgramWaitMs);
  std::string lines;
  if (!read_screen(screen, lines)) {
    std::fprintf(stderr, "console-screen: cannot read the console\n");
    return kCannotTell;
  }
  return write_output(lines) ? status : kCannotTell;
}

// In a console of its own, made as Windows makes one for a program started from Explorer: runs
// the program there, and leaves the console before the program starts, keeping its handles to
// the console's screen and input, so that the program is alone in it; tells what came of it.
DWORD run_alone(const std::wstring& folder, const std::vector<std::wstring>& program_and_arguments,
                bool key_up_first) {
  const std::string window_state = console_window_state();
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "console-screen: no console\n");
    return kCannotTell;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = screen;
  startup.hStdError = screen;
  const std::vector<std::wstring> arguments(program_and_arguments.begin() + 1,
                                            program_and_arguments.end());
  PROCESS_INFORMATION process{};
  if (!start(program_and_arguments[0], command_line(arguments), CREATE_SUSPENDED, folder.c_str(),
             startup, process)) {
    return kCannotTell;
  }
  FreeConsole();
  ResumeThread(process.hThread);

  // Until the program ends, or asks for a key: then one is pressed, and it must end.
  const std::string prompt(
      archive_split::kPressAKeyToClose.substr(0, archive_split::kPressAKeyToClose.size() - 1));
  constexpr DWORD kPollMs = 20;
  bool waited = false;
  bool ended = false;
  std::string lines;
  std::string key_up;
  const ULONGLONG deadline = GetTickCount64() + kProgramWaitMs;
  while (!ended && !waited && time_left(deadline) > 0) {
    ended = WaitForSingleObject(process.hProcess, std::min(kPollMs, time_left(deadline))) ==
            WAIT_OBJECT_0;
    lines.clear();
    if (!ended && read_screen(screen, lines) && lines.find(prompt) != std::string::npos) {
      waited = true;
      // A program that took the key's release for a key would end within a moment of it; one
      // that waits for a key pressed is still there after many such moments.
      if (key_up_first) {
        if (!release_a_key(input)) std::fprintf(stderr, "console-screen: cannot release a key\n");
        key_up = WaitForSingleObject(process.hProcess,
                                     std::min(kKeyUpWaitMs, time_left(deadline))) == WAIT_OBJECT_0
                     ? "ended as a key was released\n"
                     : "still waited once a key was released\n";
      }
      if (!press_a_key(input)) std::fprintf(stderr, "console-screen: cannot press a key\n");
      ended = WaitForSingleObject(process.hProcess, time_left(deadline)) == WAIT_OBJECT_0;
    }
  }
  DWORD status = kCannotTell;
  if (!ended) {
    std::fprintf(stderr, "console-screen: %ls still runs\n", program_and_arguments[0].c_str());
    TerminateProcess(process.hProcess, kCannotTell);
    WaitForSingleObject(process.hProcess, kEndWaitMs);
  } else if (!GetExitCodeProcess(process.hProcess, &status)) {
    status = kCannotTell;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The screen as the program left it; the one seen last while it ran where the console went
  // with the program.
  std::string final_lines;
  if (read_screen(screen, final_lines)) lines = final_lines;
  const std::string report =
      window_state + (waited ? "waited for a key\n" : "ended without a key\n") + key_up + lines;
  return write_output(report) ? status : kCannotTell;
}

}  // namespace

// PROGRAM is run with the arguments after it, argument zero the first of them. The one in the
// console is given its option, the folder to run PROGRAM in, and then the same.
int wmain(int argc, wchar_t* argv[]) {
  std::vector<std::wstring> arguments(argv, argv + argc);
  if (argc >= 5) {
    const std::wstring& folder = arguments[2];
    const std::vector<std::wstring> program_and_arguments(arguments.begin() + 3, arguments.end());
    for (const bool key_up_first : {false, true}) {
      if (arguments[1] ==
          (key_up_first ? L"--alone-in-console-key-up-first" : L"--alone-in-console")) {
        return static_cast<int>(run_alone(folder, program_and_arguments, key_up_first));
      }
    }
    if (arguments[1] == L"--in-console") {
      return static_cast<int>(run_in_console(folder, program_and_arguments));
    }
  }
  // The console made: for the program beside this one, or alone; with a window, or without.
  constexpr WORD kShown = SW_SHOWNORMAL;
  const struct Mode {
    const wchar_t* option;
    const wchar_t* in_console;  // the option that the one in the console is given
    DWORD flags;
    WORD show;  // how the console's window is started
  } modes[] = {
      {L"--in-window", L"--in-console", CREATE_NEW_CONSOLE, kShown},
      {L"--alone", L"--alone-in-console", CREATE_NEW_CONSOLE, kShown},
      {L"--alone-without-window", L"--alone-in-console", CREATE_NO_WINDOW, kShown},
      {L"--alone-hidden", L"--alone-in-console", CREATE_NEW_CONSOLE, SW_HIDE},
      {L"--alone-minimised", L"--alone-in-console", CREATE_NEW_CONSOLE, SW_SHOWMINNOACTIVE},
      {L"--alone-key-up-first", L"--alone-in-console-key-up-first", CREATE_NEW_CONSOLE, kShown},
  };
  Mode mode{L"", L"--in-console", CREATE_NO_WINDOW, kShown};
  for (const Mode& m : modes) {
    if (arguments.size() > 1 && arguments[1] == m.option) {
      mode = m;
      arguments.erase(arguments.begin() + 1);
    }
  }
  if (arguments.size() < 3) {
    std::fprintf(stderr,
                 "usage: console-screen [--in-window | --alone | --alone-without-window | "
                 "--alone-hidden | --alone-minimised | --alone-key-up-first] PROGRAM "
                 "ARGUMENT-ZERO [ARGUMENT...]\n");
    return kCannotTell;
  }
  wchar_t self[MAX_PATH];
  wchar_t folder[MAX_PATH];
  wchar_t system_folder[MAX_PATH];
  const DWORD folder_length = GetCurrentDirectoryW(MAX_PATH, folder);
  const DWORD system_folder_length = GetSystemDirectoryW(system_folder, MAX_PATH);
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0 || folder_length == 0 ||
      folder_length >= MAX_PATH || system_folder_length == 0 || system_folder_length >= MAX_PATH) {
    std::fprintf(stderr, "console-screen: no folders\n");
    return kCannotTell;
  }
  arguments.insert(arguments.begin() + 1, {mode.in_console, folder});
  // Nothing of this program's own is passed on: only the pipes' writing ends are inheritable.
  for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(stream);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    }
  }
  Relay out(GetStdHandle(STD_OUTPUT_HANDLE));
  Relay err(GetStdHandle(STD_ERROR_HANDLE));
  if (!out.ready() || !err.ready()) {
    std::fprintf(stderr, "console-screen: no pipes\n");
    return kCannotTell;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (mode.show != kShown) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = mode.show;
  }
  startup.hStdOutput = out.writing_end();
  startup.hStdError = err.writing_end();
  PROCESS_INFORMATION process{};
  if (!start(self, command_line(arguments), mode.flags, system_folder, startup, process)) {
    return kCannotTell;
  }
  out.close_writing_end();
  err.close_writing_end();
  // Copies while it runs, and what is left once it has ended: every byte it wrote is in the pipe
  // by then, while the end of the pipe may come only with Wine's console process.
  bool ended = false;
  const ULONGLONG deadline = GetTickCount64() + kInConsoleWaitMs;
  while (!ended && time_left(deadline) > 0) {
    ended = WaitForSingleObject(process.hProcess, std::min<DWORD>(20, time_left(deadline))) ==
            WAIT_OBJECT_0;
    out.copy_what_came();
    err.copy_what_came();
  }
  DWORD status = kCannotTell;
  if (!ended) {
    std::fprintf(stderr, "console-screen: the program in its console still runs\n");
    TerminateProcess(process.hProcess, kCannotTell);
    WaitForSingleObject(process.hProcess, kEndWaitMs);
  } else if (!GetExitCodeProcess(process.hProcess, &status)) {
    status = kCannotTell;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!out.copied_all() || !err.copied_all()) return kCannotTell;
  return static_cast<int>(status);
}

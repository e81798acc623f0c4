#include "console_pause.h"

#include "standard_error.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace archive_split {

bool waits_for_key(const ConsoleSituation& console, std::string_view message) {
  const bool seen = (console.window_shown || console.owner_window_shown) &&
                    !console.window_minimised && console.desktop_interactive;
  return !message.empty() && console.alone_in_console && console.standard_error_is_console &&
         console.console_has_window && seen;
}

#ifdef _WIN32
namespace {

// The function `name` of the module `module`, of the type `Function`; null where it has none.
template <typename Function>
Function function_of(HMODULE module, const char* name) {
  // Through the type that stands for any function, as a pointer from the system is meant to be.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The state of the console's window `window`, read through the system's window library, which
// is loaded for this alone: a program that never asks leaves it out of its start. It is one of
// the libraries that Windows only ever loads from its own folder, whatever folder is searched.
void read_window(HWND window, ConsoleSituation& console) {
  const HMODULE user32 = LoadLibraryW(L"user32.dll");
  if (user32 == nullptr) return;
  const auto is_visible = function_of<BOOL(WINAPI*)(HWND)>(user32, "IsWindowVisible");
  const auto is_iconic = function_of<BOOL(WINAPI*)(HWND)>(user32, "IsIconic");
  const auto root_owner = function_of<HWND(WINAPI*)(HWND, UINT)>(user32, "GetAncestor");
  const auto station = function_of<HWINSTA(WINAPI*)()>(user32, "GetProcessWindowStation");
  const auto information = function_of<BOOL(WINAPI*)(HANDLE, int, PVOID, DWORD, LPDWORD)>(
      user32, "GetUserObjectInformationW");
  if (is_visible != nullptr) console.window_shown = is_visible(window) != 0;
  if (is_iconic != nullptr) console.window_minimised = is_iconic(window) != 0;
  if (root_owner != nullptr && is_visible != nullptr) {
    const HWND owner = root_owner(window, GA_ROOTOWNER);
    console.owner_window_shown = owner != nullptr && owner != window && is_visible(owner) != 0;
  }
  if (station != nullptr && information != nullptr) {
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    const HWINSTA own = station();
    console.desktop_interactive = own != nullptr &&
                                  information(own, UOI_FLAGS, &flags, sizeof flags, &needed) != 0 &&
                                  (flags.dwFlags & WSF_VISIBLE) != 0;
  }
}

ConsoleSituation this_console() {
  ConsoleSituation console;
  // The count of the processes attached, whatever the room given for their ids.
  DWORD process_ids[2];
  console.alone_in_console = GetConsoleProcessList(process_ids, 2) == 1;
  const HANDLE standard_error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  console.standard_error_is_console = standard_error != nullptr &&
                                      standard_error != INVALID_HANDLE_VALUE &&
                                      GetConsoleMode(standard_error, &mode) != 0;
  const HWND window = GetConsoleWindow();
  console.console_has_window = window != nullptr;
  // The window of a console that another process shares (a command prompt's) is not read: it
  // would load the window library into every run from a prompt, for a fact that changes nothing.
  if (console.alone_in_console && window != nullptr) read_window(window, console);
  return console;
}

// Waits for a key to go down in the console, however standard input was redirected: a key that
// goes up (the Enter that opened the program from Explorer, released in its new window) does
// not end the wait. Returns at once when the console's input cannot be read: a message kept is
// not worth a hang.
void wait_for_key() {
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return;
  INPUT_RECORD record;
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) != 0 && read == 1) {
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
  // The process ends next: a failed close of the console's input changes nothing for anyone.
  static_cast<void>(CloseHandle(input));
}

}  // namespace

void keep_on_screen(std::string_view message) {
  if (!waits_for_key(this_console(), message)) return;
  // No one is asked for a key where the question cannot be shown.
  if (write_to_standard_error(kPressAKeyToClose)) wait_for_key();
}
#else
void keep_on_screen(std::string_view) {}
#endif

}  // namespace archive_split

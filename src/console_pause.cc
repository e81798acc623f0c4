#include "console_pause.h"

#include "standard_error.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace archive_split {

bool waits_for_key(const ConsoleSituation& console, std::string_view message) {
  return !message.empty() && console.alone_in_console && console.standard_error_is_console &&
         console.console_has_window;
}

#ifdef _WIN32
namespace {

ConsoleSituation this_console() {
  // The count of the processes attached, whatever the room given for their ids.
  DWORD process_ids[2];
  const DWORD attached = GetConsoleProcessList(process_ids, 2);
  const HANDLE standard_error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return ConsoleSituation{attached == 1,
                          standard_error != nullptr && standard_error != INVALID_HANDLE_VALUE &&
                              GetConsoleMode(standard_error, &mode) != 0,
                          GetConsoleWindow() != nullptr};
}

// Waits for a key to go down in the console, however standard input was redirected. Returns
// at once when the console's input cannot be read: a message kept is not worth a hang.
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

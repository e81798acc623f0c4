// A message that stays on screen. A console program started from Explorer (a file dragged onto
// it, say) gets a console window of its own from Windows, which closes as the program ends: its
// message would be gone before anyone could read it. Then, and only then, the program asks for
// a key after the message and waits for it. A console window that no one sees (one started
// hidden or minimised by a script, or on a desktop that no person looks at) gets no question:
// nobody would answer it, and the program would never end.
#pragma once

#include <string_view>

namespace archive_split {

/// The console that standard error shows in, as far as keeping a message on screen goes: what
/// the system says of it, each fact as it is.
struct ConsoleSituation {
  /// No other process shares the console: the program was not started from one.
  bool alone_in_console = false;
  /// Standard error is that console, so the message shows there.
  bool standard_error_is_console = false;
  /// The console has a window.
  bool console_has_window = false;
  /// That window is shown on its desktop, not hidden.
  bool window_shown = false;
  /// That window is minimised to the taskbar.
  bool window_minimised = false;
  /// The window that owns the console's window is shown: the window of a terminal that draws
  /// the console itself, whose own console window stays hidden. False where there is none.
  bool owner_window_shown = false;
  /// The program's desktop is one that a person sees (its window station is the interactive
  /// one, not a service's or a task's that runs with no one logged on).
  bool desktop_interactive = false;
};

/// The line that follows the message while the program waits for a key.
inline constexpr std::string_view kPressAKeyToClose = "Press a key to close this window.\n";

/// Whether `message` is to stay on screen until a key is pressed: only in a console window of
/// the program's own that a person can see, and only when there is a message (a successful run
/// ends at once).
bool waits_for_key(const ConsoleSituation& console, std::string_view message);

/// Once `message` has been written to standard error: where `waits_for_key` says so for this
/// process's console, writes `kPressAKeyToClose` there and waits for a key. Windows only;
/// elsewhere it does nothing.
void keep_on_screen(std::string_view message);

}  // namespace archive_split

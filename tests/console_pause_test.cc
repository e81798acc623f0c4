// When a message stays on screen until a key is pressed.
#include "console_pause.h"

#include <gtest/gtest.h>

#include <string>

namespace archive_split {
namespace {

// Checks waits_for_key against a table of console situations and messages. One situation, the
// constant below, is expected to wait; the other rows but the last start from a copy of it and
// change what their text names, so a wrong answer points at the condition behind it. The call
// takes everything as arguments, so no real console is needed.
TEST(WaitsForKey, OnlyForAMessageInAConsoleWindowOfTheProgramsOwnThatAPersonSees) {
  const std::string message = "??? ERROR: can not open tweets.js.\n";
  // A file dragged onto the program in Explorer: alone in a console window of its own, shown on
  // the desktop of the person logged on.
  constexpr ConsoleSituation kExplorer{.alone_in_console = true,
                                       .standard_error_is_console = true,
                                       .console_has_window = true,
                                       .window_shown = true,
                                       .window_minimised = false,
                                       .owner_window_shown = false,
                                       .desktop_interactive = true};
  // Works on a copy, so the changes of one row never reach another, and a field that a row does
  // not name keeps its value from kExplorer.
  const auto changed = [&](auto change) {
    ConsoleSituation console = kExplorer;
    change(console);
    return console;
  };
  const struct {
    const char* what;
    ConsoleSituation console;
    // Part of the decision: the first two rows have the same console, and the empty message alone
    // turns the expected answer from true to false.
    std::string message;
    bool waits;
  } cases[] = {
      {"a file dragged onto the program: a console window of its own", kExplorer, message, true},
      {"the same run, successful: nothing to keep", kExplorer, "", false},
      {"started from a console that another process shares",
       changed([](ConsoleSituation& c) { c.alone_in_console = false; }), message, false},
      {"standard error redirected: the message is not on the screen",
       changed([](ConsoleSituation& c) { c.standard_error_is_console = false; }), message, false},
      {"a console without a window: no one could press a key", changed([](ConsoleSituation& c) {
         // Both fields go together, since a window that does not exist cannot be shown either.
         c.console_has_window = false;
         c.window_shown = false;
       }),
       message, false},
      {"a console window started hidden (a script's hidden window style)",
       changed([](ConsoleSituation& c) { c.window_shown = false; }), message, false},
      {"a console window started minimised: its message is not on the screen",
       changed([](ConsoleSituation& c) { c.window_minimised = true; }), message, false},
      {"a hidden and minimised window", changed([](ConsoleSituation& c) {
         c.window_shown = false;
         c.window_minimised = true;
       }),
       message, false},
      {"a terminal that draws the console in a window of its own, shown",
       changed([](ConsoleSituation& c) {
         // A hidden console window is made up for by a shown owner window: with owner_window_shown
         // left false, as in the hidden-window row above, the answer is false.
         c.window_shown = false;
         c.owner_window_shown = true;
       }),
       message, true},
      {"the same terminal, minimised", changed([](ConsoleSituation& c) {
         c.window_shown = false;
         c.owner_window_shown = true;
         // The only difference from the row before, so being minimised outweighs a shown owner
         // window.
         c.window_minimised = true;
       }),
       message, false},
      {"a window on a desktop no person sees (a service, a task run with no one logged on)",
       changed([](ConsoleSituation& c) { c.desktop_interactive = false; }), message, false},
      {"a terminal's window on a desktop no person sees", changed([](ConsoleSituation& c) {
         c.window_shown = false;
         c.owner_window_shown = true;
         c.desktop_interactive = false;
       }),
       message, false},
      {"no console at all", ConsoleSituation{}, message, false},
  };
  // EXPECT_EQ lets the loop go on after a failure, so one run reports every wrong row by its text.
  for (const auto& c : cases)
    EXPECT_EQ(waits_for_key(c.console, c.message), c.waits) << c.what;
}

}  // namespace
}  // namespace archive_split

// When a message stays on screen until a key is pressed.
#include "console_pause.h"

#include <gtest/gtest.h>

#include <string>

namespace archive_split {
namespace {

TEST(WaitsForKey, OnlyForAMessageInAConsoleWindowOfTheProgramsOwn) {
  const std::string message = "??? ERROR: can not open tweets.js.\n";
  const struct {
    const char* what;
    ConsoleSituation console;
    std::string message;
    bool waits;
  } cases[] = {
      {"a file dragged onto the program: a console window of its own",
       {true, true, true},
       message,
       true},
      {"the same run, successful: nothing to keep", {true, true, true}, "", false},
      {"started from a console that another process shares", {false, true, true}, message, false},
      {"standard error redirected: the message is not on the screen",
       {true, false, true},
       message,
       false},
      {"a console without a window: no one could press a key", {true, true, false}, message, false},
      {"no console at all", {false, false, false}, message, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(waits_for_key(c.console, c.message), c.waits) << c.what;
}

}  // namespace
}  // namespace archive_split

// How a message reaches standard error: to a console as UTF-16 text, anywhere else as its bytes.
#include "standard_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace archive_split {
namespace {

TEST(ConsoleText, IsTheMessagesUtf16WithEveryLineEndedByCrLf) {
  const struct {
    std::string message;
    std::u16string text;
  } cases[] = {
      {"", u""},
      {"??? ERROR: can not open tweets.js.\n", u"??? ERROR: can not open tweets.js.\r\n"},
      {"??? ERROR: can not open \xD0\x96\xD0\xB6\xD0\xB6.js.\n",
       u"??? ERROR: can not open \u0416\u0436\u0436.js.\r\n"},  // Жжж
      {"??? ERROR: can not open \xE6\x97\xA5\xE6\x9C\xAC\\\xF0\x9F\x99\x82.js.\n",
       u"??? ERROR: can not open \u65E5\u672C\\\U0001F642.js.\r\n"},  // 日本, an emoji
      {"??? Invalid argument. \nusage: \n archive-split tweets.js\n",
       u"??? Invalid argument. \r\nusage: \r\n archive-split tweets.js\r\n"},
      // The first line's own CR LF, as the text stream would have written it.
      {"??? ERROR: unknown format, line 1, line_buff x\r\n.\n",
       u"??? ERROR: unknown format, line 1, line_buff x\r\r\n.\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(console_text(c.message), c.text) << c.message;
}

// Standard error in memory: a console that takes at most so many units a write, or a file.
class MemoryStandardError : public StandardError {
 public:
  explicit MemoryStandardError(bool console) : console_(console) {}

  bool is_console() override { return console_; }
  std::size_t write_console(std::u16string_view text) override {
    EXPECT_TRUE(console_);
    ++console_writes;
    if (console_writes == failing_console_write) return 0;
    const std::size_t count = std::min(text.size(), most_units_per_write);
    console.append(text.substr(0, count));
    return count;
  }
  bool write_bytes(std::string_view written) override {
    ++byte_writes;
    if (bytes_fail) return false;
    bytes.append(written);
    return true;
  }

  std::size_t most_units_per_write = 1000;
  std::optional<int> failing_console_write;
  bool bytes_fail = false;

  std::u16string console;
  std::string bytes;
  int console_writes = 0;
  int byte_writes = 0;

 private:
  const bool console_;
};

const std::string kMessage = "??? ERROR: can not open \xD0\x96\xD0\xB6\xD0\xB6.js.\n";

TEST(WriteMessage, AConsoleGetsTheConsoleTextAnythingElseTheBytes) {
  MemoryStandardError console(true);
  EXPECT_TRUE(write_message(kMessage, console));
  EXPECT_EQ(console.console, console_text(kMessage));
  EXPECT_EQ(console.byte_writes, 0);

  MemoryStandardError file(false);
  EXPECT_TRUE(write_message(kMessage, file));
  EXPECT_EQ(file.bytes, kMessage);  // the stream makes the CR LF
  EXPECT_EQ(file.console_writes, 0);
}

TEST(WriteMessage, AConsoleThatTakesLittleAtATimeGetsItAll) {
  for (const std::size_t most : {std::size_t{1}, std::size_t{3}, kMessage.size() - 1}) {
    SCOPED_TRACE(most);
    MemoryStandardError console(true);
    console.most_units_per_write = most;
    EXPECT_TRUE(write_message(kMessage, console));
    EXPECT_EQ(console.console, console_text(kMessage));
    EXPECT_EQ(static_cast<std::size_t>(console.console_writes),
              (console_text(kMessage).size() + most - 1) / most);
  }
}

// A write that fails ends the message there: nothing is tried again, nothing else is written.
TEST(WriteMessage, AFailedWriteIsNotTriedAgain) {
  for (const int failing : {1, 2, 5}) {
    SCOPED_TRACE(failing);
    MemoryStandardError console(true);
    console.most_units_per_write = 3;
    console.failing_console_write = failing;
    EXPECT_FALSE(write_message(kMessage, console));
    EXPECT_EQ(console.console_writes, failing);
    EXPECT_EQ(console.console, console_text(kMessage).substr(0, 3 * (failing - 1)));
    EXPECT_EQ(console.byte_writes, 0);
  }
  MemoryStandardError file(false);
  file.bytes_fail = true;
  EXPECT_FALSE(write_message(kMessage, file));
  EXPECT_EQ(file.byte_writes, 1);
}

// A successful run's empty message writes nothing at all.
TEST(WriteMessage, AnEmptyMessageWritesNothing) {
  for (const bool is_console : {true, false}) {
    MemoryStandardError standard_error(is_console);
    EXPECT_TRUE(write_message("", standard_error));
    EXPECT_EQ(standard_error.console_writes + standard_error.byte_writes, 0);
  }
}

}  // namespace
}  // namespace archive_split

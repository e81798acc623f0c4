/*
 * Tables pin down two scans of text that arrives in pieces: what the last line with text in it is,
 * and how many bytes at a block's end cannot be judged until more arrives. Both take starts_line,
 * since the first bytes of a piece may continue a line begun earlier.
 */
#include "line_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace archive_split {
namespace {

// Only LF and CRLF end a line, so "]\r" is not a bracket alone. A lone "\n" that does not start a
// line is the end of a longer one, hence other and not none.
TEST(LastTextLine, SkipsEmptyLinesAndLooksForTheClosingBracket) {
  const struct {
    std::string_view lines;
    bool starts_line;
    LastTextLine last;
  } cases[] = {
      {"  }\n]\n", true, LastTextLine::closing_bracket},
      {"  }\n]", true, LastTextLine::closing_bracket},
      {"]\r\n", true, LastTextLine::closing_bracket},
      {"]\n\n\r\n\n", true, LastTextLine::closing_bracket},
      {"]", true, LastTextLine::closing_bracket},
      {"]\n", false, LastTextLine::other},  // the end of a longer line
      {"]", false, LastTextLine::other},
      {"x]\n", true, LastTextLine::other},
      {" ]\n", true, LastTextLine::other},
      {"]\r", true, LastTextLine::other},
      {"] \n", true, LastTextLine::other},
      {"]\n  },\n", true, LastTextLine::other},
      {"]\n  }", true, LastTextLine::other},
      {"\n\r\n", true, LastTextLine::none},
      {"\n", false, LastTextLine::other},
      {"x\n\n", false, LastTextLine::other},
      {"", true, LastTextLine::none},
      {"", false, LastTextLine::none},
      {"\r\r\n", true, LastTextLine::other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(last_text_line(c.lines, c.starts_line), c.last)
        << "'" << c.lines << "' starts_line=" << c.starts_line;
  }
}

TEST(UndecidedTail, OnlyWhatCanStillBecomeASignificantLine) {
  const struct {
    std::string_view block;
    bool starts_line;
    // The length of the unfinished last line if it is at most 5 bytes, as "  },\r" is, else 0:
    // "abcde" waits, "abcdef" does not. The rest of a line begun earlier gives 0 too.
    std::size_t undecided;
  } cases[] = {
      {"a\n  },", true, 4}, {"a\n  },\r", true, 5}, {"a\n  },\r\n", true, 0},
      {"a\n]", true, 1},    {"a\n", true, 0},       {"abc\nabcdefg", true, 0},
      {"  },", true, 4},    {"  },", false, 0},     {"abcdef", true, 0},
      {"abcde", true, 5},   {"\nabcde", false, 5},  {"x\n\nab", true, 2},
      {"", true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(undecided_tail_length(c.block, c.starts_line), c.undecided)
        << "'" << c.block << "' starts_line=" << c.starts_line;
  }
}

}  // namespace
}  // namespace archive_split

#include "line_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace archive_split {
namespace {

// Every separator line found from `from` on, the search resumed after each one.
std::vector<SeparatorLine> all_separators(std::string_view text, std::size_t from,
                                          bool starts_line) {
  std::vector<SeparatorLine> found;
  for (auto line = next_separator_line(text, from, starts_line); line;
       line = next_separator_line(text, line->begin + line->length, starts_line)) {
    found.push_back(*line);
  }
  return found;
}

TEST(SeparatorSearch, WholeLinesTwoBlanksABraceACommaAndTheLineEnd) {
  const struct {
    std::string_view text;
    std::size_t from;
    bool starts_line;
    std::vector<SeparatorLine> found;
  } cases[] = {
      {"  },\n", 0, true, {{0, 5}}},
      {"  },\r\n", 0, true, {{0, 6}}},
      {"x\n  },\n", 0, true, {{2, 5}}},
      {"x\n  },\r\n", 0, false, {{2, 6}}},
      {"  },\n", 0, false, {}},  // the end of a line that began earlier
      {"  },\n  },\n  },\n", 0, true, {{0, 5}, {5, 5}, {10, 5}}},  // one right after another
      {"  },\r\n  },\r\n", 0, true, {{0, 6}, {6, 6}}},
      {"  },\n  },\n", 1, true, {{5, 5}}},  // one that begins before `from` is not looked at
      {"  },\n  },\n", 5, true, {{5, 5}}},
      {"x  },\n", 0, true, {}},
      {"\n   },\n", 0, true, {}},
      {"\n    },\n  },\n", 0, true, {{8, 5}}},  // nested deeper, then one
      {"\n  },", 0, true, {}},                  // its line end has not come yet
      {"\n  },\r", 0, true, {}},
      {"\n  }\n", 0, true, {}},
      {"},\n", 0, true, {}},
      {" },\n", 0, true, {}},
      {"  }}},\n  },\n", 0, true, {{7, 5}}},  // braces that are no separator's first
      {"\n  }, \n", 0, true, {}},
      {"", 0, true, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(all_separators(c.text, c.from, c.starts_line), c.found)
        << "'" << c.text << "' from " << c.from << " starts_line=" << c.starts_line;
  }
}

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

/*
 * Checks how the text of an archive is cut into chunks at the lines that part two records: exactly
 * two blanks, a brace and a comma, then LF or CR LF. The tests go from judging a single line,
 * through the record count that fills a chunk and the search across a longer text, to the call
 * that joins these and gives the text that closes a chunk. Each test walks a table of cases, and a
 * failed case does not stop the ones after it.
 */
#include "records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace archive_split {
namespace {

// The length takes in the line end, so it is 5 with LF and 6 with CR LF, and 0 means no separator
// line. Text behind the line end changes nothing, but a text that stops before its line feed gives
// 0, even when the CR is there.
TEST(SeparatorLine, OnlyTheExactLineWithItsLineEnd) {
  const struct {
    std::string_view text;
    std::size_t length;
  } cases[] = {
      {"  },\n", 5},  {"  },\r\n", 6},   {"  },\n  {\n", 5}, {"  },", 0},
      {"  },\r", 0},  {"  }\n", 0},      {"   },\n", 0},     {" },\n", 0},
      {"  }, \n", 0}, {"  },\r\r\n", 0}, {"\t},\n", 0},      {"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(separator_line_length(c.text), c.length) << c.text;
}

TEST(ChunkFull, EveryThousandthRecord) {
  // The last two rows sit at the top of the 64-bit range: 18446744073709551000 is the largest
  // multiple of 1000 that fits, and the largest value of all leaves a remainder of 615.
  const struct {
    std::uint64_t record_count;
    bool full;
  } cases[] = {{1, false},
               {999, false},
               {1000, true},
               {1001, false},
               {2000, true},
               {10000000, true},
               {18446744073709551000u, true},
               {18446744073709551615u, false}};
  for (const auto& c : cases)
    EXPECT_EQ(completes_chunk(c.record_count), c.full) << c.record_count;
}

// Every separator line found from `from` on, the search resumed after each one.
std::vector<SeparatorLine> all_separators(std::string_view text, std::size_t from,
                                          bool starts_line) {
  std::vector<SeparatorLine> found;
  // Resuming at begin + length steps over the found line and its line end, so neighbours are
  // neither missed nor found twice. For three lines of 5 characters the searches start at 0, 5, 10
  // and 15, and the last one ends the loop.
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
    // With false, a match at offset 0 does not count, while one behind a line feed inside the text
    // still does.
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

TEST(ChunkEnd, TheSeparatorThatFillsTheChunkAndItsClosingText) {
  const struct {
    const char* what;
    std::string lines;
    std::size_t from;
    std::uint64_t records_before;
    // The closing text takes over the line end of the separator, CR LF for CR LF.
    std::optional<ChunkEnd> end;
    std::uint64_t records_after;
  } cases[] = {
      {"no separator", "  }\n]\n", 0, 999, std::nullopt, 999},
      {"the thousandth", "x\n  },\n  {\n", 0, 999, ChunkEnd{{2, 5}, "  }\n]\n"}, 1000},
      {"with CR LF", "  },\r\n", 0, 1999, ChunkEnd{{0, 6}, "  }\r\n]\r\n"}, 2000},
      {"the second of two", "  },\n  },\n", 0, 998, ChunkEnd{{5, 5}, "  }\n]\n"}, 1000},
      {"counted short of a full chunk", "  },\n  },\n", 0, 0, std::nullopt, 2},
      {"looked for from `from` on", "  },\n  },\n", 5, 999, ChunkEnd{{5, 5}, "  }\n]\n"}, 1000},
      {"the last record closes without a comma", "  }\n", 0, 999, std::nullopt, 999},
      {"nested deeper", "    },\n", 0, 999, std::nullopt, 999},
  };
  for (const auto& c : cases) {
    // The count is raised in place by one for each separator passed, so each case needs a variable
    // of its own. From 998 the second separator makes 1000 and ends the chunk; from 0 two
    // separators end nothing, yet the count comes back as 2.
    std::uint64_t record_count = c.records_before;
    EXPECT_EQ(next_chunk_end(c.lines, c.from, true, record_count), c.end) << c.what;
    EXPECT_EQ(record_count, c.records_after) << c.what;
  }
}

}  // namespace
}  // namespace archive_split

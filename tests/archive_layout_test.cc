/*
 * Tables of literal inputs fix the text rules of a split: which first line counts as an archive's
 * header, which lines can end an archive, and how a chunk file's name is built from the archive's
 * path. The functions under test are handed plain strings, so no file is opened, and the tests
 * share no state and can run in any order. The chain they cover runs from a path to its stem, then
 * from a stem and an index to a name. Rows are checked with EXPECT, so one that fails does not
 * hide those after it.
 */
#include "archive_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace archive_split {
namespace {

using namespace std::string_view_literals;

// Whitespace may stand before the number and before the equals sign, but not between a sign and
// its digits: "part 3" passes, "part- 1" does not. The number's size is no ground for refusal, as
// the row of twenty nines exceeds 64 bits. What follows the equals sign is not judged here, so "=
// {" and a bare "=" pass too.
TEST(HeaderLine, PrefixNumberAndEqualsSign) {
  const struct {
    // The row with a NUL byte needs its sv suffix: built from a plain literal, the view would stop
    // at the NUL and merely repeat the "part0" row, which is refused as well.
    std::string_view line;
    bool accepted;
  } cases[] = {
      {"window.YTD.tweets.part0 = [\n", true},
      {"window.YTD.tweets.part12=[\n", true},
      {"window.YTD.tweets.part 3 = [\n", true},
      {"window.YTD.tweets.part\t3 = [\n", true},
      {"window.YTD.tweets.part-7 = [\n", true},
      {"window.YTD.tweets.part+7 = [\n", true},
      {"window.YTD.tweets.part0 =", true},
      {"window.YTD.tweets.part0 = {\n", true},
      {"window.YTD.tweets.part0\v\f\r=[\r\n", true},
      {"window.YTD.tweets.part99999999999999999999 = [\n", true},
      {"window.YTD.tweets.part0 = [ ]", true},
      {"window.YTD.tweets.part = [\n", false},
      {"window.YTD.tweets.part- 1 = [\n", false},
      {"window.YTD.tweets.part--1 = [\n", false},  // one sign at most
      {"window.YTD.tweets.part+-1 = [\n", false},
      {"window.YTD.tweets.part-+1 = [\n", false},
      {"window.YTD.tweets.part0 : [\n", false},
      {"window.YTD.tweets.part0 [\n", false},
      {"window.YTD.likes.part0 = [\n", false},
      {"window.YTD.tweets.part0\n", false},
      {"window.YTD.tweets.part0", false},
      {"window.YTD.tweets.part0\0 = [\n"sv, false},
      {" window.YTD.tweets.part0 = [\n", false},
      {"\xEF\xBB\xBFwindow.YTD.tweets.part0 = [\n", false},
      {"Window.YTD.tweets.part0 = [\n", false},
      {"window.YTD.tweets.part0\xA0= [\n", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_header_line(c.line), c.accepted) << c.line;
}

// At most one space may stand between the brackets, and after them only nothing, "\n" or "\r\n". A
// carriage return without its line feed is not a line end, so "[]\r" does not count.
TEST(HeaderLine, EmptyArrayIsTheLastTextBeforeTheLineEnd) {
  const struct {
    std::string_view header;
    bool empty;
  } cases[] = {
      {"window.YTD.tweets.part0 = []", true},      {"window.YTD.tweets.part0 = [ ]\n", true},
      {"window.YTD.tweets.part0 = []\r\n", true},  {"window.YTD.tweets.part0 = [\n", false},
      {"window.YTD.tweets.part0 = [  ]\n", false}, {"window.YTD.tweets.part0 = [] \n", false},
      {"window.YTD.tweets.part0 = []\n\n", false}, {"window.YTD.tweets.part0 = []\r", false},
      {"window.YTD.tweets.part0 = [ ]\r", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(header_opens_empty_array(c.header), c.empty) << c.header;
}

// A line of no bytes is not an empty line, which needs its line end, while a closing bracket may
// lack one because an archive can stop right after it.
TEST(EndLines, EmptyAndClosingBracketLinesExactly) {
  const struct {
    std::string_view line;
    bool empty;
    bool closing_bracket;
  } cases[] = {
      {"\n", true, false},    {"\r\n", true, false},   {"", false, false},
      {"\r", false, false},   {" \n", false, false},   {"\n\n", false, false},
      {"]", false, true},     {"]\n", false, true},    {"]\r\n", false, true},
      {"]\r", false, false},  {" ]\n", false, false},  {"] \n", false, false},
      {"]]\n", false, false}, {"]\n\n", false, false}, {"x]\n", false, false},
  };
  for (const auto& c : cases) {
    // Both predicates see each row, so a line that one accepts is also shown to be refused by the
    // other.
    EXPECT_EQ(is_empty_line(c.line), c.empty) << "'" << c.line << "'";
    EXPECT_EQ(is_closing_bracket_line(c.line), c.closing_bracket) << "'" << c.line << "'";
  }
}

// The folder part has to be set aside before the first dot is sought: in "data.old/tweets.js" the
// name starts after the slash, giving "data.old/tweets", where a search from the path's start
// would give "data".
TEST(Stem, FileNameCutAtItsFirstDotDirectoryKept) {
  const struct {
    std::string_view path;
    PathStyle style;
    // None when nothing of the file name is left before its first dot, as for "dir/" or
    // ".tweets.js"; this differs from an empty stem, which would not compare equal.
    std::optional<std::string_view> stem;
  } cases[] = {
      {"tweets.js", PathStyle::posix, "tweets"},
      {"tweets", PathStyle::posix, "tweets"},
      {"tweets.part1.js", PathStyle::posix, "tweets"},
      {"my tweets.js", PathStyle::posix, "my tweets"},
      {"./tweets.js", PathStyle::posix, "./tweets"},
      {"../x/tweets.js", PathStyle::posix, "../x/tweets"},
      {"data.old/tweets.js", PathStyle::posix, "data.old/tweets"},
      {"/a.b/c.d/t.js", PathStyle::posix, "/a.b/c.d/t"},
      {"a\\b.js", PathStyle::posix, "a\\b"},
      // On POSIX a backslash is a byte of the file name like any other, never a folder's end.
      {"x.y\\tweets.js", PathStyle::posix, "x"},
      {"a\\.js", PathStyle::posix, "a\\"},
      {"d/x.y\\t.js", PathStyle::posix, "d/x"},
      {".tweets.js", PathStyle::posix, std::nullopt},
      {"./.tweets.js", PathStyle::posix, std::nullopt},
      {"dir/", PathStyle::posix, std::nullopt},
      {".", PathStyle::posix, std::nullopt},
      {"..", PathStyle::posix, std::nullopt},
      {"", PathStyle::posix, std::nullopt},
      {"C:tweets.js", PathStyle::posix, "C:tweets"},
      {"C:.tweets.js", PathStyle::posix, "C:"},  // no drives on POSIX: "C:" is a file name's start
      {"C:tweets.js", PathStyle::windows, "C:tweets"},
      {"C:.tweets.js", PathStyle::windows, std::nullopt},
      {"c:\\data.old\\tweets.js", PathStyle::windows, "c:\\data.old\\tweets"},
      {"data.old/tweets.js", PathStyle::windows, "data.old/tweets"},
      {"c:.tweets.js", PathStyle::windows, std::nullopt},
      {"data.old\\tweets.js", PathStyle::windows, "data.old\\tweets"},
      {"data.old/x\\tweets.js", PathStyle::windows, "data.old/x\\tweets"},
      {".\\tweets.js", PathStyle::windows, ".\\tweets"},
      {"..\\tweets.js", PathStyle::windows, "..\\tweets"},
      {"a\\.js", PathStyle::windows, std::nullopt},
      {"C:", PathStyle::windows, std::nullopt},
      {"1:tweets.js", PathStyle::windows, "1:tweets"},
      {"Z:.tweets.js", PathStyle::windows, std::nullopt},  // the last drive letters too
      {"z:.tweets.js", PathStyle::windows, std::nullopt},
      {"Z:tweets.js", PathStyle::windows, "Z:tweets"},
      {"A:.tweets.js", PathStyle::windows, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(derive_stem(c.path, c.style), c.stem)
        << c.path << (c.style == PathStyle::windows ? " (windows)" : " (posix)");
  }
}

// The index is padded to four digits and simply grows wider from 10000 on, so from there the names
// no longer sort as text in the order of their indexes.
TEST(ChunkFileName, FourDigitsAtLeastNeverCut) {
  const struct {
    std::string_view stem;
    // The last row holds the largest 64-bit value, whose twenty digits must all appear in the
    // name.
    std::uint64_t index;
    std::string_view name;
  } cases[] = {
      {"tweets", 0, "tweets-0000.js"},
      {"tweets", 42, "tweets-0042.js"},
      {"tweets", 100, "tweets-0100.js"},
      {"tweets", 999, "tweets-0999.js"},
      {"tweets", 9999, "tweets-9999.js"},
      {"tweets", 10000, "tweets-10000.js"},
      {"./my tweets", 123456, "./my tweets-123456.js"},
      {"C:", 0, "C:-0000.js"},
      {"t", 18446744073709551615u, "t-18446744073709551615.js"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chunk_file_name(c.stem, c.index), c.name);
}

}  // namespace
}  // namespace archive_split

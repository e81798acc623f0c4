// What a message shows of a path or a line: printable UTF-8 as it is, every other byte escaped.
#include "messages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace archive_split::messages {
namespace {

// Many rows sit on the edges of the ranges that pass: U+00A0 just after the C1 controls, U+07FF as
// the last character of two bytes, U+D7FF and U+E000 on either side of the surrogates, U+10FFFF as
// the last of all. Tab passes although it is a control. A backslash passes too and is not doubled,
// so a path that really contains the four characters \x1B looks the same as an escaped ESC byte.
TEST(Shown, PrintableUtf8PassesByteForByte) {
  const std::string cases[] = {
      "",
      "tweets.js",
      "my tweets\t(old).js",
      " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~",
      "\xC2\xA0\xC2\xA9\xC3\xBF",            // U+00A0, the first printable after C1
      "\xD0\x96\xD0\xB6\xD0\xB6.js",         // Жжж
      "\xDF\x80\xDF\xBF",                    // U+07C0, U+07FF: the last lead byte of two
      "\xE6\x97\xA5\xE6\x9C\xAC/tweets.js",  // 日本
      "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",  // U+0800, U+D7FF, U+E000, U+FFFF
      "\xF0\x90\x80\x80\xF0\x9F\x99\x82\xF4\x8F\xBF\xBF",  // U+10000, an emoji, U+10FFFF
      // The neighbours of what is escaped for reordering text: U+061B, U+061D, U+200D, U+2010,
      // U+2027, U+202F, U+2065, U+206A.
      "\xD8\x9B\xD8\x9D\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
      "window.YTD.tweets.part0 = [",
  };
  for (const std::string& text : cases)
    EXPECT_EQ(shown(text), text) << text;
}

// Each escaped byte becomes \x and two upper case hex digits, so a character that is refused as a
// whole, such as U+202E, gives three escapes. A broken sequence costs only its own bytes: in E6 97
// 5A the first two are escaped and the Z is kept, and in E4 B8 C3 A9 reading starts afresh at C3,
// so the é made of the last two bytes passes.
TEST(Shown, EveryByteOfAControlOrOfNoCharacterIsEscaped) {
  const struct {
    const char* what;
    // Rows with a NUL inside pass a length, as a string built from a plain literal would stop at
    // the first NUL. The C1 row splits its literal before "2J" because a hex escape takes in every
    // hex digit that follows, and \x9B2 would be one escape too large for a char.
    std::string text;
    // A doubled backslash here is an escape spelled out in the message; a single one is a raw byte
    // that passes. "\\xE4\\xB8\xC3\xA9" therefore expects two bytes escaped and two kept.
    std::string shown;
  } cases[] = {
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"the C0 controls before tab", std::string("\0\x01\x07\x08", 4), "\\x00\\x01\\x07\\x08"},
      {"line feed, vertical tab, form feed and carriage return", "\n\x0B\x0C\r",
       "\\x0A\\x0B\\x0C\\x0D"},
      {"the rest of C0", "\x0E\x1A\x1B\x1F", "\\x0E\\x1A\\x1B\\x1F"},
      {"an escape sequence", "\x1B[2J\x1B]0;owned\x07x", "\\x1B[2J\\x1B]0;owned\\x07x"},
      {"DEL", "a\x7F", "a\\x7F"},
      {"C1 controls",
       "\xC2\x80\xC2\x9B"
       "2J\xC2\x9F",
       "\\xC2\\x80\\xC2\\x9B2J\\xC2\\x9F"},
      {"a byte-order mark at the start", "\xEF\xBB\xBFwindow", "\\xEF\\xBB\\xBFwindow"},
      {"a byte-order mark inside", "a\xEF\xBB\xBF", "a\\xEF\\xBB\\xBF"},
      // What reorders text on a terminal: "invoice<U+202E>sj.exe" would read as "invoiceexe.js".
      {"a right-to-left override", "invoice\xE2\x80\xAEsj.exe", "invoice\\xE2\\x80\\xAEsj.exe"},
      {"the Arabic letter mark", "\xD8\x9C", "\\xD8\\x9C"},
      {"left-to-right and right-to-left marks", "\xE2\x80\x8E\xE2\x80\x8F",
       "\\xE2\\x80\\x8E\\xE2\\x80\\x8F"},
      {"embeddings, the pop and the overrides, U+202A to U+202E",
       "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
       "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD\\xE2\\x80\\xAE"},
      {"isolates, U+2066 to U+2069", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
       "\\xE2\\x81\\xA6\\xE2\\x81\\xA7\\xE2\\x81\\xA8\\xE2\\x81\\xA9"},
      {"line and paragraph separators", "a\xE2\x80\xA8\xE2\x80\xA9",
       "a\\xE2\\x80\\xA8\\xE2\\x80\\xA9"},
      {"overlong forms", "\xC0\xAF\xC1\xBF\xE0\x80\xAF\xF0\x8F\xBF\xBF",
       "\\xC0\\xAF\\xC1\\xBF\\xE0\\x80\\xAF\\xF0\\x8F\\xBF\\xBF"},
      {"surrogates", "\xED\xA0\x80\xED\xBF\xBF", "\\xED\\xA0\\x80\\xED\\xBF\\xBF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80\xF5\x80\x80\x80",
       "\\xF4\\x90\\x80\\x80\\xF5\\x80\\x80\\x80"},
      {"bytes that begin no sequence", "\xF8\xFE\xFF", "\\xF8\\xFE\\xFF"},
      {"stray continuation bytes", "a\x80\xBF", "a\\x80\\xBF"},
      {"a continuation byte above BF, second", "\xC4\xC0", "\\xC4\\xC0"},
      {"a continuation byte above BF, third", "\xE4\xB8\xC0", "\\xE4\\xB8\\xC0"},
      {"a continuation byte above BF, fourth", "\xF0\x9F\x99\xC0", "\\xF0\\x9F\\x99\\xC0"},
      {"a continuation byte above BF before a character", "\xE4\xB8\xC3\xA9", "\\xE4\\xB8\xC3\xA9"},
      {"sequences cut short by the end", "\xC4", "\\xC4"},
      {"sequences cut short by the end, longer", "x\xE6\x97", "x\\xE6\\x97"},
      {"sequences cut short by the end, longest", "\xF0\x9F\x99", "\\xF0\\x9F\\x99"},
      {"a sequence cut short by a character, which is kept", "\xE6\x97Z\xE6\x97\xA5",
       "\\xE6\\x97Z\xE6\x97\xA5"},
      {"a sequence cut short by a control", "\xC4\n", "\\xC4\\x0A"},
      {"lower case letters never", "\xAB\xCD\xEF", "\\xAB\\xCD\\xEF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(c.text), c.shown) << c.what;
}

// A sequence is judged by the bytes of the text alone, whatever follows them in memory.
TEST(Shown, ASequenceCutShortByTheTextsEndIsEscapedWhateverFollowsIt) {
  // The characters take bytes 0 to 1, 2 to 4 and 5 to 8. Each of the first three rows cuts one of
  // them just before its last byte: start 5 and length 3 leave out the 0x82 that would complete
  // the emoji.
  const std::string whole = "\xC4\x81\xE6\x97\xA5\xF0\x9F\x99\x82";  // ā, 日 and an emoji
  const struct {
    std::size_t start, length;
    std::string shown;
  } cases[] = {
      {0, 1, "\\xC4"},
      {2, 2, "\\xE6\\x97"},
      {5, 3, "\\xF0\\x9F\\x99"},
      {0, 9, whole},
  };
  // The view is cut, not a string, because cutting a view copies nothing: the byte that completes
  // the character still lies right after the end. Code that read past the end would find a whole
  // character and pass it, and the row would fail.
  for (const auto& c : cases)
    EXPECT_EQ(shown(std::string_view(whole).substr(c.start, c.length)), c.shown) << c.shown;
}

// A message that takes several names gets the awkward path in each position in turn, with plain
// names in the others. An argument put into the text without escaping thus fails a row of its own.
TEST(Messages, ShowEveryPathAndLineSafely) {
  const std::string path = "a\x1B[31m\xFF.js";
  // Only two bytes change, the ESC and the 0xFF that no UTF-8 text contains; "[31m" is printable
  // and stays, harmless to a terminal without the ESC before it.
  const std::string path_shown = "a\\x1B[31m\\xFF.js";
  const struct {
    std::string message;
    // The whole text is compared exactly, the spaces before the line breaks in the usage message
    // and the closing line end included.
    std::string expected;
  } cases[] = {
      {usage(path), "??? Invalid argument. \nusage: \n " + path_shown + " tweets.js\n"},
      {cannot_open(path), "??? ERROR: can not open " + path_shown + ".\n"},
      {cannot_read(path), "??? ERROR: can not read " + path_shown + ".\n"},
      {no_stem(path), "??? ERROR: sscanf return error, " + path_shown + ".\n"},
      {chunk_is_the_archive(path), "??? ERROR: " + path_shown + " is the archive itself.\n"},
      {chunk_is_an_earlier_one(path, "tweets-0000.js"),
       "??? ERROR: " + path_shown + " is the chunk file tweets-0000.js.\n"},
      {chunk_is_an_earlier_one("tweets-0001.js", path),
       "??? ERROR: tweets-0001.js is the chunk file " + path_shown + ".\n"},
      {cannot_write(path), "??? ERROR: can not write " + path_shown + ".\n"},
      {unexpected_end(path), "??? ERROR: unexpected end of " + path_shown + ".\n"},
      {too_many_archives(path, 100),
       "??? ERROR: too many archives for one job, at most 100: " + path_shown + " is one more.\n"},
      {archives_share_chunk_files(path, "b/tweets.js", "tweets-0000.js"),
       "??? ERROR: " + path_shown + " and b/tweets.js would both write tweets-0000.js.\n"},
      {archives_share_chunk_files("a/tweets.js", path, "tweets-0000.js"),
       "??? ERROR: a/tweets.js and " + path_shown + " would both write tweets-0000.js.\n"},
      {archives_share_chunk_files("a/tweets.js", "b/tweets.js", path),
       "??? ERROR: a/tweets.js and b/tweets.js would both write " + path_shown + ".\n"},
      {archive_listed_twice(path, "tweets-0000.js"),
       "??? ERROR: " + path_shown + " is listed twice, and would write tweets-0000.js twice.\n"},
      {archive_listed_twice("tweets.js", path),
       "??? ERROR: tweets.js is listed twice, and would write " + path_shown + " twice.\n"},
      {export_lacks_part(path, "tweets-part1.js"),
       "The export may be incomplete: it holds " + path_shown + " but no tweets-part1.js.\n"},
      {export_lacks_part("data/tweets-part2.js", path),
       "The export may be incomplete: it holds data/tweets-part2.js but no " + path_shown + ".\n"},
      {no_archive(), "??? ERROR: no archive to split.\n"},
      {cannot_open("tweets.js"), "??? ERROR: can not open tweets.js.\n"},
      {usage("archive-split"), "??? Invalid argument. \nusage: \n archive-split tweets.js\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.message, c.expected);
}

// The line keeps its own line end, which stands where a terminal expects one; every other byte
// of it is shown as any text is.
TEST(Messages, UnknownFormatKeepsTheLinesOwnLineEnd) {
  // Each expected message is this start, the row's line and then ".\n". A line that keeps its line
  // end therefore leaves the full stop on a line of its own, and an empty line puts it right after
  // the space.
  const std::string start = "??? ERROR: unknown format, line 1, line_buff ";
  const struct {
    // The row beginning with PK gives its length, 12 bytes with the final LF, because it holds two
    // NULs.
    std::string line;
    // Only a final LF, or a final CR and LF together, stays raw. In "a\rb\nc\r\n" the earlier CR
    // and LF are escaped, so the line cannot break the message in the middle.
    std::string shown;
  } cases[] = {
      {"window.YTD.like.part0 = [\n", "window.YTD.like.part0 = [\n"},
      {"window.YTD.like.part0 = [\r\n", "window.YTD.like.part0 = [\r\n"},
      {"window.YTD.like.part0 = [", "window.YTD.like.part0 = ["},
      {"\xEF\xBB\xBFwindow.YTD.tweets.part0 = [\n", "\\xEF\\xBB\\xBFwindow.YTD.tweets.part0 = [\n"},
      {"a\rb\nc\r\n", "a\\x0Db\\x0Ac\r\n"},
      {"a\r", "a\\x0D"},          // a CR alone is no line end
      {"a\n\r", "a\\x0A\\x0D"},   // nor is an LF that something follows
      {"a\r\r\n", "a\\x0D\r\n"},  // the CR before the line end's is
      {std::string("PK\x03\x04\0\0\x1B[2J\xFF\n", 12), "PK\\x03\\x04\\x00\\x00\\x1B[2J\\xFF\n"},
      {"\n", "\n"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unknown_format(c.line), start + c.shown + ".\n") << c.shown;
}

}  // namespace
}  // namespace archive_split::messages

/*
 * Runs decode_utf8 over a table of byte strings, comparing the length it reports and, for accepted
 * sequences, the code point. The rows sit on both sides of the encoding's limits, so a bound off
 * by one in the decoder fails a row.
 */
#include "utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace archive_split {
namespace {

TEST(Utf8, EachWellFormedSequenceAndNothingElse) {
  const struct {
    // A view made from a bare literal stops at the first NUL, so the NUL row passes its length of
    // 1; otherwise its text would be empty.
    std::string_view text;
    // Length 0 marks a refusal. Only the first character counts: DF 80 followed by x gives 0x1F <<
    // 6 = 0x7C0, length 2.
    Utf8Character character;
  } cases[] = {
      {"a", {'a', 1}},
      {std::string_view("\0", 1), {0, 1}},
      {"\x7F", {0x7F, 1}},
      {"\xC2\x80", {0x80, 2}},
      {"\xDF\xBF", {0x7FF, 2}},
      {"\xDF\x80x", {0x7C0, 2}},
      {"\xE0\xA0\x80", {0x800, 3}},
      {"\xED\x9F\xBF", {0xD7FF, 3}},
      {"\xED\xA0\x80", {0xD800, 3}},  // a surrogate, as a name from Windows may hold
      {"\xED\xBF\xBF", {0xDFFF, 3}},
      {"\xEE\x80\x80", {0xE000, 3}},
      {"\xEF\xBF\xBF", {0xFFFF, 3}},
      {"\xF0\x90\x80\x80", {0x10000, 4}},
      {"\xF4\x8F\xBF\xBF", {0x10FFFF, 4}},
      {"\x80", {0, 0}},  // a continuation byte alone
      {"\xBF", {0, 0}},
      {"\xC0\xAF", {0, 0}},  // overlong
      {"\xC1\xBF", {0, 0}},
      {"\xE0\x9F\xBF", {0, 0}},
      {"\xF0\x8F\xBF\xBF", {0, 0}},
      {"\xF4\x90\x80\x80", {0, 0}},  // past U+10FFFF
      {"\xF5\x80\x80\x80", {0, 0}},
      {"\xFF", {0, 0}},
      {"\xC2", {0, 0}},  // cut short
      {"\xE4\xB8", {0, 0}},
      {"\xF0\x9F\x99", {0, 0}},
      {"\xC2\xC0", {0, 0}},  // a continuation byte above BF
      {"\xE4\xB8\xC0", {0, 0}},
      {"\xF0\x9F\x99\xC0", {0, 0}},
      {"\xE4\x7F\x80", {0, 0}},  // below 80
  };
  for (const auto& c : cases) {
    const Utf8Character read = decode_utf8(c.text);
    EXPECT_EQ(read.length, c.character.length) << testing::PrintToString(c.text);
    // A refused row leaves the code unchecked, so its 0 there is only filler.
    if (c.character.length > 0) {
      EXPECT_EQ(read.code, c.character.code) << testing::PrintToString(c.text);
    }
  }
}

}  // namespace
}  // namespace archive_split

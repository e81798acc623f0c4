// Paths between UTF-16 and UTF-8: every name Windows can hold comes back as it was.
#include "utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace archive_split {
namespace {

TEST(Utf16, BothWaysForEveryKindOfName) {
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"tweets.js", "tweets.js"},
      {u"", ""},
      {u"\u0101.js", "\xC4\x81.js"},                              // ā: two bytes
      {u"\u65E5\u672C\\t.js", "\xE6\x97\xA5\xE6\x9C\xAC\\t.js"},  // 日本: three bytes each
      {u"\U0001F642", "\xF0\x9F\x99\x82"},                        // an emoji: a surrogate pair
      {u"\u007F\u0080\u07FF\u0800\uFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {std::u16string{char16_t{0xD800}, u'x'}, "\xED\xA0\x80x"},  // an unpaired high
      {std::u16string{u'x', char16_t{0xDFFF}}, "x\xED\xBF\xBF"},  // an unpaired low
      {std::u16string{char16_t{0xDC00}, char16_t{0xD800}}, "\xED\xB0\x80\xED\xA0\x80"},
      // The first and the last code points of four bytes, and those just inside
      // a surrogate's bounds.
      {u"\U00010000", "\xF0\x90\x80\x80"},  // D800 DC00
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},  // DBFF DFFF
      {u"\U0001F3FF", "\xF0\x9F\x8F\xBF"},  // D83C DFFF
      {u"\U0001F400", "\xF0\x9F\x90\x80"},  // D83D DC00
      {u"\U00020BB7", "\xF0\xA0\xAE\xB7"},  // 𠮷: D842 DFB7
      // Units just outside and just inside the surrogates' bounds.
      {std::u16string{char16_t{0xD7FF}, char16_t{0xDC00}}, "\xED\x9F\xBF\xED\xB0\x80"},
      {std::u16string{char16_t{0xD800}, char16_t{0xE000}}, "\xED\xA0\x80\xEE\x80\x80"},
      {std::u16string{char16_t{0xDBFF}, char16_t{0xE000}}, "\xED\xAF\xBF\xEE\x80\x80"},
      {std::u16string{char16_t{0xDBFF}, char16_t{0xDBFF}}, "\xED\xAF\xBF\xED\xAF\xBF"},
      {std::u16string{char16_t{0xDC00}, char16_t{0xDC00}}, "\xED\xB0\x80\xED\xB0\x80"},
      {std::u16string{char16_t{0xDFFF}, char16_t{0xDC00}}, "\xED\xBF\xBF\xED\xB0\x80"},
      {std::u16string{char16_t{0xE000}, char16_t{0xDC00}}, "\xEE\x80\x80\xED\xB0\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8) << c.utf8;
    EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.utf8;
  }
}

TEST(Utf16, BytesOfNoSequenceBecomeReplacementCharacters) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"\x80", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // an overlong slash
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // another
      {"\xC4", u"\uFFFD"},                                // cut short
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"a\xFFz", u"a\uFFFDz"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16);
}

}  // namespace
}  // namespace archive_split

#include "find_byte.h"

#include <gtest/gtest.h>

#include <string>

#include "crash_report.h"
#include "guarded_bytes.h"

namespace archive_split {
namespace {

// Every length up to past four groups of 64 bytes, the byte wanted at every place or nowhere,
// and a byte like it (one bit off) everywhere else.
TEST(FindByte, AtEveryPlaceOfEveryLength) {
  for (std::size_t length = 0; length <= 300; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      std::string bytes(length, '|');  // '}' with one bit off
      if (at < length) bytes[at] = '}';
      const char* const begin = bytes.data();
      const char* const end = begin + length;
      const char* const expected = at < length ? begin + at : nullptr;
      ASSERT_EQ(find_byte(begin, end, '}'), expected) << length << " " << at;
      ASSERT_EQ(find_either_byte(begin, end, '\r', '}'), expected) << length << " " << at;
      if (at < length) bytes[at] = '\r';
      ASSERT_EQ(find_either_byte(begin, end, '\r', '}'), expected) << length << " " << at;
    }
  }
}

// No search looks at a byte outside the bytes it is given, however few are left after its last
// whole group: the bytes end, or begin, where memory that cannot be read does.
TEST(FindByte, NoLoadOutsideTheBytes) {
  testing::GuardedBytes memory(300);
  for (std::size_t length = 1; length <= 300; ++length) {
    for (const bool at_end : {true, false}) {
      const testing::CrashNote note("searching " + std::to_string(length) + " bytes that " +
                                    (at_end ? "end" : "begin") + " where memory cannot be read");
      std::string bytes(length, '|');
      std::span<char> laid = at_end ? memory.at_end(bytes) : memory.at_start(bytes);
      const char* const begin = laid.data();
      const char* const end = begin + length;
      ASSERT_EQ(find_byte(begin, end, '}'), nullptr) << length;
      ASSERT_EQ(find_either_byte(begin, end, '\r', '}'), nullptr) << length;
      bytes.back() = '}';
      laid = at_end ? memory.at_end(bytes) : memory.at_start(bytes);
      ASSERT_EQ(find_byte(begin, end, '}'), end - 1) << length;
      ASSERT_EQ(find_either_byte(begin, end, '\r', '}'), end - 1) << length;
    }
  }
}

// The first of several is found, wherever the others stand.
TEST(FindByte, TheFirstOfSeveral) {
  std::string bytes(200, 'x');
  for (const std::size_t first : {0, 15, 16, 63, 64, 65, 127, 150}) {
    std::string text = bytes;
    text[first] = '}';
    text[first + 1] = '}';
    text[199] = '}';
    EXPECT_EQ(find_byte(text.data(), text.data() + text.size(), '}'), text.data() + first);
    text[first] = '\x1A';
    EXPECT_EQ(find_either_byte(text.data(), text.data() + text.size(), '\x1A', '}'),
              text.data() + first);
  }
}

}  // namespace
}  // namespace archive_split

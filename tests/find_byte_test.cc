#include "find_byte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "crash_report.h"
#include "guarded_bytes.h"

namespace archive_split {
namespace {

// One way of scanning: the one the program chooses, and each that the processor may run.
struct ScanPath {
  const char* name;
  const char* (*find_byte)(const char*, const char*, char);
  const char* (*find_either_byte)(const char*, const char*, char, char);
  // Why this machine cannot run the path; null when it can.
  const char* (*missing)();
};

void PrintTo(const ScanPath& path, std::ostream* out) {
  *out << path.name;
}

const char* (*const kNothingMissing)() = [] { return static_cast<const char*>(nullptr); };

const ScanPath kScanPaths[] = {
    {"Chosen", find_byte, find_either_byte, kNothingMissing},
#ifdef __SSE2__
    {"Sse2", find_byte_detail::find_byte_16, find_byte_detail::find_either_byte_16,
     kNothingMissing},
#elif defined(__wasm_simd128__)
    {"Simd128", find_byte_detail::find_byte_16, find_byte_detail::find_either_byte_16,
     kNothingMissing},
#endif
#ifdef ARCHIVE_SPLIT_AVX2_SCANS
    {"Avx2", find_byte_detail::find_byte_avx2, find_byte_detail::find_either_byte_avx2,
     [] { return find_byte_detail::has_avx2() ? nullptr : "this processor has no AVX2"; }},
#else
    {"Avx2", nullptr, nullptr, [] { return "a build for a processor other than x86"; }},
#endif
};

class FindByte : public ::testing::TestWithParam<ScanPath> {
 protected:
  void SetUp() override {
    if (const char* const reason = GetParam().missing()) GTEST_SKIP() << reason;
  }
};

// Every length up to past four groups of 64 bytes, the byte wanted at every place or nowhere,
// and a byte like it (one bit off) everywhere else; the bytes start at every place in a group of
// 32 and end where their memory ends, so that a look past either end shows under the sanitizers.
TEST_P(FindByte, AtEveryPlaceOfEveryLength) {
  const ScanPath& path = GetParam();
  for (const std::size_t offset : {0, 1, 15, 31}) {
    for (std::size_t length = 0; length <= 300; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        // '}' with one bit off; a byte at least, so that even no bytes have a place.
        std::vector<char> memory(std::max<std::size_t>(offset + length, 1), '|');
        const char* const begin = memory.data() + offset;
        const char* const end = begin + length;
        if (at < length) memory[offset + at] = '}';
        const char* const expected = at < length ? begin + at : nullptr;
        ASSERT_EQ(path.find_byte(begin, end, '}'), expected)
            << offset << " " << length << " " << at;
        ASSERT_EQ(path.find_either_byte(begin, end, '\r', '}'), expected)
            << offset << " " << length << " " << at;
        if (at < length) memory[offset + at] = '\r';
        ASSERT_EQ(path.find_either_byte(begin, end, '\r', '}'), expected)
            << offset << " " << length << " " << at;
      }
    }
  }
}

// No search looks at a byte outside the bytes it is given, however few are left after its last
// whole group: the bytes end, or begin, where memory that cannot be read does, so that a look
// past either end stops the test at once, sanitizers or not.
TEST_P(FindByte, NoLoadOutsideTheBytes) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "WebAssembly's memory has no page that cannot be read";
#endif
  const ScanPath& path = GetParam();
  testing::GuardedBytes memory(300);
  for (std::size_t length = 1; length <= 300; ++length) {
    for (const bool at_end : {true, false}) {
      const testing::CrashNote note(std::string(path.name) + ": searching " +
                                    std::to_string(length) + " bytes that " +
                                    (at_end ? "end" : "begin") + " where memory cannot be read");
      std::string bytes(length, '|');
      std::span<char> laid = at_end ? memory.at_end(bytes) : memory.at_start(bytes);
      const char* const begin = laid.data();
      const char* const end = begin + length;
      ASSERT_EQ(path.find_byte(begin, end, '}'), nullptr) << length;
      ASSERT_EQ(path.find_either_byte(begin, end, '\r', '}'), nullptr) << length;
      bytes.back() = '}';
      laid = at_end ? memory.at_end(bytes) : memory.at_start(bytes);
      ASSERT_EQ(path.find_byte(begin, end, '}'), end - 1) << length;
      ASSERT_EQ(path.find_either_byte(begin, end, '\r', '}'), end - 1) << length;
    }
  }
}

// The first of several is found, wherever the others stand.
TEST_P(FindByte, TheFirstOfSeveral) {
  const ScanPath& path = GetParam();
  std::string bytes(200, 'x');
  for (const std::size_t first : {0, 15, 16, 31, 32, 33, 63, 64, 65, 95, 127, 150}) {
    std::string text = bytes;
    text[first] = '}';
    text[first + 1] = '}';
    text[199] = '}';
    EXPECT_EQ(path.find_byte(text.data(), text.data() + text.size(), '}'), text.data() + first)
        << first;
    text[first] = '\x1A';
    EXPECT_EQ(path.find_either_byte(text.data(), text.data() + text.size(), '\x1A', '}'),
              text.data() + first)
        << first;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryScanPath, FindByte, ::testing::ValuesIn(kScanPaths),
                         [](const ::testing::TestParamInfo<ScanPath>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace archive_split

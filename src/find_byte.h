// The searches for a byte that every scan of the archive's bytes is built on.
#pragma once

#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace archive_split {

#ifdef __SSE2__
namespace find_byte_detail {

// The first of 16 bytes at `at` that `matches` marks, given that one does.
inline const char* first_marked(const char* at, int marks) {
  return at + __builtin_ctz(static_cast<unsigned>(marks));
}

// The first byte in [`begin`, `end`) that `matches(bytes)` marks in its group of 16; where there
// is none in the whole groups, the start of the fewer than 16 bytes left, which the caller looks
// at one by one. Sixty-four bytes a step while that many are left: four loads, their marks OR-ed,
// one test.
template <typename Matches>
const char* find_marked(const char* begin, const char* end, Matches matches) {
  const auto load = [](const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  for (; end - begin >= 64; begin += 64) {
    const __m128i a = matches(load(begin));
    const __m128i b = matches(load(begin + 16));
    const __m128i c = matches(load(begin + 32));
    const __m128i d = matches(load(begin + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
    const __m128i groups[] = {a, b, c, d};
    for (const __m128i& group : groups) {
      if (const int marks = _mm_movemask_epi8(group); marks != 0) {
        return first_marked(begin, marks);
      }
      begin += 16;
    }
  }
  for (; end - begin >= 16; begin += 16) {
    if (const int marks = _mm_movemask_epi8(matches(load(begin))); marks != 0) {
      return first_marked(begin, marks);
    }
  }
  return begin;  // fewer than 16 bytes are left, none of them looked at
}

}  // namespace find_byte_detail
#endif

/// The first `byte` in [`begin`, `end`), or null.
inline const char* find_byte(const char* begin, const char* end, char byte) {
#if defined(_WIN32) && defined(__SSE2__)
  // The C runtime's memchr on Windows looks at one byte at a time.
  const __m128i wanted = _mm_set1_epi8(byte);
  begin = find_byte_detail::find_marked(
      begin, end, [wanted](__m128i bytes) { return _mm_cmpeq_epi8(bytes, wanted); });
  for (; begin != end; ++begin) {
    if (*begin == byte) return begin;
  }
  return nullptr;
#else
  return static_cast<const char*>(std::memchr(begin, byte, static_cast<std::size_t>(end - begin)));
#endif
}

/// The first `one` or `other` in [`begin`, `end`), or null.
inline const char* find_either_byte(const char* begin, const char* end, char one, char other) {
#ifdef __SSE2__
  const __m128i first = _mm_set1_epi8(one);
  const __m128i second = _mm_set1_epi8(other);
  begin = find_byte_detail::find_marked(begin, end, [first, second](__m128i bytes) {
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second));
  });
#endif
  for (; begin != end; ++begin) {
    if (*begin == one || *begin == other) return begin;
  }
  return nullptr;
}

}  // namespace archive_split

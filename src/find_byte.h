// The searches for a byte that every scan of the archive's bytes is built on.
#pragma once

#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace archive_split {

/// The first `byte` in [`begin`, `end`), or null.
inline const char* find_byte(const char* begin, const char* end, char byte) {
#if defined(_WIN32) && defined(__SSE2__)
  // The C runtime's memchr on Windows looks at one byte at a time; this looks at sixteen.
  const __m128i wanted = _mm_set1_epi8(byte);
  for (; end - begin >= 16; begin += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted));
    if (found != 0) return begin + __builtin_ctz(static_cast<unsigned>(found));
  }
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
  for (; end - begin >= 16; begin += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    const int found = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second)));
    if (found != 0) return begin + __builtin_ctz(static_cast<unsigned>(found));
  }
#endif
  for (; begin != end; ++begin) {
    if (*begin == one || *begin == other) return begin;
  }
  return nullptr;
}

}  // namespace archive_split

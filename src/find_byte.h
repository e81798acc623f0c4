// The searches for a byte that every scan of the archive's bytes is built on.
#pragma once

#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// Scans of 32 bytes at a time, for processors that have AVX2, chosen while the program runs.
#define ARCHIVE_SPLIT_AVX2_SCANS 1
#endif

namespace archive_split {

#ifdef __SSE2__
namespace find_byte_detail {

// The first of 16 bytes at `at` that `matches` marks, given that one does.
inline const char* first_marked(const char* at, unsigned marks) {
  return at + __builtin_ctz(marks);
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
  const auto marks_of = [](__m128i group) {
    return static_cast<unsigned>(_mm_movemask_epi8(group));
  };
  for (; end - begin >= 64; begin += 64) {
    const __m128i a = matches(load(begin));
    const __m128i b = matches(load(begin + 16));
    const __m128i c = matches(load(begin + 32));
    const __m128i d = matches(load(begin + 48));
    if (marks_of(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
    const __m128i groups[] = {a, b, c, d};
    for (const __m128i& group : groups) {
      if (const unsigned marks = marks_of(group); marks != 0) return first_marked(begin, marks);
      begin += 16;
    }
  }
  for (; end - begin >= 16; begin += 16) {
    if (const unsigned marks = marks_of(matches(load(begin))); marks != 0) {
      return first_marked(begin, marks);
    }
  }
  return begin;  // fewer than 16 bytes are left, none of them looked at
}

/// The first `one` or `other` in [`begin`, `end`), or null: 16 bytes at a time.
inline const char* find_either_byte_sse2(const char* begin, const char* end, char one, char other) {
  const __m128i first = _mm_set1_epi8(one);
  const __m128i second = _mm_set1_epi8(other);
  begin = find_marked(begin, end, [first, second](__m128i bytes) {
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second));
  });
  for (; begin != end; ++begin) {
    if (*begin == one || *begin == other) return begin;
  }
  return nullptr;
}

/// The first `byte` in [`begin`, `end`), or null: 16 bytes at a time.
inline const char* find_byte_sse2(const char* begin, const char* end, char byte) {
  const __m128i wanted = _mm_set1_epi8(byte);
  begin =
      find_marked(begin, end, [wanted](__m128i bytes) { return _mm_cmpeq_epi8(bytes, wanted); });
  for (; begin != end; ++begin) {
    if (*begin == byte) return begin;
  }
  return nullptr;
}

#ifdef ARCHIVE_SPLIT_AVX2_SCANS
/// Whether this processor, and the system that runs on it, has AVX2; asked once.
inline bool has_avx2() {
  static const bool has = [] {
    __builtin_cpu_init();  // the answer may be wanted before the C runtime's own start
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

// The first byte in [`begin`, `end`) that is `one` or (`kEither`) `other`, or null: 32 bytes at a
// time, 64 a step while that many are left, the fewer than 32 at the end left to the scan of 16.
template <bool kEither>
__attribute__((target("avx2"))) const char* find_avx2(const char* begin, const char* end, char one,
                                                      char other) {
  const __m256i first = _mm256_set1_epi8(one);
  const __m256i second = _mm256_set1_epi8(other);
  const auto matches = [&](const char* at) __attribute__((target("avx2"))) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    if constexpr (kEither) {
      return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, first), _mm256_cmpeq_epi8(bytes, second));
    } else {
      return _mm256_cmpeq_epi8(bytes, first);
    }
  };
  const auto marks_of = [](__m256i group) __attribute__((target("avx2"))) {
    return static_cast<unsigned>(_mm256_movemask_epi8(group));
  };
  for (; end - begin >= 64; begin += 64) {
    const __m256i a = matches(begin);
    const __m256i b = matches(begin + 32);
    if (marks_of(_mm256_or_si256(a, b)) == 0) continue;
    if (const unsigned marks = marks_of(a); marks != 0) return begin + __builtin_ctz(marks);
    return begin + 32 + __builtin_ctz(marks_of(b));
  }
  if (end - begin >= 32) {
    if (const unsigned marks = marks_of(matches(begin)); marks != 0) {
      return begin + __builtin_ctz(marks);
    }
    begin += 32;
  }
  return kEither ? find_either_byte_sse2(begin, end, one, other) : find_byte_sse2(begin, end, one);
}

/// The first `one` or `other` in [`begin`, `end`), or null: 32 bytes at a time. Only for a
/// processor that `has_avx2()`.
inline const char* find_either_byte_avx2(const char* begin, const char* end, char one, char other) {
  return find_avx2<true>(begin, end, one, other);
}

/// The first `byte` in [`begin`, `end`), or null: 32 bytes at a time. Only for a processor that
/// `has_avx2()`.
inline const char* find_byte_avx2(const char* begin, const char* end, char byte) {
  return find_avx2<false>(begin, end, byte, byte);
}
#endif

}  // namespace find_byte_detail
#endif

/// The first `byte` in [`begin`, `end`), or null.
inline const char* find_byte(const char* begin, const char* end, char byte) {
#if defined(_WIN32) && defined(__SSE2__)
  // The C runtime's memchr on Windows looks at one byte at a time.
#ifdef ARCHIVE_SPLIT_AVX2_SCANS
  if (find_byte_detail::has_avx2()) return find_byte_detail::find_byte_avx2(begin, end, byte);
#endif
  return find_byte_detail::find_byte_sse2(begin, end, byte);
#else
  return static_cast<const char*>(std::memchr(begin, byte, static_cast<std::size_t>(end - begin)));
#endif
}

/// The first `one` or `other` in [`begin`, `end`), or null.
inline const char* find_either_byte(const char* begin, const char* end, char one, char other) {
#ifdef ARCHIVE_SPLIT_AVX2_SCANS
  if (find_byte_detail::has_avx2()) {
    return find_byte_detail::find_either_byte_avx2(begin, end, one, other);
  }
#endif
#ifdef __SSE2__
  return find_byte_detail::find_either_byte_sse2(begin, end, one, other);
#else
  for (; begin != end; ++begin) {
    if (*begin == one || *begin == other) return begin;
  }
  return nullptr;
#endif
}

}  // namespace archive_split

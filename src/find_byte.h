// The searches for a byte that every scan of the archive's bytes is built on.
#pragma once

#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#define ARCHIVE_SPLIT_16_BYTE_SCANS 1
#elif defined(__wasm_simd128__)
// WebAssembly's SIMD, which every browser that runs the page has: its memchr looks at four bytes
// at a time.
#include <wasm_simd128.h>
#define ARCHIVE_SPLIT_16_BYTE_SCANS 1
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// Scans of 32 bytes at a time, for processors that have AVX2, chosen while the program runs.
#define ARCHIVE_SPLIT_AVX2_SCANS 1
#endif

namespace archive_split {

#ifdef ARCHIVE_SPLIT_16_BYTE_SCANS
namespace find_byte_detail {

// A group of 16 bytes as the processor holds them, and the few steps the scans take on it: each
// of the 16 bytes of a comparison is all ones where it holds and all zeros elsewhere, and its
// marks are one bit a byte, the first byte's lowest.
#ifdef __SSE2__
using Group = __m128i;
inline Group load(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
inline Group every_byte(char byte) {
  return _mm_set1_epi8(byte);
}
inline Group equal(Group one, Group other) {
  return _mm_cmpeq_epi8(one, other);
}
inline Group either(Group one, Group other) {
  return _mm_or_si128(one, other);
}
inline unsigned marks_of(Group group) {
  return static_cast<unsigned>(_mm_movemask_epi8(group));
}
#else
using Group = v128_t;
inline Group load(const char* at) {
  return wasm_v128_load(at);
}
inline Group every_byte(char byte) {
  return wasm_i8x16_splat(byte);
}
inline Group equal(Group one, Group other) {
  return wasm_i8x16_eq(one, other);
}
inline Group either(Group one, Group other) {
  return wasm_v128_or(one, other);
}
inline unsigned marks_of(Group group) {
  return static_cast<unsigned>(wasm_i8x16_bitmask(group));
}
#endif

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
  for (; end - begin >= 64; begin += 64) {
    const Group a = matches(load(begin));
    const Group b = matches(load(begin + 16));
    const Group c = matches(load(begin + 32));
    const Group d = matches(load(begin + 48));
    if (marks_of(either(either(a, b), either(c, d))) == 0) continue;
    const Group groups[] = {a, b, c, d};
    for (const Group& group : groups) {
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
inline const char* find_either_byte_16(const char* begin, const char* end, char one, char other) {
  const Group first = every_byte(one);
  const Group second = every_byte(other);
  begin = find_marked(begin, end, [first, second](Group bytes) {
    return either(equal(bytes, first), equal(bytes, second));
  });
  for (; begin != end; ++begin) {
    if (*begin == one || *begin == other) return begin;
  }
  return nullptr;
}

/// The first `byte` in [`begin`, `end`), or null: 16 bytes at a time.
inline const char* find_byte_16(const char* begin, const char* end, char byte) {
  const Group wanted = every_byte(byte);
  begin = find_marked(begin, end, [wanted](Group bytes) { return equal(bytes, wanted); });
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
  return kEither ? find_either_byte_16(begin, end, one, other) : find_byte_16(begin, end, one);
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
#if (defined(_WIN32) && defined(__SSE2__)) || defined(__wasm_simd128__)
  // The C runtime's memchr on Windows looks at one byte at a time, emscripten's at four.
#ifdef ARCHIVE_SPLIT_AVX2_SCANS
  if (find_byte_detail::has_avx2()) return find_byte_detail::find_byte_avx2(begin, end, byte);
#endif
  return find_byte_detail::find_byte_16(begin, end, byte);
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
#ifdef ARCHIVE_SPLIT_16_BYTE_SCANS
  return find_byte_detail::find_either_byte_16(begin, end, one, other);
#else
  for (; begin != end; ++begin) {
    if (*begin == one || *begin == other) return begin;
  }
  return nullptr;
#endif
}

}  // namespace archive_split

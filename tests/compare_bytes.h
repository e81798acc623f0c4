// Comparisons of whole files that, when they fail, say where the bytes first differ and show a
// few bytes around it, never the files themselves: a failing comparison of megabytes stays a
// few lines long.
//
//   EXPECT_PRED_FORMAT2(testing::SameBytes, read_file(chunk), expected) << "chunk " << i;
//   EXPECT_PRED_FORMAT2(testing::SameFiles, files(), expected);
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace archive_split::testing {

/// How many bytes are shown on each side of the first difference.
inline constexpr std::size_t kContextBytes = 16;

/// `bytes` as a C string literal's contents: printable ASCII as it is, everything else escaped.
inline std::string escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    switch (c) {
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\\':
        text += "\\\\";
        break;
      case '"':
        text += "\\\"";
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          text += c;
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
          text += hex;
        }
    }
  }
  return text;
}

/// The bytes of `bytes` around `offset`, quoted, with "..." where more bytes stand.
inline std::string context(std::string_view bytes, std::size_t offset) {
  const std::size_t begin = offset > kContextBytes ? offset - kContextBytes : 0;
  const std::size_t end = std::min(bytes.size(), offset + kContextBytes);
  if (begin >= end) return "(nothing)";
  std::string shown = begin > 0 ? "...\"" : "\"";
  shown.append(escaped(bytes.substr(begin, end - begin))).append("\"");
  if (end < bytes.size()) shown.append("...");
  return shown;
}

/// The first offset at which `a` and `b` differ; the shorter one's size when one begins the
/// other.
inline std::size_t first_difference(std::string_view a, std::string_view b) {
  return static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
      a.begin());
}

/// Where `actual` and `expected` first differ, the bytes around it in each, and both sizes; each
/// named by its text, on a line of its own that begins with `indent`.
inline std::string difference(std::string_view actual, std::string_view expected,
                              const std::string& actual_text, const std::string& expected_text,
                              const std::string& indent) {
  const std::size_t at = first_difference(actual, expected);
  return "first at byte " + std::to_string(at) + ":\n" + indent + actual_text + " (" +
         std::to_string(actual.size()) + " bytes): " + context(actual, at) + "\n" + indent +
         expected_text + " (" + std::to_string(expected.size()) +
         " bytes): " + context(expected, at);
}

/// A predicate formatter: success when `actual` and `expected` hold the same bytes; otherwise
/// the first offset at which they differ, the bytes around it in each, and both sizes.
inline ::testing::AssertionResult SameBytes(const char* actual_text, const char* expected_text,
                                            std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << actual_text << " and " << expected_text << " differ "
         << difference(actual, expected, actual_text, expected_text, "  ");
}

/// A predicate formatter for sets of files, by name: success when both hold the same names with
/// the same bytes; otherwise the names found in one only, and for each file that differs what
/// `SameBytes` tells.
inline ::testing::AssertionResult SameFiles(const char* actual_text, const char* expected_text,
                                            const std::map<std::string, std::string>& actual,
                                            const std::map<std::string, std::string>& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << actual_text << " and " << expected_text << " differ:";
  for (const auto& [name, bytes] : actual) {
    if (!expected.contains(name)) failure << "\n  " << name << ": in " << actual_text << " only";
  }
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      failure << "\n  " << name << ": in " << expected_text << " only";
    } else if (found->second != bytes) {
      failure << "\n  " << name << " differs "
              << difference(found->second, bytes, actual_text, expected_text, "    ");
    }
  }
  return failure;
}

/// A predicate formatter for chunk files in order: success when both hold as many with the same
/// bytes; otherwise how many each holds, and for the first that differs what `SameBytes` tells.
inline ::testing::AssertionResult SameChunks(const char* actual_text, const char* expected_text,
                                             const std::vector<std::string>& actual,
                                             const std::vector<std::string>& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << actual_text << " and " << expected_text << " differ: " << actual.size() << " and "
          << expected.size() << " chunk files";
  for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
    if (actual[i] != expected[i]) {
      failure << "; chunk file " << i << " differs "
              << difference(actual[i], expected[i], actual_text, expected_text, "  ");
      break;
    }
  }
  return failure;
}

}  // namespace archive_split::testing

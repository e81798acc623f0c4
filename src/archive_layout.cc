/*
 * Tells the archive's special lines apart by their bytes and builds the names of chunk files. The
 * header test moves one index through the line from left to right, while the tests for empty and
 * closing lines compare the whole line, line end included. The stem is a view into the path it was
 * cut from, so that path must outlive it; a chunk file's name is a string of its own.
 */
#include "archive_layout.h"

#include <algorithm>

namespace archive_split {
namespace {

constexpr std::string_view kHeaderPrefix = "window.YTD.tweets.part";

// The white space of the header test: blank, tab, line feed, vertical tab, form feed and
// carriage return, whatever the locale says.
bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool is_header_line(std::string_view line) {
  if (!line.starts_with(kHeaderPrefix)) return false;
  // In "window.YTD.tweets.part0 = [" the index starts at 22, passes the digit to 23 and the blank
  // to 24, where it finds the equals sign.
  std::size_t i = kHeaderPrefix.size();
  const auto skip_white_space = [&] {
    while (i < line.size() && is_white_space(line[i]))
      ++i;
  };
  skip_white_space();
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
  const std::size_t digits_begin = i;
  while (i < line.size() && is_digit(line[i]))
    ++i;
  // The digits are only passed over, never turned into a number, so a long run of them can not
  // overflow.
  if (i == digits_begin) return false;
  skip_white_space();
  return i < line.size() && line[i] == '=';
}

bool header_opens_empty_array(std::string_view header) {
  // A CR belongs to the line end only before its LF.
  if (header.ends_with('\n')) {
    header.remove_suffix(1);
    if (header.ends_with('\r')) header.remove_suffix(1);
  }
  return header.ends_with("[]") || header.ends_with("[ ]");
}

bool is_empty_line(std::string_view line) {
  return line == "\n" || line == "\r\n";
}

bool is_closing_bracket_line(std::string_view line) {
  return line == "]" || line == "]\n" || line == "]\r\n";
}

std::optional<std::string_view> derive_stem(std::string_view path, PathStyle style) {
  std::size_t name_begin = 0;
  const std::string_view separators = style == PathStyle::windows ? "/\\" : "/";
  if (const std::size_t last = path.find_last_of(separators); last != std::string_view::npos) {
    name_begin = last + 1;
  }
  const bool has_drive = path.size() >= 2 && path[1] == ':' &&
                         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  // "C:tweets.js" has no separator, yet its name begins at 2, after the drive; in "C:\tweets.js"
  // the separator already puts it at 3.
  if (style == PathStyle::windows && has_drive) name_begin = std::max<std::size_t>(name_begin, 2);

  const std::string_view name = path.substr(name_begin);
  if (name.empty() || name.front() == '.') return std::nullopt;
  // Without a dot find gives npos, and the minimum then takes the whole name.
  return path.substr(0, name_begin + std::min(name.find('.'), name.size()));
}

std::string chunk_file_name(std::string_view stem, std::uint64_t chunk_index) {
  std::string digits = std::to_string(chunk_index);
  // 7 becomes "0007" and 12345 stays as it is; without the test the unsigned 4 - 5 would wrap
  // around.
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  std::string name;
  name.reserve(stem.size() + 1 + digits.size() + 3);
  name.append(stem).append("-").append(digits).append(".js");
  return name;
}

}  // namespace archive_split

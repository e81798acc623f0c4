// These texts are the tool's fixed output, byte for byte, their odd words and trailing blanks
// included ("can not", "line_buff", "sscanf return error", "Invalid argument. "): users' scripts
// match them, so they are not to be tidied.
#include "messages.h"

#include <cstddef>

#include "utf8.h"

namespace archive_split::messages {
namespace {

// Whether `code`, a code point read from well-formed UTF-8, is shown as it is: no control
// character, no byte-order mark, which would hide itself before the text it stands in, and
// nothing that reorders or breaks the text on a terminal (bidirectional marks, embeddings,
// overrides and isolates; line and paragraph separators), so that a name reads as it is.
bool is_shown_as_is(char32_t code) {
  if (code == '\t') return true;
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;  // C0, DEL and C1
  if (is_surrogate(code)) return false;
  switch (code) {
    case 0xFEFF:  // byte-order mark
    case 0x061C:  // Arabic letter mark
    case 0x200E:  // left-to-right and right-to-left marks
    case 0x200F:
    case 0x2028:  // line and paragraph separators
    case 0x2029:
      return false;
    default:
      break;
  }
  if (code >= 0x202A && code <= 0x202E) return false;  // embeddings and overrides
  if (code >= 0x2066 && code <= 0x2069) return false;  // isolates
  return true;
}

void append_escaped(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out.append("\\x").append(1, kDigits[byte >> 4]).append(1, kDigits[byte & 0xF]);
  }
}

std::string error(std::string_view what, std::string_view subject) {
  std::string text = "??? ERROR: ";
  text.append(what).append(shown(subject)).append(".\n");
  return text;
}

}  // namespace

std::string shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at);
    const Utf8Character character = decode_utf8(rest);
    if (character.length == 0) {
      // A byte of no sequence alone: the bytes after it may begin a character of their own.
      append_escaped(out, rest.substr(0, 1));
      ++at;
      continue;
    }
    const std::string_view bytes = rest.substr(0, character.length);
    if (is_shown_as_is(character.code)) {
      out.append(bytes);
    } else {
      append_escaped(out, bytes);
    }
    at += character.length;
  }
  return out;
}

std::string usage(std::string_view program_name) {
  std::string text = "??? Invalid argument. \nusage: \n ";
  text.append(shown(program_name)).append(" tweets.js\n");
  return text;
}

std::string cannot_open(std::string_view file_name) {
  return error("can not open ", file_name);
}

std::string cannot_read(std::string_view archive_path) {
  return error("can not read ", archive_path);
}

std::string unknown_format(std::string_view line) {
  const std::size_t line_end = line.ends_with("\r\n") ? 2 : line.ends_with('\n') ? 1 : 0;
  // Only the first line is ever judged by its format.
  std::string text = "??? ERROR: unknown format, line 1, line_buff ";
  text.append(shown(line.substr(0, line.size() - line_end)))
      .append(line.substr(line.size() - line_end))
      .append(".\n");
  return text;
}

std::string no_stem(std::string_view archive_path) {
  return error("sscanf return error, ", archive_path);
}

std::string chunk_is_the_archive(std::string_view chunk_file_name) {
  std::string text = "??? ERROR: ";
  text.append(shown(chunk_file_name)).append(" is the archive itself.\n");
  return text;
}

std::string chunk_is_an_earlier_one(std::string_view chunk_file_name, std::string_view earlier) {
  std::string text = "??? ERROR: ";
  text.append(shown(chunk_file_name)).append(" is the chunk file ").append(shown(earlier));
  text.append(".\n");
  return text;
}

std::string cannot_write(std::string_view chunk_file_name) {
  return error("can not write ", chunk_file_name);
}

std::string no_archive() {
  return "??? ERROR: no archive to split.\n";
}

std::string too_many_archives(std::string_view next_path, std::size_t most) {
  std::string text = "??? ERROR: too many archives for one job, at most ";
  text.append(std::to_string(most)).append(": ").append(shown(next_path));
  text.append(" is one more.\n");
  return text;
}

std::string archives_share_chunk_files(std::string_view earlier_path, std::string_view later_path,
                                       std::string_view first_chunk) {
  std::string text = "??? ERROR: ";
  text.append(shown(earlier_path)).append(" and ").append(shown(later_path));
  text.append(" would both write ").append(shown(first_chunk)).append(".\n");
  return text;
}

std::string archive_listed_twice(std::string_view path, std::string_view first_chunk) {
  std::string text = "??? ERROR: ";
  text.append(shown(path)).append(" is listed twice, and would write ").append(shown(first_chunk));
  text.append(" twice.\n");
  return text;
}

std::string export_lacks_part(std::string_view present_path, std::string_view missing_name) {
  std::string text = "The export may be incomplete: it holds ";
  text.append(shown(present_path)).append(" but no ").append(shown(missing_name)).append(".\n");
  return text;
}

std::string unexpected_end(std::string_view archive_path) {
  return error("unexpected end of ", archive_path);
}

}  // namespace archive_split::messages

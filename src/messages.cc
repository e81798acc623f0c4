// These texts are the tool's fixed output, byte for byte, their odd words and trailing blanks
// included ("can not", "line_buff", "sscanf return error", "Invalid argument. "): users' scripts
// match them, so they are not to be tidied.
#include "messages.h"

#include <cstddef>

namespace archive_split::messages {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 if none starts
// there: no overlong form, no surrogate, nothing past U+10FFFF, nothing cut short.
std::size_t sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // The range of the second byte, which rules out the overlong forms, the surrogates and what
  // lies past U+10FFFF; every later byte is any continuation byte.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Whether the well-formed sequence `character` is shown as it is: no control character, and no
// byte-order mark, which would hide itself before the text it stands in.
bool is_printable(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead == '\t' || (lead >= 0x20 && lead != 0x7F);
  if (lead == 0xC2) return static_cast<unsigned char>(character[1]) >= 0xA0;  // C1 controls
  return character != "\xEF\xBB\xBF";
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
    const std::size_t length = sequence_length(rest);
    if (length == 0) {
      // A byte of no sequence alone: the bytes after it may begin a character of their own.
      append_escaped(out, rest.substr(0, 1));
      ++at;
      continue;
    }
    const std::string_view character = rest.substr(0, length);
    if (is_printable(character)) {
      out.append(character);
    } else {
      append_escaped(out, character);
    }
    at += length;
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

std::string unexpected_end(std::string_view archive_path) {
  return error("unexpected end of ", archive_path);
}

}  // namespace archive_split::messages

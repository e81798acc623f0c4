// These texts are the tool's fixed output, byte for byte, their odd words and trailing blanks
// included ("can not", "line_buff", "sscanf return error", "Invalid argument. "): users' scripts
// match them, so they are not to be tidied.
#include "messages.h"

namespace archive_split::messages {
namespace {

std::string error(std::string_view what, std::string_view subject) {
  std::string text = "??? ERROR: ";
  text.append(what).append(subject).append(".\n");
  return text;
}

}  // namespace

std::string usage(std::string_view program_name) {
  std::string text = "??? Invalid argument. \nusage: \n ";
  text.append(program_name).append(" tweets.js\n");
  return text;
}

std::string cannot_open(std::string_view file_name) {
  return error("can not open ", file_name);
}

std::string cannot_read(std::string_view archive_path) {
  return error("can not read ", archive_path);
}

std::string unknown_format(std::string_view line) {
  // Only the first line is ever judged by its format.
  std::string subject = "1, line_buff ";
  subject.append(line);
  return error("unknown format, line ", subject);
}

std::string no_stem(std::string_view archive_path) {
  return error("sscanf return error, ", archive_path);
}

std::string chunk_is_the_archive(std::string_view chunk_file_name) {
  std::string text = "??? ERROR: ";
  text.append(chunk_file_name).append(" is the archive itself.\n");
  return text;
}

std::string chunk_is_an_earlier_one(std::string_view chunk_file_name, std::string_view earlier) {
  std::string text = "??? ERROR: ";
  text.append(chunk_file_name).append(" is the chunk file ").append(earlier).append(".\n");
  return text;
}

std::string cannot_write(std::string_view chunk_file_name) {
  return error("can not write ", chunk_file_name);
}

std::string out_of_memory(std::string_view archive_path) {
  return error("not enough memory to split ", archive_path);
}

std::string unexpected_end(std::string_view archive_path) {
  return error("unexpected end of ", archive_path);
}

}  // namespace archive_split::messages

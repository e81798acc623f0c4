// libFuzzer target: the splitting run on arbitrary bytes, through files in memory. On every input
// it checks what the run promises: success exactly when the archive is whole, and then chunk files
// that give back the archive; on failure one of the tool's messages.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive_text.h"
#include "memory_file_system.h"
#include "messages.h"
#include "split_run.h"

namespace {

using archive_split::testing::MemoryFileSystem;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

std::string_view first_line(std::string_view archive) {
  const std::size_t line_feed = archive.find('\n');
  return line_feed == std::string_view::npos ? archive : archive.substr(0, line_feed + 1);
}

std::string_view without_line_end(std::string_view line) {
  if (line.ends_with("\r\n")) line.remove_suffix(2);
  if (line.ends_with('\n')) line.remove_suffix(1);
  return line;
}

// The header test as the C library's scanner sees it.
bool header_accepted(std::string_view header) {
  if (header.size() > 511) return false;
  const std::string text(header);
  int part = 0;
  char equals[2];
  return std::sscanf(text.c_str(), "window.YTD.tweets.part%d %1[=]", &part, equals) == 2;
}

// Whether the archive is whole: its last line that holds more than its line end is "]", or,
// without such a line after the header, the header assigns an empty array.
bool archive_whole(std::string_view archive) {
  const std::string_view header = first_line(archive);
  std::string_view last_filled;
  bool found = false;
  for (std::string_view rest = archive.substr(header.size()); !rest.empty();) {
    const std::string_view line = first_line(rest);
    rest.remove_prefix(line.size());
    if (line == "\n" || line == "\r\n") continue;
    last_filled = line;
    found = true;
  }
  if (!found) {
    const std::string_view array = without_line_end(header);
    return array.ends_with("[]") || array.ends_with("[ ]");
  }
  return last_filled == "]" || last_filled == "]\n" || last_filled == "]\r\n";
}

std::size_t count_separators(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view line = first_line(text.substr(at));
    if (line == "  },\n" || line == "  },\r\n") ++count;
    at += line.size();
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string archive(reinterpret_cast<const char*>(data), size);
  MemoryFileSystem files;
  files.files["tweets.js"] = archive;
  // Blocks of many sizes, small ones most often, so that lines are cut everywhere; now and then
  // reads shorter than a block.
  const std::size_t block_size = 1 + (size * 2654435761u >> 7) % (size % 3 == 0 ? 7 : 4096);
  if (size % 5 == 0) files.most_bytes_per_read = 1 + size % 13;

  const archive_split::Outcome outcome =
      archive_split::split_archive("tweets.js", files, block_size);
  check(files.open_files == 0, "every file is closed");
  check(files.most_open_files <= 2, "at most the archive and one chunk file are open");

  const std::string_view header = first_line(archive);
  if (archive.empty()) {
    check(outcome.message() == "??? ERROR: can not read tweets.js.\n",
          "empty archive: can not read");
    return 0;
  }
  if (!header_accepted(header)) {
    check(outcome.message() == archive_split::messages::unknown_format(header.substr(0, 511)),
          "rejected header: unknown format");
    check(files.opened_for_writing.empty(), "rejected header: no chunk file");
    return 0;
  }
  if (!archive_whole(archive)) {
    check(outcome.exit_status() == 1 &&
              outcome.message() == "??? ERROR: unexpected end of tweets.js.\n",
          "cut archive: unexpected end");
  } else {
    check(outcome.exit_status() == 0 && outcome.message().empty(), "whole archive: success");
  }

  // Whole or cut: taking every chunk's header line off and turning each full chunk's closing
  // text back into the separator it replaced must give back the archive.
  const std::vector<std::string>& names = files.opened_for_writing;
  const std::vector<std::string> chunks = files.chunks();
  for (std::size_t i = 0; i < names.size(); ++i) {
    check(names[i] == archive_split::testing::chunk_name("tweets", i),
          "chunk files are numbered in order");
    check(count_separators(chunks[i]) <= 1000, "no chunk holds more than 1000 records");
  }
  const std::string rebuilt = archive_split::testing::rebuilt_archive(chunks, std::string(header));
  for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
    check(count_separators(chunks[i]) == 999, "a full chunk holds 1000 records");
  }
  check(rebuilt == archive, "the chunk files give back the archive");
  return 0;
}

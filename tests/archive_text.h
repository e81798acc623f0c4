// Tweet archives for the tests, and the chunk files that a split of them must give, both built
// straight from the records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace archive_split::testing {

struct ArchiveShape {
  std::size_t records = 0;
  std::string line_end = "\n";
  bool final_line_end = true;  // exports end with "]" and no line end
  std::string header = "window.YTD.tweets.part0 = [\n";
};

/// Record `i` up to, not including, the line that closes it.
inline std::string record_body(std::size_t i, const std::string& eol) {
  const std::string id = std::to_string(1000000000000000000ull + i);
  return "  {" + eol + "    \"tweet\" : {" + eol + "      \"id_str\" : \"" + id + "\"," + eol +
         "      \"full_text\" : \"Record " + std::to_string(i) + " \xE2\x9C\x93 {x},\"," + eol +
         "      \"entities\" : {" + eol + "        \"user_mentions\" : [ ]" + eol + "      }," +
         eol + "    }" + eol;
}

inline std::string archive_text(const ArchiveShape& shape) {
  std::string text = shape.header;
  for (std::size_t i = 0; i < shape.records; ++i) {
    text += record_body(i, shape.line_end);
    text += (i + 1 < shape.records ? "  }," : "  }") + shape.line_end;
  }
  text += "]";
  if (shape.final_line_end) text += shape.line_end;
  return text;
}

/// The chunk files of `shape`, in order.
inline std::vector<std::string> expected_chunks(const ArchiveShape& shape) {
  const std::string& eol = shape.line_end;
  std::vector<std::string> chunks;
  std::size_t first = 0;
  do {
    const std::size_t last = std::min(first + 1000, shape.records);
    std::string chunk = shape.header;
    for (std::size_t i = first; i < last; ++i) {
      chunk += record_body(i, eol);
      chunk += (i + 1 < last ? "  }," : "  }") + eol;
    }
    chunk += "]";
    if (last < shape.records || shape.final_line_end) chunk += eol;
    chunks.push_back(std::move(chunk));
    first = last;
  } while (first < shape.records);
  return chunks;
}

/// The name of chunk file `index` of `stem`, by the format the tool's users know: "-%04d.js".
inline std::string chunk_name(const std::string& stem, std::size_t index) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "-%04zu.js", index);
  return stem + suffix;
}

/// The chunk files that a split of `archive` must give, worked out line by line: the header
/// line (its first line, at most 511 bytes) at the head of each, and each thousandth record
/// separator line replaced by the closing text and followed by the next chunk file.
inline std::vector<std::string> expected_split(std::string_view archive) {
  const std::size_t first_line_feed = archive.find('\n');
  const std::size_t header_size =
      first_line_feed == std::string_view::npos ? archive.size() : first_line_feed + 1;
  const std::string header(archive.substr(0, std::min<std::size_t>(header_size, 511)));
  std::vector<std::string> chunks{header};
  std::size_t separators = 0;
  for (std::size_t at = header.size(); at < archive.size();) {
    const std::size_t line_feed = archive.find('\n', at);
    const std::size_t end = line_feed == std::string_view::npos ? archive.size() : line_feed + 1;
    const std::string_view line = archive.substr(at, end - at);
    at = end;
    if ((line == "  },\n" || line == "  },\r\n") && ++separators % 1000 == 0) {
      chunks.back() += line.size() == 5 ? "  }\n]\n" : "  }\r\n]\r\n";
      chunks.push_back(header);
    } else {
      chunks.back() += line;
    }
  }
  return chunks;
}

/// The archive as its chunk files `chunks` give it back: each one's header line taken off, each
/// full chunk's closing text turned back into the separator it replaced. Empty when a chunk file
/// does not look like one.
inline std::string rebuilt_archive(const std::vector<std::string>& chunks,
                                   const std::string& header) {
  std::string rebuilt = header;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    std::string body = chunks[i];
    if (!body.starts_with(header)) return {};
    body.erase(0, header.size());
    if (i + 1 < chunks.size()) {
      if (body.ends_with("  }\n]\n")) {
        body.replace(body.size() - 6, 6, "  },\n");
      } else if (body.ends_with("  }\r\n]\r\n")) {
        body.replace(body.size() - 9, 9, "  },\r\n");
      } else {
        return {};
      }
    }
    rebuilt += body;
  }
  return rebuilt;
}

}  // namespace archive_split::testing

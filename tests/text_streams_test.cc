// Windows's text streams, made by the program of whole blocks: the same text as the C runtime
// makes of the same bytes, wherever the blocks begin and end.
#include "text_streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "chunk_writer.h"
#include "crash_report.h"
#include "guarded_bytes.h"
#include "native_files.h"
#include "platform_text.h"
#include "test_files.h"
#include "text_files.h"

namespace archive_split {
namespace {

using namespace std::string_literals;

// `bytes` read as text in raw blocks of `block_size`, each laid one place after where its text
// goes, as the file system lays them.
std::string read_in_blocks(const std::string& bytes, std::size_t block_size) {
  std::string text;
  TextReading state;
  std::vector<char> buffer(block_size + 1);
  for (std::size_t at = 0; at < bytes.size(); at += block_size) {
    const std::string_view raw = std::string_view(bytes).substr(at, block_size);
    std::copy(raw.begin(), raw.end(), buffer.begin() + 1);
    const std::size_t made = text_from_bytes({buffer.data() + 1, raw.size()}, buffer.data(), state);
    text.append(buffer.data(), made);
  }
  char last = 0;
  text.append(&last, text_at_end(&last, state));
  return text;
}

TEST(TextStreams, ReadingAtEveryBlockSize) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"a\r\nb", "a\nb"},
      {"a\rb", "a\rb"},    // a CR before anything but an LF stays
      {"\r\r\n", "\r\n"},  // a run of CRs: the last one before the LF goes
      {"\r\r\r", "\r\r\r"},
      {"a\r", "a\r"},  // a CR at the end stays
      {"\r\n\r\n", "\n\n"},
      {"  },\r\n]", "  },\n]"},
      {"a\x1A"
       "b\r\n",
       "a"},  // Ctrl-Z ends the text where it stands
      {"\x1A", ""},
      {"a\r\x1A\n", "a\r"},  // a CR right before the Ctrl-Z stays
      {"\n\x1A\x1A", "\n"},
      {"\n", "\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    for (std::size_t block_size = 1; block_size <= c.bytes.size() + 1; ++block_size) {
      EXPECT_EQ(read_in_blocks(c.bytes, block_size), c.text)
          << "'" << c.bytes << "' in blocks of " << block_size;
    }
  }
}

TEST(TextStreams, WritingIntoEveryRoom) {
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"a\nb", "a\r\nb"},
      {"\n\n", "\r\n\r\n"},
      {"a\r\n", "a\r\r\n"},  // a CR is written as it stands
      {"  }\n]\n", "  }\r\n]\r\n"},
      {"\x1A\n", "\x1A\r\n"},
      {"abc", "abc"},
      {"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n",
       "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r"
       "\n\r\n\r\n"
       "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"},
      {"    \"id\" : \"1\",\n  },\n  {\n" + std::string(40, 'x') + "\nab\n",
       "    \"id\" : \"1\",\r\n  },\r\n  {\r\n" + std::string(40, 'x') + "\r\nab\r\n"},
  };
  for (const auto& c : cases) {
    for (std::size_t room = 2; room <= c.bytes.size() + 1; ++room) {
      std::string_view rest = c.text;
      std::string bytes;
      std::vector<char> out(room + 1, '#');  // one byte past the room, which stays as it is
      while (!rest.empty()) {
        const std::size_t made = bytes_from_text(rest, {out.data(), room});
        ASSERT_GT(made, 0u) << "'" << c.text << "' into " << room;
        ASSERT_EQ(out[room], '#') << "'" << c.text << "' into " << room;
        bytes.append(out.data(), made);
      }
      EXPECT_EQ(bytes, c.bytes) << "'" << c.text << "' into " << room;
    }
  }
}

// Neither way of the text looks at a byte outside what it is given: the bytes read end where
// memory that cannot be read begins, and so do the text written and the room it is written into.
TEST(TextStreams, NoLoadOrStoreOutsideWhatIsGiven) {
  const std::string pieces[] = {"x", "\n", "\r", "\r\n", "  },\n"};
  testing::GuardedBytes bytes_memory(300);
  testing::GuardedBytes room_memory(700);
  std::mt19937 random(20261224);
  for (std::size_t length = 1; length <= 300; ++length) {
    // Text of every kind: lines of one byte, none at all, and a mix.
    for (int kind = 0; kind < 3; ++kind) {
      std::string text;
      while (text.size() < length) {
        text += kind == 0 ? "\n" : kind == 1 ? "x" : pieces[random() % std::size(pieces)];
      }
      text.resize(length);
      const std::string cut = "length " + std::to_string(length) + ", kind " + std::to_string(kind);

      // Read in place, its text one byte ahead of it, as the file system lays a block.
      const testing::CrashNote reading("reading " + cut + " as text");
      std::span<char> raw = bytes_memory.at_end("#" + text);
      TextReading state;
      const std::size_t made = text_from_bytes({raw.data() + 1, length}, raw.data(), state);
      char last = 0;
      std::string read(raw.data(), made);
      read.append(&last, text_at_end(&last, state));
      ASSERT_EQ(read, testing::read_as_windows_text(text)) << cut;

      // Written into a room that ends where memory cannot be written.
      for (const std::size_t room : {std::size_t{2}, std::size_t{31}, std::size_t{48},
                                     std::size_t{49}, length + 1, 2 * length + 1}) {
        const testing::CrashNote writing("writing " + cut + " as text into " +
                                         std::to_string(room) + " bytes");
        std::string written;
        std::string_view rest(bytes_memory.at_end(text).data(), length);
        while (!rest.empty()) {
          const std::span<char> out = room_memory.at_end(std::string(room, '#'));
          const std::size_t count = bytes_from_text(rest, out);
          ASSERT_GT(count, 0u) << cut << ", room " << room;
          written.append(out.data(), count);
        }
        ASSERT_EQ(written, testing::write_as_windows_text(text)) << cut << ", room " << room;
      }
    }
  }
}

// Random bytes, most of them those that text streams treat apart, and pieces of the archive's
// layout.
std::string random_bytes(std::mt19937& random) {
  static const std::string pieces[] = {"\r", "\n", "\r\n", "\x1A", "a", " ", "  },\n", "]"};
  std::string bytes;
  const std::size_t count = random() % 60;
  for (std::size_t i = 0; i < count; ++i) {
    bytes += pieces[random() % std::size(pieces)];
    if (random() % 40 == 0) bytes += std::string(random() % 5000, 'x');
  }
  return bytes;
}

class TextFiles : public testing::FolderTest {};

// The real files with the program's own text against the C runtime's text streams (where they
// are the platform's; elsewhere against what they are known to do).
TEST_F(TextFiles, SameAsTheRuntimesTextStreams) {
  const std::filesystem::path file = folder_ / "file.js";
  std::mt19937 random(20261222);
  for (int round = 0; round < 300; ++round) {
    const std::string bytes = random_bytes(random);
    SCOPED_TRACE("round " + std::to_string(round));

    testing::write_file(file, bytes);
    std::string expected_text = testing::read_as_windows_text(bytes);
    if (testing::kTextStreams) {
      std::FILE* const stream = std::fopen(file.string().c_str(), "r");
      ASSERT_NE(stream, nullptr);
      expected_text.assign(bytes.size(), '\0');
      expected_text.resize(std::fread(expected_text.data(), 1, bytes.size(), stream));
      std::fclose(stream);
    }
    const std::size_t block_size = std::size_t{1} << (round % 13);  // 1 to 4096
    NativeFileSystem files;
    const OpenedFile<ReadableFile> input = files.open_archive(file.string());
    ASSERT_NE(input.file, nullptr);
    ArchiveText archive(*input.file, TextMode::windows);
    std::string text;
    std::vector<char> block(block_size);
    for (std::optional<std::size_t> count; (count = archive.file().read(block)) && *count > 0;)
      text.append(block.data(), *count);
    EXPECT_EQ(text, expected_text) << "block size " << block_size;

    // Written back, in pieces of random size, by files that have not read it.
    NativeFileSystem files_out;
    OpenedFile<WritableFile> opened = files_out.open_chunk_file(file.string(), std::nullopt);
    ASSERT_NE(opened.file, nullptr);
    ASSERT_TRUE(opened.file->truncate());
    std::vector<char> unit(2 + random() % 5000);
    ChunkWriter output(unit, TextMode::windows);
    output.begin(std::move(opened.file));
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t piece = std::min<std::size_t>(1 + random() % 300, bytes.size() - at);
      ASSERT_TRUE(output.write(std::string_view(bytes).substr(at, piece)));
      at += piece;
    }
    ASSERT_TRUE(output.finish());
    std::string expected_bytes = testing::write_as_windows_text(bytes);
    if (testing::kTextStreams) {
      const std::filesystem::path reference = folder_ / "reference.js";
      std::FILE* const stream = std::fopen(reference.string().c_str(), "w");
      ASSERT_NE(stream, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), stream);
      ASSERT_EQ(std::fclose(stream), 0);
      expected_bytes = testing::read_file(reference);
    }
    EXPECT_EQ(testing::read_file(file), expected_bytes);
  }
}

}  // namespace
}  // namespace archive_split

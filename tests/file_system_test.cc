// The real file systems, with blocks and windows of many sizes, on real files: the same chunk
// files whatever the size.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "archive_text.h"
#include "platform_text.h"
#include "split_run.h"
#include "stdio_file_system.h"
#include "test_files.h"
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>
#include <sys/time.h>

#include <csignal>

#include "closing_terminal.h"
#include "posix_file_system.h"
#endif

namespace archive_split {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class RealFiles : public testing::FolderTest {
 protected:
  void expect_split(FileSystem& files, const testing::ArchiveShape& shape) {
    const Outcome outcome = split_archive((folder_ / "tweets.js").string(), files);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.message, "");
    const std::vector<std::string> chunks = testing::expected_chunks(shape);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(read_file(folder_ / testing::chunk_name("tweets", i)),
                testing::on_this_platform(chunks[i]))
          << "chunk " << i;
    }
    EXPECT_FALSE(fs::exists(folder_ / testing::chunk_name("tweets", chunks.size())));
  }
};

using MakeFileSystem = std::function<std::unique_ptr<FileSystem>(std::size_t block_size)>;

/// Each of this platform's real file systems, by name.
std::vector<std::pair<std::string, MakeFileSystem>> real_file_systems() {
  return {
      {"stdio",
       [](std::size_t block_size) { return std::make_unique<StdioFileSystem>(block_size); }},
#ifndef _WIN32
      {"posix",
       [](std::size_t block_size) { return std::make_unique<PosixFileSystem>(block_size); }},
#endif
  };
}

TEST_F(RealFiles, SameChunksWhateverTheBlockSize) {
  // LF only: text streams on Windows would turn CR LF into LF on the way in.
  const testing::ArchiveShape shape{.records = 2100, .final_line_end = false};
  std::ofstream(folder_ / "tweets.js", std::ios::binary) << testing::archive_text(shape);
  for (const auto& [name, make] : real_file_systems()) {
    for (const std::size_t block_size : {7, 4095, 4096, 4097, 65539, 1 << 20}) {
      SCOPED_TRACE(name + ", block size " + std::to_string(block_size));
      const std::unique_ptr<FileSystem> files = make(block_size);
      expect_split(*files, shape);
    }
  }
}

// The first line is read in the bytes that blocks bring back: a header line of 511 bytes, and
// the first 511 bytes of a longer line, whole even at blocks of 7 bytes.
TEST_F(RealFiles, LongFirstLinesAtTinyBlocks) {
  const std::string header_511 = "window.YTD.tweets.part0 = [" + std::string(484, ' ');
  const std::string line_600 = "window.YTD.tweets.part0 = [" + std::string(573, 'x');
  const struct {
    std::string archive;
    std::string message;  // after the archive's path
    bool chunk;           // a chunk file holding the archive
  } cases[] = {
      {header_511, "??? ERROR: unexpected end of ", true},
      {line_600 + "\n]\n",
       "??? ERROR: unknown format, line 1, line_buff " + line_600.substr(0, 511) + ".\n", false},
  };
  for (const auto& [name, make] : real_file_systems()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(name + ", " + c.archive.substr(511, 10));
      fs::remove_all(folder_);
      write_file(folder_ / "tweets.js", c.archive);
      const std::string path = (folder_ / "tweets.js").string();
      const Outcome outcome = split_archive(path, *make(7));
      EXPECT_EQ(outcome.message, c.chunk ? c.message + path + ".\n" : c.message);
      EXPECT_EQ(fs::exists(folder_ / "tweets-0000.js"), c.chunk);
      if (c.chunk) {
        EXPECT_EQ(read_file(folder_ / "tweets-0000.js"), c.archive);
      }
    }
  }
}

// A read that fails ends the blocks; until then every block is led by the bytes kept back.
TEST(BufferedInput, AReadThatFailsEndsTheBlocks) {
  class FailsOnItsThirdRead final : public BufferedInputFile {
   public:
    FailsOnItsThirdRead() : BufferedInputFile(4) {}
    bool is_same_file(const std::string&) const override { return false; }

   private:
    std::optional<std::size_t> read_some(std::span<char> buffer) override {
      if (++reads_ == 3) return std::nullopt;
      const std::string_view bytes = reads_ == 1 ? "abcd" : "efgh";
      std::copy(bytes.begin(), bytes.end(), buffer.begin());
      return bytes.size();
    }
    int reads_ = 0;
  };
  FailsOnItsThirdRead input;
  EXPECT_EQ(input.next_block(0), "abcd");
  EXPECT_EQ(input.next_block(3), "bcdefgh");
  EXPECT_EQ(input.next_block(2), std::nullopt);
}

// Each failing call of the real files gives its message. A chunk file smaller than one write
// unit reaches the disk only at its close, so a full disk shows only there.
TEST_F(RealFiles, FailingCalls) {
  const std::string small = testing::archive_text({.records = 3});
  const std::string large = testing::archive_text({.records = 900});
  ASSERT_LT(small.size(), kWriteUnit);
  ASSERT_GT(large.size(), kWriteUnit);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> set_up;
    std::string message;  // "ARCHIVE" and "CHUNK" stand for the paths
  };
  std::vector<Case> cases = {
      {"no archive", [](const fs::path&) {}, "??? ERROR: can not open ARCHIVE.\n"},
      // Windows opens no folder as a file; elsewhere it opens, and the read fails.
      {"a folder for an archive",
       [](const fs::path& folder) { fs::create_directory(folder / "tweets.js"); },
       testing::kTextStreams ? "??? ERROR: can not open ARCHIVE.\n"
                             : "??? ERROR: can not read ARCHIVE.\n"},
      {"a folder for a chunk file",
       [&](const fs::path& folder) {
         write_file(folder / "tweets.js", small);
         fs::create_directory(folder / "tweets-0000.js");
       },
       "??? ERROR: can not open CHUNK.\n"},
  };
#ifndef _WIN32
  // Wine opens its way to /dev/full, but its writes there succeed: these run natively only.
  for (const std::string* archive : {&small, &large}) {
    cases.push_back({archive == &small ? "a full disk under a small chunk file"
                                       : "a full disk under a large chunk file",
                     [archive](const fs::path& folder) {
                       write_file(folder / "tweets.js", *archive);
                       fs::create_symlink("/dev/full", folder / "tweets-0000.js");
                     },
                     "??? ERROR: can not write CHUNK.\n"});
  }
#endif
  for (const auto& [name, make] : real_file_systems()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(name + ", " + c.what);
      fs::remove_all(folder_);
      fs::create_directories(folder_);
      c.set_up(folder_);
      const std::string archive = (folder_ / "tweets.js").string();
      std::string message = c.message;
      if (const auto at = message.find("ARCHIVE"); at != std::string::npos) {
        message.replace(at, 7, archive);
      }
      if (const auto at = message.find("CHUNK"); at != std::string::npos) {
        message.replace(at, 5, (folder_ / "tweets-0000.js").string());
      }
      const Outcome outcome = split_archive(archive, *make(kBlockSize));
      EXPECT_EQ(outcome.exit_status, 1);
      EXPECT_EQ(outcome.message, message);
    }
  }
}

#ifndef _WIN32
// A file that was not written whole is not closed as if it had been.
TEST_F(RealFiles, CloseAfterAFailedWriteFails) {
  fs::create_symlink("/dev/full", folder_ / "full.js");
  for (const auto& [name, make] : real_file_systems()) {
    SCOPED_TRACE(name);
    const std::unique_ptr<FileSystem> files = make(kBlockSize);
    const std::unique_ptr<OutputFile> file =
        files->open_for_writing((folder_ / "full.js").string());
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->write(std::string(1 << 20, 'x')));
    EXPECT_FALSE(file->close());
  }
}

// Every file the split opens is closed, and chunk files are made with the rights that the
// umask leaves of read and write for all.
TEST_F(RealFiles, NoFileLeftOpenChunkFilesTakeTheUmask) {
  const auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  const std::string archive = testing::archive_text({.records = 2100});
  write_file(folder_ / "tweets.js", archive);
  for (const auto& [name, make] : real_file_systems()) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
      SCOPED_TRACE(name + ", umask " + std::to_string(mask));
      const mode_t old_mask = umask(mask);
      const auto before = open_descriptors();
      const Outcome outcome = split_archive((folder_ / "tweets.js").string(), *make(kBlockSize));
      EXPECT_EQ(open_descriptors(), before);
      umask(old_mask);
      EXPECT_EQ(outcome.exit_status, 0);
      for (std::size_t i = 0; i < 3; ++i) {
        struct stat chunk {};
        ASSERT_EQ(stat((folder_ / testing::chunk_name("tweets", i)).c_str(), &chunk), 0);
        EXPECT_EQ(chunk.st_mode & 0777, 0666 & ~mask) << i;
        fs::remove(folder_ / testing::chunk_name("tweets", i));
      }
    }
  }
}

void ignore_signal(int) {}

// An open, a read or a write that a signal interrupts, or a write that stores less than it was
// given, goes on where it stopped: the archive and the chunk file are pipes served slowly, while a
// timer interrupts the split every millisecond.
TEST_F(RealFiles, InterruptedAndShortCallsGoOn) {
  const std::string archive = testing::archive_text({.records = 900});
  ASSERT_GT(archive.size(), kWriteUnit);  // more than a pipe holds at once
  const fs::path archive_pipe = folder_ / "tweets.js";
  const fs::path chunk_pipe = folder_ / "tweets-0000.js";
  ASSERT_EQ(mkfifo(archive_pipe.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(chunk_pipe.c_str(), 0600), 0);

  signal(SIGPIPE, SIG_IGN);  // a split that stops early makes the helpers fail, not the tests
  struct sigaction interrupt {};
  interrupt.sa_handler = ignore_signal;  // and no SA_RESTART: the calls return EINTR
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGALRM, &interrupt, &before), 0);
  const auto without_the_timer = [] {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
  };
  std::atomic<bool> writer_done = false;
  std::atomic<bool> reader_done = false;
  std::thread writer([&] {
    without_the_timer();
    usleep(20000);  // the split waits in its open of the archive, and is interrupted
    const int fd = open(archive_pipe.c_str(), O_WRONLY);
    for (std::size_t at = 0; fd >= 0 && at < archive.size(); at += 4096) {
      if (write(fd, archive.data() + at, std::min<std::size_t>(4096, archive.size() - at)) < 0) {
        break;
      }
      if (at % 16384 == 0) usleep(5000);  // the split waits for bytes, and is interrupted
    }
    close(fd);
    writer_done = true;
  });
  std::string chunk;
  std::thread reader([&] {
    without_the_timer();
    usleep(20000);  // the split waits in its open of the chunk file, and is interrupted
    const int fd = open(chunk_pipe.c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t count; fd >= 0 && (count = read(fd, buffer, sizeof buffer)) > 0;) {
      chunk.append(buffer, static_cast<std::size_t>(count));
      if (chunk.size() % 16384 < 4096) usleep(5000);  // the pipe fills up, the split waits
    }
    close(fd);
    reader_done = true;
  });
  itimerval every_millisecond{{0, 1000}, {0, 1000}};
  setitimer(ITIMER_REAL, &every_millisecond, nullptr);
  PosixFileSystem files;
  const Outcome outcome = split_archive(archive_pipe.string(), files);
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  // Should the split have stopped early, this lets the helpers end instead of waiting on: an
  // open of each pipe's other end, again until they are done.
  for (int waited_ms = 0; !(writer_done && reader_done) && waited_ms < 10000; ++waited_ms) {
    close(open(archive_pipe.c_str(), O_RDONLY | O_NONBLOCK));
    close(open(chunk_pipe.c_str(), O_WRONLY | O_NONBLOCK));
    usleep(1000);
  }
  writer.join();
  reader.join();
  EXPECT_EQ(outcome.message, "");
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(chunk, archive);
}

// A read that fails in the middle of the file still delivers every byte read before it, the
// text's last CR included, which waits for its next byte to tell whether it ends a line.
TEST(RealFilesReadFailure, EveryByteReadIsDelivered) {
  struct Case {
    std::string name;
    std::function<std::unique_ptr<FileSystem>()> files;
    std::string delivered;
    std::string text;
  };
  const auto stdio = [](FileText text) {
    return [text] { return std::make_unique<StdioFileSystem>(4096, text); };
  };
  const std::vector<Case> cases = {
      {"posix", [] { return std::make_unique<PosixFileSystem>(4096); }, "ab\r\ncd\r", "ab\r\ncd\r"},
      {"stdio, bytes", stdio(FileText::bytes), "ab\r\ncd\r", "ab\r\ncd\r"},
      {"stdio, Windows text", stdio(FileText::windows), "ab\r\ncd\r", "ab\ncd\r"},
      {"stdio, Windows text, a CR alone", stdio(FileText::windows), "\r", "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ClosingTerminal terminal(c.delivered);
    const std::unique_ptr<InputFile> input = c.files()->open_for_reading(terminal.path());
    ASSERT_NE(input, nullptr);
    std::string text;
    for (std::optional<std::string_view> block; (block = input->next_block(0));) {
      ASSERT_FALSE(block->empty()) << "the terminal's end is taken for the file's";
      text += *block;
    }
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(RealFiles, AnArchiveFromAPipe) {
  const testing::ArchiveShape shape{.records = 1500, .line_end = "\r\n"};
  const fs::path pipe = folder_ / "tweets.js";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  signal(SIGPIPE, SIG_IGN);
  std::thread writer(
      [&] { std::ofstream(pipe, std::ios::binary) << testing::archive_text(shape); });
  PosixFileSystem files(4096);
  expect_split(files, shape);
  // Should the run have left the pipe unread, this lets the writer fail instead of waiting on.
  close(open(pipe.c_str(), O_RDONLY | O_NONBLOCK));
  writer.join();
}
#endif

}  // namespace
}  // namespace archive_split

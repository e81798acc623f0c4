// The real file systems, with blocks and windows of many sizes, on real files: the same chunk
// files whatever the size.
#include <gtest/gtest.h>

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

#include <csignal>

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
      EXPECT_EQ(read_file(folder_ / ("tweets-000" + std::to_string(i) + ".js")),
                testing::on_this_platform(chunks[i]))
          << "chunk " << i;
    }
    EXPECT_FALSE(fs::exists(folder_ / ("tweets-000" + std::to_string(chunks.size()) + ".js")));
  }
};

TEST_F(RealFiles, SameChunksWhateverTheBlockSize) {
  // LF only: text streams on Windows would turn CR LF into LF on the way in.
  const testing::ArchiveShape shape{.records = 2100, .final_line_end = false};
  std::ofstream(folder_ / "tweets.js", std::ios::binary) << testing::archive_text(shape);
  const std::function<std::unique_ptr<FileSystem>(std::size_t)> file_systems[] = {
      [](std::size_t block_size) { return std::make_unique<StdioFileSystem>(block_size); },
#ifndef _WIN32
      [](std::size_t block_size) { return std::make_unique<PosixFileSystem>(block_size); },
#endif
  };
  for (const auto& make : file_systems) {
    for (const std::size_t block_size : {7, 4095, 4096, 4097, 65539, 1 << 20}) {
      SCOPED_TRACE("block size " + std::to_string(block_size));
      const std::unique_ptr<FileSystem> files = make(block_size);
      expect_split(*files, shape);
    }
  }
}

#ifndef _WIN32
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

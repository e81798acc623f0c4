// The platform's real files under the run, on real files: the same chunk files whatever the
// block size, each failing call's message, the rights of new chunk files, and calls that a
// signal interrupts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_text.h"
#include "chunk_writer.h"
#include "compare_bytes.h"
#include "native_files.h"
#include "platform_text.h"
#include "split_run.h"
#include "test_files.h"
#include "text_files.h"
#ifdef _WIN32
#include <windows.h>

#include <array>
#include <random>
#include <thread>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "closing_terminal.h"
#endif

namespace archive_split {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class RealFiles : public testing::FolderTest {
 protected:
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  void expect_split(const testing::ArchiveShape& shape, std::size_t block_size) {
    NativeFileSystem files;
    const Outcome outcome = split_archive(path("tweets.js"), files, block_size);
    EXPECT_EQ(outcome.exit_status(), 0);
    EXPECT_EQ(outcome.message(), "");
    const std::vector<std::string> chunks = testing::expected_chunks(shape);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_PRED_FORMAT2(testing::SameBytes, read_file(folder_ / testing::chunk_name("tweets", i)),
                          testing::on_this_platform(chunks[i]))
          << "chunk " << i;
    }
    EXPECT_FALSE(fs::exists(folder_ / testing::chunk_name("tweets", chunks.size())));
  }
};

TEST_F(RealFiles, SameChunksWhateverTheBlockSize) {
  // LF only: text streams on Windows would turn CR LF into LF on the way in.
  const testing::ArchiveShape shape{.records = 2100, .final_line_end = false};
  write_file(folder_ / "tweets.js", testing::archive_text(shape));
  for (const std::size_t block_size : {1, 7, 4095, 4096, 4097, 65539, 1 << 20}) {
    SCOPED_TRACE("block size " + std::to_string(block_size));
    expect_split(shape, block_size);
  }
}

// The first line is read in the bytes that blocks carry: a header line of 511 bytes, and the
// first 511 bytes of a longer line, whole even at blocks of 7 bytes.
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive.substr(511, 10));
    fresh_folder();
    write_file(folder_ / "tweets.js", c.archive);
    NativeFileSystem files;
    const Outcome outcome = split_archive(path("tweets.js"), files, 7);
    EXPECT_EQ(outcome.message(), c.chunk ? c.message + path("tweets.js") + ".\n" : c.message);
    EXPECT_EQ(fs::exists(folder_ / "tweets-0000.js"), c.chunk);
    if (c.chunk) {
      EXPECT_EQ(read_file(folder_ / "tweets-0000.js"), c.archive);
    }
  }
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
      {"a folder for an archive",
       [](const fs::path& folder) { fs::create_directory(folder / "tweets.js"); },
       "??? ERROR: can not open ARCHIVE.\n"},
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    c.set_up(folder_);
    std::string message = c.message;
    if (const auto at = message.find("ARCHIVE"); at != std::string::npos) {
      message.replace(at, 7, path("tweets.js"));
    }
    if (const auto at = message.find("CHUNK"); at != std::string::npos) {
      message.replace(at, 5, path("tweets-0000.js"));
    }
    NativeFileSystem files;
    const Outcome outcome = split_archive(path("tweets.js"), files);
    EXPECT_EQ(outcome.exit_status(), 1);
    EXPECT_EQ(outcome.message(), message);
  }
}

// Each open reports the identity that the platform gives the file it reached: the same under
// every name of one file, another for another file, and made of the platform's own numbers for
// the file (on POSIX its device and inode; on Windows its volume's serial number and its id), so
// that a file on another volume is never taken for one on this volume.
TEST_F(RealFiles, OpensGiveTheFilesIdentity) {
  write_file(folder_ / "a.js", "a");
  write_file(folder_ / "b.js", "b");
  fs::create_hard_link(folder_ / "a.js", folder_ / "c.js");
  NativeFileSystem files;
  const OpenedFile<ReadableFile> opened_a = files.open_archive(path("a.js"));
  const OpenedFile<WritableFile> b = files.open_chunk_file(path("b.js"), std::nullopt);
  const OpenedFile<WritableFile> c = files.open_chunk_file(path("c.js"), std::nullopt);
  ASSERT_NE(opened_a.file, nullptr);
  ASSERT_NE(b.file, nullptr);
  ASSERT_NE(c.file, nullptr);
  const FileFacts& a = opened_a.facts;
  ASSERT_TRUE(a.identity.has_value());
  ASSERT_TRUE(b.facts.identity.has_value());
  EXPECT_TRUE(a.identity == c.facts.identity) << "two names of one file";
  EXPECT_FALSE(a.identity == b.facts.identity) << "two files";
#ifdef _WIN32
  const HANDLE handle = CreateFileW((folder_ / "a.js").c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION information{};
  FILE_ID_INFO id{};
  const bool has_information = GetFileInformationByHandle(handle, &information) != 0;
  const bool has_id = GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) != 0;
  CloseHandle(handle);
  ASSERT_TRUE(has_information);
  // Under Wine a volume's serial number tells nothing of a file (one for every file of a drive,
  // 0 once the file's name is gone): the volume is unknown there.
  const std::uint64_t serial = has_id ? id.VolumeSerialNumber : information.dwVolumeSerialNumber;
  if (testing::kUnderWine || serial == 0) {
    EXPECT_EQ(a.identity->volume, std::nullopt);
  } else {
    EXPECT_EQ(a.identity->volume, serial);
  }
  if (has_id && !testing::kUnderWine) {
    std::uint64_t halves[2];
    std::memcpy(halves, &id.FileId, sizeof halves);
    EXPECT_EQ(a.identity->file_high, halves[1]);
    EXPECT_EQ(a.identity->file_low, halves[0]);
  } else {
    EXPECT_EQ(a.identity->file_low,
              std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow);
  }
#else
  struct stat status {};
  ASSERT_EQ(stat(path("a.js").c_str(), &status), 0);
  EXPECT_EQ(a.identity->volume, static_cast<std::uint64_t>(status.st_dev));
  EXPECT_EQ(a.identity->file_low, static_cast<std::uint64_t>(status.st_ino));
#endif
  EXPECT_TRUE(b.file->close());
  EXPECT_TRUE(c.file->close());
}

#ifdef _WIN32
// What Windows's numbers for an open file make of its identity: the whole 128-bit file id (ReFS
// gives two files ids that differ in their high half alone), and a volume serial number of 0 as a
// volume unknown, which may be any volume, never as a known volume 0.
TEST(WindowsFileIdentity, FromTheNumbersWindowsGives) {
  using FileId = std::array<unsigned char, 16>;
  const FileId low_half{0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F};  // as NTFS gives it
  FileId both_halves = low_half;                                          // as ReFS may
  both_halves[8] = 0x01;
  both_halves[15] = 0x80;
  constexpr std::uint64_t kLow = 0x0FEDCBA987654321;
  const struct {
    const char* what;
    std::uint64_t serial;
    FileId id;
    FileIdentity identity;
  } by_file_id[] = {
      {"a file id in its low half",
       0x9ABC'DEF0'1234'5678,
       low_half,
       {0x9ABC'DEF0'1234'5678, 0, kLow}},
      {"a file id in both halves",
       0x1234'5678,
       both_halves,
       {0x1234'5678, 0x8000'0000'0000'0001, kLow}},
      {"a volume without a serial number", 0, low_half, {std::nullopt, 0, kLow}},
  };
  for (const auto& c : by_file_id)
    EXPECT_TRUE(identity_of_file_id(c.serial, c.id) == c.identity) << c.what;
  const struct {
    const char* what;
    std::uint32_t serial, index_high, index_low;
    FileIdentity identity;
  } by_file_index[] = {
      {"a file index in two halves", 0x1234'5678, 0x0FED'CBA9, 0x8765'4321, {0x1234'5678, 0, kLow}},
      {"a volume without a serial number", 0, 0, 7, {std::nullopt, 0, 7}},
  };
  for (const auto& c : by_file_index) {
    EXPECT_TRUE(identity_of_file_index(c.serial, c.index_high, c.index_low) == c.identity)
        << c.what;
  }

  const FileIdentity high_half_only = identity_of_file_id(5, FileId{0, 0, 0, 0, 0, 0, 0, 0, 1});
  EXPECT_FALSE(may_be_one_file(high_half_only, identity_of_file_id(5, FileId{})))
      << "two files whose ids differ in their high half alone";
  EXPECT_TRUE(may_be_one_file(identity_of_file_id(0, low_half), identity_of_file_id(5, low_half)))
      << "one file, reached where its volume gives no serial number and where it gives one";
}
#endif

// Each open reports what the platform knows of the file it reached: its kind, its size, its
// rights (POSIX) and its attributes (Windows), read from the open file. A new chunk file gets
// the rights asked for it, less the umask; an existing one keeps its bytes and rights.
TEST_F(RealFiles, OpensReportTheFilesFacts) {
  write_file(folder_ / "a.js", "12345");
  NativeFileSystem files;
#ifdef _WIN32
  ASSERT_TRUE(SetFileAttributesW((folder_ / "a.js").c_str(), FILE_ATTRIBUTE_HIDDEN));
  const OpenedFile<WritableFile> hidden = files.open_chunk_file(path("a.js"), std::nullopt);
  ASSERT_NE(hidden.file, nullptr);
  EXPECT_EQ(hidden.facts.kind, FileKind::regular);
  EXPECT_EQ(hidden.facts.size, 5u);
  EXPECT_EQ(hidden.facts.rights, std::nullopt);
  EXPECT_EQ(hidden.facts.attributes, (FileAttributes{.hidden = true}));
  EXPECT_TRUE(hidden.file->close());
  ASSERT_TRUE(SetFileAttributesW((folder_ / "a.js").c_str(), FILE_ATTRIBUTE_NORMAL));
  const OpenedFile<ReadableFile> plain = files.open_archive(path("a.js"));
  ASSERT_NE(plain.file, nullptr);
  EXPECT_EQ(plain.facts.attributes, FileAttributes{});
  EXPECT_EQ(plain.facts.size, 5u);
#else
  ASSERT_EQ(chmod(path("a.js").c_str(), 0640), 0);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(fs::create_directory(folder_ / "folder"));
  const struct {
    const char* name;
    FileKind kind;
    std::optional<std::uint64_t> size;
  } cases[] = {
      {"a.js", FileKind::regular, 5},
      {"folder", FileKind::folder, std::nullopt},
      {"/dev/null", FileKind::device, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name[0] == '/' ? c.name : path(c.name);
    const OpenedFile<ReadableFile> opened = files.open_archive(name);
    ASSERT_NE(opened.file, nullptr);
    EXPECT_EQ(opened.facts.kind, c.kind);
    EXPECT_EQ(opened.facts.size, c.size);
    struct stat status {};
    ASSERT_EQ(stat(name.c_str(), &status), 0);
    EXPECT_EQ(opened.facts.rights, FileRights{status.st_mode & 0777});
    EXPECT_EQ(opened.facts.attributes, FileAttributes{});
  }
  // A pipe, opened for writing while a reader holds its other end.
  const int reader = open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const OpenedFile<WritableFile> pipe = files.open_chunk_file(path("fifo"), FileRights{0666});
  close(reader);
  ASSERT_NE(pipe.file, nullptr);
  EXPECT_EQ(pipe.facts.kind, FileKind::pipe);
  EXPECT_EQ(pipe.facts.size, std::nullopt);
  // Created with the rights asked for, less the umask; an existing file keeps its own.
  const mode_t old_mask = umask(022);
  const OpenedFile<WritableFile> created = files.open_chunk_file(path("new.js"), FileRights{0666});
  const OpenedFile<WritableFile> existing = files.open_chunk_file(path("a.js"), FileRights{0666});
  umask(old_mask);
  ASSERT_NE(created.file, nullptr);
  ASSERT_NE(existing.file, nullptr);
  EXPECT_EQ(created.facts.rights, FileRights{0644});
  EXPECT_EQ(created.facts.size, 0u);
  EXPECT_EQ(existing.facts.rights, FileRights{0640});
  EXPECT_EQ(existing.facts.size, 5u);
  EXPECT_EQ(read_file(folder_ / "a.js"), "12345");
#endif
}

// An existing chunk file, longer than the new one, that cannot be emptied is not written: the
// new chunk over its start and its old tail after would pass for a whole chunk file. On POSIX a
// file whose seals forbid it to shrink (a memory file, reached through a link to its descriptor);
// on Windows a file that a view maps, which Windows does not let shrink.
TEST_F(RealFiles, ChunkFileThatCannotBeEmptied) {
  const std::string archive = testing::archive_text({.records = 3});
  const std::string old_chunk = testing::archive_text({.records = 20});  // longer
  write_file(folder_ / "tweets.js", archive);
#ifdef _WIN32
  const fs::path chunk = folder_ / "tweets-0000.js";
  write_file(chunk, old_chunk);
  const HANDLE file = CreateFileW(chunk.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  void* const view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  const auto read_old = [&] { return read_file(chunk); };
  const auto release = [&] {
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
  };
#else
  const int file = static_cast<int>(syscall(SYS_memfd_create, "old chunk", MFD_ALLOW_SEALING));
  ASSERT_GE(file, 0) << std::strerror(errno);
  ASSERT_EQ(write(file, old_chunk.data(), old_chunk.size()),
            static_cast<ssize_t>(old_chunk.size()));
  ASSERT_EQ(fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK), 0) << std::strerror(errno);
  fs::create_symlink("/proc/self/fd/" + std::to_string(file), folder_ / "tweets-0000.js");
  const auto read_old = [&] {
    std::string bytes(old_chunk.size() + 1, '\0');
    bytes.resize(
        static_cast<std::size_t>(std::max<ssize_t>(pread(file, bytes.data(), bytes.size(), 0), 0)));
    return bytes;
  };
  const auto release = [&] { close(file); };
#endif
  NativeFileSystem files;
  const Outcome outcome = split_archive(path("tweets.js"), files);
  const std::string left = read_old();
  release();
  EXPECT_EQ(outcome.exit_status(), 1);
  EXPECT_EQ(outcome.message(), "??? ERROR: can not open " + path("tweets-0000.js") + ".\n");
  EXPECT_PRED_FORMAT2(testing::SameBytes, left, old_chunk);
}

#ifndef _WIN32
// A file that was not written whole is not closed as if it had been.
TEST_F(RealFiles, CloseAfterAFailedWriteFails) {
  fs::create_symlink("/dev/full", folder_ / "full.js");
  NativeFileSystem files;
  OpenedFile<WritableFile> opened = files.open_chunk_file(path("full.js"), std::nullopt);
  ASSERT_NE(opened.file, nullptr);
  ASSERT_TRUE(opened.file->begin());
  std::vector<char> unit(kWriteUnit);
  ChunkWriter chunk(unit, TextMode::lf);
  chunk.begin(std::move(opened.file));
  EXPECT_FALSE(chunk.write(std::string(1 << 20, 'x')));
  EXPECT_FALSE(chunk.finish());
}

// A new chunk file is no more readable than the archive: it gets the archive's read and write
// rights, less the umask, as a copy would; an existing one keeps its own. Every file the split
// opens is closed again.
TEST_F(RealFiles, ChunkFileRightsAndNoFileLeftOpen) {
  const auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  const std::string archive = testing::archive_text({.records = 2100});
  write_file(folder_ / "tweets.js", archive);
  for (const mode_t archive_mode : {mode_t{0600}, mode_t{0640}, mode_t{0644}, mode_t{0755}}) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
      SCOPED_TRACE("archive mode " + std::to_string(archive_mode) + ", umask " +
                   std::to_string(mask));
      ASSERT_EQ(chmod(path("tweets.js").c_str(), archive_mode), 0);
      // The second chunk file exists already, with rights of its own.
      write_file(folder_ / "tweets-0001.js", "old");
      ASSERT_EQ(chmod(path("tweets-0001.js").c_str(), 0604), 0);
      const mode_t old_mask = umask(mask);
      const auto before = open_descriptors();
      NativeFileSystem files;
      const Outcome outcome = split_archive(path("tweets.js"), files);
      EXPECT_EQ(open_descriptors(), before);
      umask(old_mask);
      EXPECT_EQ(outcome.exit_status(), 0);
      for (std::size_t i = 0; i < 3; ++i) {
        struct stat chunk {};
        ASSERT_EQ(stat(path(testing::chunk_name("tweets", i)).c_str(), &chunk), 0);
        const mode_t expected = i == 1 ? 0604 : archive_mode & 0666 & ~mask;
        EXPECT_EQ(chunk.st_mode & 0777, expected) << "chunk " << i;
        fs::remove(folder_ / testing::chunk_name("tweets", i));
      }
    }
  }
}

// A write into a pipe whose reader went away fails in this thread, instead of a signal ending
// the tests.
void block_broken_pipes() {
  sigset_t broken_pipe;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
}

void write_all(int fd, std::string_view bytes) {
  while (fd >= 0 && !bytes.empty()) {
    const ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

// Which system call the thread `thread` waits in now, or -1.
long waiting_in(pid_t thread) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  in >> number;
  return number;
}

std::atomic<int> interruptions = 0;
void count_interruption(int) {
  ++interruptions;
}

// An open, a read or a write that a signal interrupts, or a write that stores less than it was
// given, goes on where it stopped: the archive and the chunk file are pipes, and a helper
// interrupts the split each time it waits in one of those calls, then lets it go on.
TEST_F(RealFiles, InterruptedAndShortCallsGoOn) {
  if (testing::kUnderEmulator)
    GTEST_SKIP()
        << "under an emulator the kernel shows the emulator's system calls, not the program's";
  const std::string archive = testing::archive_text({.records = 900});
  ASSERT_GT(archive.size(), kWriteUnit);  // more than a pipe holds at once
  const fs::path archive_pipe = folder_ / "tweets.js";
  const fs::path chunk_pipe = folder_ / "tweets-0000.js";
  ASSERT_EQ(mkfifo(archive_pipe.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(chunk_pipe.c_str(), 0600), 0);

  // A handler without SA_RESTART: the interrupted calls return EINTR.
  struct sigaction interrupt {};
  interrupt.sa_handler = count_interruption;
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &before), 0);
  const pid_t split_thread = static_cast<pid_t>(syscall(SYS_gettid));
  const pthread_t split_pthread = pthread_self();

  // Waits until the split waits in `call`, interrupts it, and waits until it waits there again;
  // false, at once, when the split has ended meanwhile and so can wait in nothing any more.
  std::atomic<bool> split_ended = false;
  std::string not_seen;  // the step at which the split was not seen waiting, if any
  const auto interrupt_in = [&](long call, const char* step) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto wait_for_call = [&] {
      while (waiting_in(split_thread) != call) {
        if (split_ended || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      return true;
    };
    const auto not_seen_in = [&](const char* when) {
      not_seen = std::string(step) + " (" + when + (split_ended ? "; the split had ended)" : ")");
      return false;
    };
    if (!wait_for_call()) return not_seen_in("before the interruption");
    const int seen = interruptions;
    pthread_kill(split_pthread, SIGUSR1);
    while (interruptions == seen && !split_ended && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (interruptions == seen) return not_seen_in("the interruption was not handled");
    if (!wait_for_call()) return not_seen_in("after the interruption");
    return true;
  };
  // Opens an end of a FIFO while the split holds, or waits to open, its other end; fails at once
  // when there is none. The end opened then blocks in its reads and writes.
  const auto open_end = [](const fs::path& fifo, int access) {
    const int fd = open(fifo.c_str(), access | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  };

  std::string chunk;
  std::thread feeder;
  std::thread helper([&] {
    block_broken_pipes();
    // The split waits to open the archive, which has no writer yet.
    if (!interrupt_in(SYS_openat, "the open of the archive")) return;
    const int writer = open_end(archive_pipe, O_WRONLY);
    // It waits for the archive's first bytes.
    if (!interrupt_in(SYS_read, "the read of the archive")) {
      close(writer);
      return;
    }
    write_all(writer, std::string_view(archive).substr(0, 4096));
    // Having read the header line, the split waits to open the chunk file, which has no reader
    // yet; meanwhile the rest of the archive goes into its pipe as the split takes it.
    if (!interrupt_in(SYS_openat, "the open of the chunk file")) {
      close(writer);
      return;
    }
    feeder = std::thread([&, writer] {
      block_broken_pipes();
      write_all(writer, std::string_view(archive).substr(4096));
      close(writer);
    });
    const int reader = open_end(chunk_pipe, O_RDONLY);
    // A write of a whole unit is more than the pipe holds: the split waits in it, part
    // written, and is interrupted there.
    interrupt_in(SYS_writev, "a write of the chunk file");
    // The pipe is still full: the write of the rest waits before it has written a byte, and the
    // interruption fails it as a whole, which is then tried again.
    interrupt_in(SYS_writev, "a write of the chunk file that has written nothing yet");
    // Read to its end whatever happened, so that the split is never left waiting in a write.
    char buffer[4096];
    for (ssize_t count; reader >= 0 && (count = read(reader, buffer, sizeof buffer)) > 0;)
      chunk.append(buffer, static_cast<std::size_t>(count));
    close(reader);
  });
  NativeFileSystem files;
  const Outcome outcome = split_archive(archive_pipe.string(), files);
  split_ended = true;
  helper.join();
  if (feeder.joinable()) feeder.join();
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(not_seen, "") << "the split was not seen waiting in every call";
  EXPECT_GE(interruptions, 5);
  EXPECT_EQ(outcome.message(), "");
  EXPECT_EQ(outcome.exit_status(), 0);
  EXPECT_PRED_FORMAT2(testing::SameBytes, chunk, archive);
}

// A read that fails in the middle of the file still delivers every byte read before it, the
// text's last CR included, which waits for its next byte to tell whether it ends a line.
TEST(RealFilesReadFailure, EveryByteReadIsDelivered) {
  if (testing::kUnderEmulator)
    GTEST_SKIP()
        << "under an emulator the kernel shows the emulator's system calls, not the program's";
  const struct {
    const char* what;
    bool text;
    std::string delivered;
    std::string read;
  } cases[] = {
      {"raw", false, "ab\r\ncd\r", "ab\r\ncd\r"},
      {"Windows text", true, "ab\r\ncd\r", "ab\ncd\r"},
      {"Windows text, a CR alone", true, "\r", "\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::ClosingTerminal terminal(c.delivered);
    NativeFileSystem files;
    const OpenedFile<ReadableFile> input = files.open_archive(terminal.path());
    ASSERT_NE(input.file, nullptr);
    ArchiveText text(*input.file, c.text ? TextMode::windows : TextMode::lf);
    std::string read;
    std::vector<char> block(4096);
    for (std::optional<std::size_t> count; (count = text.file().read(block));) {
      ASSERT_NE(*count, 0u) << "the terminal's end is taken for the file's";
      read.append(block.data(), *count);
    }
    EXPECT_EQ(read, c.read);
  }
}

TEST_F(RealFiles, AnArchiveFromAPipe) {
  const testing::ArchiveShape shape{.records = 1500, .line_end = "\r\n"};
  const fs::path pipe = folder_ / "tweets.js";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::thread writer([&] {
    block_broken_pipes();
    const int fd = open(pipe.c_str(), O_WRONLY);
    write_all(fd, testing::archive_text(shape));
    close(fd);
  });
  expect_split(shape, 4096);
  // Should the run have left the pipe unread, this lets the writer fail instead of waiting on.
  close(open(pipe.c_str(), O_RDONLY | O_NONBLOCK));
  writer.join();
}
#endif

#ifdef _WIN32
// An archive read from a named pipe ends where its writer ends it, whether the writer closes its
// end or disconnects the pipe first: the end of the pipe is the end of the archive, not a failed
// read, and every byte written comes before it.
TEST(RealFilesNamedPipe, TheWritersEndIsTheArchivesEnd) {
  const std::string archive = testing::archive_text({.records = 1500});
  for (const bool disconnects : {false, true}) {
    SCOPED_TRACE(disconnects ? "the writer disconnects, then closes" : "the writer closes");
    std::random_device random;
    const std::string name = "\\\\.\\pipe\\archive-split-test-" + std::to_string(random()) +
                             std::to_string(random()) + ".js";
    const std::wstring wide_name = testing::utf8_path(name).wstring();
    const HANDLE server = CreateNamedPipeW(wide_name.c_str(), PIPE_ACCESS_OUTBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                           1, 65536, 65536, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << "no named pipe: error " << GetLastError();
    std::thread writer([&] {
      if (!ConnectNamedPipe(server, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
      for (std::string_view rest = archive; !rest.empty();) {
        DWORD written = 0;
        if (!WriteFile(server, rest.data(),
                       static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192)), &written,
                       nullptr)) {
          break;
        }
        rest.remove_prefix(written);
      }
      // Returns once the reader has taken every byte, or has gone away.
      FlushFileBuffers(server);
      if (disconnects) DisconnectNamedPipe(server);
      CloseHandle(server);
    });
    std::string read;
    std::optional<std::size_t> last;
    {
      NativeFileSystem raw;
      const OpenedFile<ReadableFile> input = raw.open_archive(name);
      if (input.file == nullptr) {
        // Lets the writer end instead of waiting on for a reader.
        CloseHandle(
            CreateFileW(wide_name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      }
      EXPECT_NE(input.file, nullptr) << "the named pipe did not open";
      std::vector<char> block(4096);
      while (input.file != nullptr && (last = input.file->read(block)) && *last > 0)
        read.append(block.data(), *last);
    }
    writer.join();
    EXPECT_TRUE(last.has_value()) << "the end of the pipe was taken for a failed read, after "
                                  << read.size() << " of " << archive.size() << " bytes";
    EXPECT_PRED_FORMAT2(testing::SameBytes, read, archive);
  }
}

// An existing chunk file that is read-only, hidden or system is not written over, as the C
// runtime's "w" would not write over it: the open fails and the file stays as it was. A plain
// existing one, longer than the new chunk file, is written over and cut to its length.
TEST_F(RealFiles, ExistingChunkFilesWithAttributes) {
  const testing::ArchiveShape shape{.records = 3};
  write_file(folder_ / "tweets.js", testing::archive_text(shape));
  const std::string old_chunk = testing::archive_text({.records = 6});  // longer
  const fs::path chunk = folder_ / "tweets-0000.js";
  const struct {
    const char* what;
    DWORD attribute;  // 0: none
  } cases[] = {
      {"plain", 0},
      {"read-only", FILE_ATTRIBUTE_READONLY},
      {"hidden", FILE_ATTRIBUTE_HIDDEN},
      {"system", FILE_ATTRIBUTE_SYSTEM},
  };
  std::string not_kept;  // the attributes that this file system does not keep
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(chunk, old_chunk);
    if (c.attribute != 0) {
      ASSERT_TRUE(SetFileAttributesW(chunk.c_str(), c.attribute));
      const DWORD kept = GetFileAttributesW(chunk.c_str());
      if (kept == INVALID_FILE_ATTRIBUTES || (kept & c.attribute) == 0) {
        not_kept += std::string(not_kept.empty() ? "" : ", ") + c.what;
        ASSERT_TRUE(SetFileAttributesW(chunk.c_str(), FILE_ATTRIBUTE_NORMAL));
        continue;
      }
    }
    NativeFileSystem files;
    const Outcome outcome = split_archive(path("tweets.js"), files);
    if (c.attribute == 0) {
      EXPECT_EQ(outcome.exit_status(), 0);
      EXPECT_EQ(outcome.message(), "");
      EXPECT_EQ(read_file(chunk), testing::on_this_platform(testing::expected_chunks(shape)[0]));
    } else {
      EXPECT_EQ(outcome.exit_status(), 1);
      EXPECT_EQ(outcome.message(), "??? ERROR: can not open " + path("tweets-0000.js") + ".\n");
      EXPECT_EQ(read_file(chunk), old_chunk);
      EXPECT_EQ(GetFileAttributesW(chunk.c_str()) & c.attribute, c.attribute);
      // Without the attribute the file can be written again, and removed.
      ASSERT_TRUE(SetFileAttributesW(chunk.c_str(), FILE_ATTRIBUTE_NORMAL));
    }
  }
  if (!not_kept.empty())
    GTEST_SKIP() << "rows not run, since this file system does not keep their attribute: "
                 << not_kept;
}
#endif

}  // namespace
}  // namespace archive_split

// The built program on real files: exit status, both output streams and every file in the folder
// after the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "archive_text.h"
#include "compare_bytes.h"
#include "platform_text.h"
#include "process.h"
#include "test_files.h"
#ifdef _WIN32
#include <windows.h>

#include <thread>
#endif
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "closing_terminal.h"
#else
#include <windows.h>
#endif

namespace archive_split {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveShape;
using testing::on_this_platform;
using testing::read_file;
using testing::write_file;
using Files = std::map<std::string, std::string>;  // path below the folder -> contents

const std::string kHeader = "window.YTD.tweets.part0 = [\n";

using testing::chunk_name;

/// The files of `archive`'s split, named after `stem`, beside the archive at `archive_name`.
Files split_of(const ArchiveShape& shape, const std::string& archive_name,
               const std::string& stem) {
  Files files{{archive_name, testing::archive_text(shape)}};
  const std::vector<std::string> chunks = testing::expected_chunks(shape);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    files[chunk_name(stem, i)] = on_this_platform(chunks[i]);
  }
  return files;
}

class EndToEnd : public testing::FolderTest {
 protected:
  void put(const Files& files) {
    for (const auto& [name, contents] : files)
      write_file(folder_ / testing::utf8_path(name), contents);
  }

  /// Runs the program in `subfolder` with `arguments` after argument zero.
  testing::ProcessResult split(const std::vector<std::string>& arguments,
                               const std::string& subfolder = "") {
    std::vector<std::string> argv{"archive-split"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testing::run_process(ARCHIVE_SPLIT_BINARY, argv,
                                folder_ / testing::utf8_path(subfolder));
  }

  /// Makes `link`, below the folder, a symbolic link to `target` (plain names); false where the
  /// platform cannot. Under Wine the link is a Unix one, made by the system's own shell: Wine
  /// makes none of its own, but opens the file a Unix link leads to as that file.
  bool make_symbolic_link(const std::string& target, const std::string& link) {
#ifdef _WIN32
    if (!testing::kUnderWine) return false;  // links to files want rights on Windows
    if (!run_unix_shell("ln -s '" + target + "' '" + link + "'")) return false;
    unix_links_.push_back(link);
    return true;
#else
    fs::create_symlink(target, folder_ / link);
    return true;
#endif
  }

  /// Empties the folder, and makes `subfolder` below it.
  void fresh_folder(const std::string& subfolder = "") {
    remove_unix_links();
    FolderTest::fresh_folder(subfolder);
  }

  void TearDown() override {
    remove_unix_links();
    FolderTest::TearDown();
  }

#ifdef _WIN32
  /// Runs `command` in the folder through the Unix shell that Wine can start; false when it
  /// failed. Wine cannot wait for a Unix process, so the command leaves a mark when it is done.
  bool run_unix_shell(const std::string& command) {
    const fs::path done = folder_ / ".shell-done";
    std::wstring line = testing::utf8_path("sh -c \"" + command + " && : >.shell-done\"").wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder_.wstring().c_str(), &startup, &process)) {
      ADD_FAILURE() << "the Unix shell did not start: error " << GetLastError();
      return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int waited_ms = 0; !fs::exists(done) && waited_ms < 10000; waited_ms += 10)
      Sleep(10);
    const bool ran = fs::remove(done);
    EXPECT_TRUE(ran) << "the Unix shell did not run " << command;
    return ran;
  }
#endif

  /// Removes the Unix links made under Wine, which cannot remove one whose file is gone.
  void remove_unix_links() {
#ifdef _WIN32
    std::string command = "rm -f";
    for (const std::string& link : unix_links_)
      command += " '" + link + "'";
    if (!unix_links_.empty()) run_unix_shell(command);
#endif
    unix_links_.clear();
  }

  std::vector<std::string> unix_links_;  // made under Wine, below the folder

  /// An empty folder that holds `archive` as tweets.js, unless it is empty; the files put.
  Files fresh_folder_with_archive(const std::string& archive) {
    fresh_folder();
    Files put_there;
    if (!archive.empty()) put_there["tweets.js"] = archive;
    put(put_there);
    return put_there;
  }

  /// Every regular file below the folder, and what a directory or link stands for.
  Files files() const {
    Files found;
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      const std::string name = testing::utf8_name(entry.path().lexically_relative(folder_));
      if (entry.is_symlink()) {
        found[name] = "-> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        if (fs::is_empty(entry.path())) found[name + "/"] = "";
      } else {
        found[name] = read_file(entry.path());
      }
    }
    return found;
  }
};

TEST_F(EndToEnd, SplitsIntoChunksOfAThousandRecords) {
  const struct {
    const char* what;
    ArchiveShape shape;
  } cases[] = {
      {"two full chunks and a rest", {.records = 2345}},
      {"exactly one chunk", {.records = 1000}},
      {"one record more", {.records = 1001}},
      {"exactly two chunks", {.records = 2000}},
      {"the header and the bracket alone", {.records = 0}},
      {"the export's end without a line feed", {.records = 2345, .final_line_end = false}},
      {"CR LF line ends",
       {.records = 1500,
        .line_end = "\r\n",
        .header = "window.YTD."
                  "tweets.part3 = [\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    const Files expected = split_of(c.shape, "tweets.js", "tweets");
    put({{"tweets.js", expected.at("tweets.js")}});
    const testing::ProcessResult result = split({"tweets.js"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.standard_output, "");
    EXPECT_PRED_FORMAT2(testing::SameFiles, files(), expected);
  }
}

TEST_F(EndToEnd, ChunkFilesLieBesideTheArchive) {
  const ArchiveShape shape{.records = 1001};
  struct Case {
    std::string archive;  // below the folder
    std::string run_in;   // below the folder
    std::string argument;
    std::string stem;  // below the folder
  };
  std::vector<Case> cases = {
      {"tweets.js", "", "./tweets.js", "tweets"},
      {"x/tweets.js", "y", "../x/tweets.js", "x/tweets"},
      {"data.old/tweets.js", "", "data.old/tweets.js", "data.old/tweets"},
      {"my tweets.js", "", "my tweets.js", "my tweets"},
      {"tweets.part1.js", "", "tweets.part1.js", "tweets"},
      {"tweets", "", "tweets", "tweets"},
      {"a.b/tweets.js", "", (folder_ / "a.b/tweets.js").string(), "a.b/tweets"},
  };
  if (!testing::kTextStreams) {  // a backslash is a byte of the file name
    cases.push_back({"x.y\\tweets.js", "", "x.y\\tweets.js", "x"});
    cases.push_back({"a\\.js", "", "a\\.js", "a\\"});
  }
  if (testing::kTextStreams) {  // Windows paths: backslashes, and a drive of its own
    cases.push_back({"x/tweets.js", "y", "..\\x\\tweets.js", "x/tweets"});
    cases.push_back({"data.old/tweets.js", "", "data.old\\tweets.js", "data.old/tweets"});
    cases.push_back({"tweets.js", "", folder_.root_name().string() + "tweets.js", "tweets"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    fresh_folder(c.run_in);
    Files expected = split_of(shape, c.archive, c.stem);
    put({{c.archive, expected.at(c.archive)}});
    if (!c.run_in.empty()) expected[c.run_in + "/"] = "";
    const testing::ProcessResult result = split({c.argument}, c.run_in);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_PRED_FORMAT2(testing::SameFiles, files(), expected);
  }
}

// Whatever characters its path holds, the archive named is the file split, its chunk files lie
// beside it, and a message names it as it was typed.
TEST_F(EndToEnd, PathsInAnyCharacters) {
  const ArchiveShape shape{.records = 1001};
  const std::string other = testing::archive_text({.records = 5});
  const std::string separator = testing::kTextStreams ? "\\" : "/";
  const struct {
    std::string archive;  // below the folder
    std::string argument;
    std::string stem;
    Files beside;  // other files, left as they are
  } cases[] = {
      {"日本/tweets.js", "日本" + separator + "tweets.js", "日本/tweets", {}},
      {"Жжж.js", "Жжж.js", "Жжж", {}},
      {"🙂 folder/tweets.js", "🙂 folder" + separator + "tweets.js", "🙂 folder/tweets", {}},
      {"ā.js", "ā.js", "ā", {{"a.js", other}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    fresh_folder();
    Files expected = split_of(shape, c.archive, c.stem);
    put({{c.archive, expected.at(c.archive)}});
    put(c.beside);
    expected.insert(c.beside.begin(), c.beside.end());
    const testing::ProcessResult result = split({c.argument});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_PRED_FORMAT2(testing::SameFiles, files(), expected);
  }
  fresh_folder();
  put({{"a.js", other}});
  const testing::ProcessResult result = split({"ā.js"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, on_this_platform("??? ERROR: can not open ā.js.\n"));
  EXPECT_PRED_FORMAT2(testing::SameFiles, files(), (Files{{"a.js", other}}));
}

TEST_F(EndToEnd, Failures) {
  const std::string kLongStem(249, 'a');
  const std::string whole = testing::archive_text({.records = 3});
  const std::string cut = whole.substr(0, whole.size() - 30);
  const struct {
    const char* what;
    Files before;
    std::vector<std::string> arguments;
    std::string message;
    Files created;
  } cases[] = {
      {"no argument",
       {{"tweets.js", whole}},
       {},
       "??? Invalid argument. \nusage: \n archive-split tweets.js\n",
       {}},
      {"two arguments",
       {{"tweets.js", whole}},
       {"tweets.js", "tweets.js"},
       "??? Invalid argument. \nusage: \n archive-split tweets.js\n",
       {}},
      {"no such archive", {}, {"tweets.js"}, "??? ERROR: can not open tweets.js.\n", {}},
      {"a wildcard, which no one expands",
       {{"tweets.js", whole}},
       {"*.js"},
       "??? ERROR: can not open *.js.\n",
       {}},
      {"an empty archive",
       {{"tweets.js", ""}},
       {"tweets.js"},
       "??? ERROR: can not read tweets.js.\n",
       {}},
      {"a folder for an archive",
       {{"tweets.js/x", ""}},
       {"tweets.js"},
       "??? ERROR: can not open tweets.js.\n",
       {}},
      {"another kind of archive",
       {{"tweets.js", "window.YTD.like.part0 = [\n]\n"}},
       {"tweets.js"},
       "??? ERROR: unknown format, line 1, line_buff window.YTD.like.part0 = [\n.\n",
       {}},
      {"a path that begins with a dot",
       {{".tweets.js", whole}},
       {".tweets.js"},
       "??? ERROR: sscanf return error, .tweets.js.\n",
       {}},
      {"a hidden file in a folder",
       {{"d/.t.js", whole}},
       {"d/.t.js"},
       "??? ERROR: sscanf return error, d/.t.js.\n",
       {}},
      {"a chunk file name longer than the system allows (the archive's is just short enough)",
       {{kLongStem + ".js", whole}},
       {kLongStem + ".js"},
       "??? ERROR: can not open " + kLongStem + "-0000.js.\n",
       {}},
      {"a cut archive",
       {{"tweets.js", cut}},
       {"tweets.js"},
       "??? ERROR: unexpected end of tweets.js.\n",
       {{"tweets-0000.js", cut}}},
      {"the header alone",
       {{"tweets.js", kHeader}},
       {"tweets.js"},
       "??? ERROR: unexpected end of tweets.js.\n",
       {{"tweets-0000.js", kHeader}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    put(c.before);
    const testing::ProcessResult result = split(c.arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, on_this_platform(c.message));
    EXPECT_EQ(result.standard_output, "");
    Files expected = c.before;
    for (const auto& [name, contents] : c.created)
      expected[name] = on_this_platform(contents);
    EXPECT_PRED_FORMAT2(testing::SameFiles, files(), expected);
  }
}

TEST_F(EndToEnd, LongLinesAndAnyBytePassUnchanged) {
  std::string archive = kHeader;
  for (int i = 0; i < 1000; ++i) {
    archive += "  {\n";
    if (i % 100 == 0) archive += "      " + std::string(505, 'x') + "  },\n";  // no separator
    if (i == 10) archive += "    \"text\" : \"" + std::string(3'000'000, 'y') + "\"\n";
    if (i == 20) archive += std::string("    \"nul\" : \"\0\x7F\r\"\n", 18);
    archive += i < 999 ? "  },\n" : "  }\n";
  }
  archive += "]";
  put({{"tweets.js", archive}});
  const testing::ProcessResult result = split({"tweets.js"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_PRED_FORMAT2(
      testing::SameFiles, files(),
      (Files{{"tweets.js", archive}, {"tweets-0000.js", on_this_platform(archive)}}));
}

// Where files are text streams, a Ctrl-Z ends the archive; elsewhere it is a byte like any other.
TEST_F(EndToEnd, CtrlZ) {
  const std::string whole = testing::archive_text({.records = 2, .final_line_end = false});
  const std::string archive = whole + "\x1A" + "  {\n";
  put({{"tweets.js", archive}});
  const testing::ProcessResult result = split({"tweets.js"});
  if (testing::kTextStreams) {
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_PRED_FORMAT2(
        testing::SameFiles, files(),
        (Files{{"tweets.js", archive}, {"tweets-0000.js", on_this_platform(whole)}}));
  } else {
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, "??? ERROR: unexpected end of tweets.js.\n");
    EXPECT_PRED_FORMAT2(testing::SameFiles, files(),
                        (Files{{"tweets.js", archive}, {"tweets-0000.js", archive}}));
  }
}

TEST_F(EndToEnd, ExistingChunkFilesAreOverwrittenHigherOnesLeftAlone) {
  Files expected = split_of({.records = 1001}, "tweets.js", "tweets");
  put({{"tweets.js", expected.at("tweets.js")},
       {"tweets-0000.js", std::string(1'000'000, 'o')},
       {"tweets-0001.js", "old"},
       {"tweets-0002.js", "older"}});
  const testing::ProcessResult result = split({"tweets.js"});
  EXPECT_EQ(result.exit_status, 0);
  expected["tweets-0002.js"] = "older";
  EXPECT_PRED_FORMAT2(testing::SameFiles, files(), expected);
}

TEST_F(EndToEnd, ChunkFileThatCannotBeOpened) {
  Files expected = split_of({.records = 2345}, "tweets.js", "tweets");
  put({{"tweets.js", expected.at("tweets.js")}});
  fs::create_directories(folder_ / "tweets-0001.js");
  const testing::ProcessResult result = split({"tweets.js"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, on_this_platform("??? ERROR: can not open tweets-0001.js.\n"));
  expected.erase("tweets-0001.js");
  expected.erase("tweets-0002.js");
  expected["tweets-0001.js/"] = "";
  EXPECT_PRED_FORMAT2(testing::SameFiles, files(), expected);
}

#ifndef _WIN32
TEST_F(EndToEnd, ChunkFileThatCannotBeWritten) {
  const std::string archive = testing::archive_text({.records = 2345});
  put({{"tweets.js", archive}});
  fs::create_symlink("/dev/full", folder_ / "tweets-0000.js");
  const testing::ProcessResult result = split({"tweets.js"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, "??? ERROR: can not write tweets-0000.js.\n");
  EXPECT_PRED_FORMAT2(testing::SameFiles, files(),
                      (Files{{"tweets.js", archive}, {"tweets-0000.js", "-> /dev/full"}}));
}
#endif

#ifndef _WIN32
// A close that fails (on NFS, or over a full quota, the bytes written may reach the disk only
// there) is a failed write: a shim preloaded into the program fails the close of tweets-0001.js
// with EIO, after closing it. The released program may be linked statically, where nothing
// preloaded reaches its calls; this runs a copy linked dynamically from the same sources.
TEST_F(EndToEnd, FailedCloseIsAFailedWrite) {
  Files expected = split_of({.records = 2345}, "tweets.js", "tweets");
  put({{"tweets.js", expected.at("tweets.js")}});
  const fs::path record = root_ / "close-faults";
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  const testing::ProcessResult result = testing::run_process(
      ARCHIVE_SPLIT_DYNAMIC_BINARY, {"archive-split", "tweets.js"}, folder_, {},
      {std::string("LD_PRELOAD=") + ARCHIVE_SPLIT_CLOSE_FAULT_SHIM,
       "ARCHIVE_SPLIT_FAILING_CLOSE=-0001.js",
       "ARCHIVE_SPLIT_CLOSE_FAULT_RECORD=" + record.string(),
       // Under AddressSanitizer, whose run-time library then comes second.
       std::string("ASAN_OPTIONS=") + (asan_options ? asan_options : "") +
           ":verify_asan_link_order=0"});
  const std::string faults = fs::exists(record) ? read_file(record) : "";
  if (faults.find("opened ") == std::string::npos) {
    GTEST_SKIP() << "the shim preloaded saw no open of tweets-0001.js, so it made no close fail "
                    "(is the program linked statically?); it ended with "
                 << result.exit_status << ", standard error: " << result.standard_error;
  }
  EXPECT_EQ(faults, "opened tweets-0001.js\nfailed a close\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, "??? ERROR: can not write tweets-0001.js.\n");
  expected.erase("tweets-0002.js");
  EXPECT_PRED_FORMAT2(testing::SameFiles, files(), expected);
}

// A file on another file system may have the archive's inode number: a chunk file name that is a
// link to it is no name of the archive, and the split writes through it. Two new tmpfs file
// systems number their files alike; they are mounted in a mount namespace of the test's own
// (which needs root), so that they are seen by the test and the program alone and go away with
// them. The test process stays in that namespace.
TEST_F(EndToEnd, SameInodeOnAnotherFileSystemIsNotTheArchive) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no mount namespace of the test's own: " << std::strerror(errno);
  }
  const struct Mounts {
    std::vector<fs::path> points;
    ~Mounts() {
      for (const fs::path& point : points)
        umount2(point.c_str(), MNT_DETACH);
    }
  } mounts{{folder_ / "a", folder_ / "b"}};
  for (const fs::path& point : mounts.points) {
    fs::create_directories(point);
    ASSERT_EQ(mount("tmpfs", point.c_str(), "tmpfs", 0, "size=16m"), 0) << std::strerror(errno);
  }
  const Files split_files = split_of({.records = 1001}, "tweets.js", "tweets");
  // The first file made on each is the archive on one and the linked file on the other.
  put({{"a/tweets.js", split_files.at("tweets.js")}, {"b/other.js", "old"}});
  struct stat archive = {};
  struct stat other = {};
  ASSERT_EQ(stat((folder_ / "a/tweets.js").c_str(), &archive), 0);
  ASSERT_EQ(stat((folder_ / "b/other.js").c_str(), &other), 0);
  ASSERT_NE(archive.st_dev, other.st_dev);
  if (archive.st_ino != other.st_ino) {
    GTEST_SKIP() << "the two tmpfs file systems numbered their first files " << archive.st_ino
                 << " and " << other.st_ino;
  }
  fs::create_symlink("../b/other.js", folder_ / "a/tweets-0000.js");
  const testing::ProcessResult result = split({"tweets.js"}, "a");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  const Files expected{{"a/tweets.js", split_files.at("tweets.js")},
                       {"a/tweets-0000.js", "-> ../b/other.js"},
                       {"a/tweets-0001.js", split_files.at("tweets-0001.js")},
                       {"b/other.js", split_files.at("tweets-0000.js")}};
  EXPECT_PRED_FORMAT2(testing::SameFiles, files(), expected);
}

// Another mount of the first chunk file over the second one's name: one file under two names,
// each with one link and no symbolic link on the way, told apart from every other by its
// identity alone.
TEST_F(EndToEnd, AChunkFileMountedOverTheNextName) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no mount namespace of the test's own: " << std::strerror(errno);
  }
  const Files whole = split_of({.records = 2345}, "tweets.js", "tweets");
  put({{"tweets.js", whole.at("tweets.js")}, {"tweets-0000.js", "old"}, {"tweets-0001.js", ""}});
  const fs::path first = folder_ / "tweets-0000.js";
  const fs::path second = folder_ / "tweets-0001.js";
  ASSERT_EQ(mount(first.c_str(), second.c_str(), nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  const struct Unmount {
    fs::path point;
    ~Unmount() { umount2(point.c_str(), MNT_DETACH); }
  } unmount{second};
  const testing::ProcessResult result = split({"tweets.js"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, "??? ERROR: tweets-0001.js is the chunk file tweets-0000.js.\n");
  EXPECT_PRED_FORMAT2(testing::SameBytes, read_file(first), whole.at("tweets-0000.js"));
}
#endif

// Status 0 comes for the whole archive alone; every shorter one is refused with its message,
// and what was read of it stands in the chunk file.
TEST_F(EndToEnd, ArchiveCutAtEveryByte) {
  const std::string accepted_from = "window.YTD.tweets.part0 =";
  for (const std::string eol : {"\n", "\r\n"}) {
    const std::string archive =
        testing::archive_text({.records = 2,
                               .line_end = eol,
                               .final_line_end = false,
                               .header = "window.YTD.tweets.part0 = [" + eol});
    for (std::size_t length = 0; length <= archive.size(); ++length) {
      SCOPED_TRACE("line end " + std::to_string(eol.size()) + ", length " + std::to_string(length));
      fresh_folder();
      const std::string cut = archive.substr(0, length);
      put({{"tweets.js", cut}});
      const testing::ProcessResult result = split({"tweets.js"});
      Files expected{{"tweets.js", cut}};
      std::string message;
      if (length == 0) {
        message = "??? ERROR: can not read tweets.js.\n";
      } else if (length < accepted_from.size()) {
        message = "??? ERROR: unknown format, line 1, line_buff " + cut + ".\n";
      } else {
        expected["tweets-0000.js"] = on_this_platform(cut);
        if (length < archive.size()) message = "??? ERROR: unexpected end of tweets.js.\n";
      }
      EXPECT_EQ(result.exit_status, message.empty() ? 0 : 1);
      EXPECT_EQ(result.standard_error, on_this_platform(message));
      EXPECT_PRED_FORMAT2(testing::SameFiles, files(), expected);
    }
  }
}

// A chunk file name that is another name of the archive is refused before anything is opened
// under it, so that the archive stays as it was; the chunk files before it stay too.
TEST_F(EndToEnd, ChunkFileNameThatIsTheArchiveItself) {
  const std::string archive = testing::archive_text({.records = 2345});
  const struct {
    const char* what;
    std::string chunk;
    bool symbolic;
    Files written;  // besides the archive and the link
  } cases[] = {
      {"a hard link as the first chunk file", "tweets-0000.js", false, {}},
      {"a symbolic link as the second chunk file",
       "tweets-0001.js",
       true,
       {{"tweets-0000.js",
         split_of({.records = 2345}, "tweets.js", "tweets").at("tweets-0000.js")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    put({{"tweets.js", archive}});
    if (c.symbolic) {
      if (!make_symbolic_link("tweets.js", c.chunk)) continue;
    } else {
      fs::create_hard_link(folder_ / "tweets.js", folder_ / c.chunk);
    }
    const testing::ProcessResult result = split({"tweets.js"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error,
              on_this_platform("??? ERROR: " + c.chunk + " is the archive itself.\n"));
    EXPECT_PRED_FORMAT2(testing::SameBytes, read_file(folder_ / "tweets.js"), archive);
    Files expected = c.written;
    expected["tweets.js"] = archive;
    // Wine shows a Unix link as the file it leads to.
    expected[c.chunk] = c.symbolic && !testing::kTextStreams ? "-> tweets.js" : archive;
    EXPECT_PRED_FORMAT2(testing::SameFiles, files(), expected);
  }
}

// A chunk file name that is another name of a chunk file written before in the same run is
// refused before anything is written to it, so that no chunk file is written twice and no record
// lost; the chunk files before it stay. That holds for a link left by an earlier run from one
// chunk file's name to the next one's, too: the next name then reaches the chunk file written
// first.
TEST_F(EndToEnd, ChunkFileNameThatIsAnEarlierChunkFile) {
  const Files whole = split_of({.records = 2345}, "tweets.js", "tweets");
  const struct {
    const char* what;
    std::string link;
    std::string target;
    bool symbolic;
    std::string refused;  // the chunk file name refused
    std::string earlier;  // the name under which its file was written
  } cases[] = {
      {"a symbolic link to the first", "tweets-0001.js", "tweets-0000.js", true, "tweets-0001.js",
       "tweets-0000.js"},
      {"a symbolic link to the second", "tweets-0002.js", "tweets-0001.js", true, "tweets-0002.js",
       "tweets-0001.js"},
      {"the first a symbolic link to the second", "tweets-0000.js", "tweets-0001.js", true,
       "tweets-0001.js", "tweets-0000.js"},
      {"a hard link to the first", "tweets-0002.js", "tweets-0000.js", false, "tweets-0002.js",
       "tweets-0000.js"},
      {"a hard link to the second", "tweets-0002.js", "tweets-0001.js", false, "tweets-0002.js",
       "tweets-0001.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    put({{"tweets.js", whole.at("tweets.js")}});
    if (c.symbolic) {
      if (!make_symbolic_link(c.target, c.link)) continue;
    } else {
      // A hard link needs its file: an old chunk file left from an earlier run.
      put({{c.target, "old"}});
      fs::create_hard_link(folder_ / c.target, folder_ / c.link);
    }
    const testing::ProcessResult result = split({"tweets.js"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, on_this_platform("??? ERROR: " + c.refused +
                                                      " is the chunk file " + c.earlier + ".\n"));
    // Every chunk file before the refused one holds its records, under whichever name holds the
    // file; the refused name is left as it was found.
    Files expected{{"tweets.js", whole.at("tweets.js")}};
    for (std::size_t i = 0; chunk_name("tweets", i) != c.refused; ++i)
      expected[chunk_name("tweets", i)] = whole.at(chunk_name("tweets", i));
    if (c.symbolic) {
      expected[c.target] = expected.at(c.earlier);
      expected[c.link] = testing::kTextStreams ? expected.at(c.target) : "-> " + c.target;
    } else {
      expected[c.link] = expected.at(c.earlier);
    }
    EXPECT_EQ(files(), expected);
  }
}

#ifndef _WIN32
// A read that fails in the middle of the archive (here a terminal whose other end closes, so
// that the next read fails with EIO): every byte read before it is in the chunk files.
TEST_F(EndToEnd, ReadFailureKeepsEveryByteRead) {
  if (testing::kUnderEmulator)
    GTEST_SKIP()
        << "under an emulator the kernel shows the emulator's system calls, not the program's";
  const ArchiveShape shape{.records = 2345};
  const std::string archive = testing::archive_text(shape);
  for (const std::size_t delivered : {std::size_t{3003}, archive.size() * 9 / 10}) {
    SCOPED_TRACE("bytes delivered " + std::to_string(delivered));
    fresh_folder();
    const testing::ClosingTerminal terminal(archive.substr(0, delivered));
    fs::create_symlink(terminal.path(), folder_ / "tweets.js");
    const testing::ProcessResult result = split({"tweets.js"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, "??? ERROR: can not read tweets.js.\n");
    std::vector<std::string> chunks;
    for (std::size_t i = 0; fs::exists(folder_ / chunk_name("tweets", i)); ++i)
      chunks.push_back(read_file(folder_ / chunk_name("tweets", i)));
    const std::string rebuilt = testing::rebuilt_archive(chunks, shape.header);
    EXPECT_PRED_FORMAT2(testing::SameBytes, rebuilt, archive.substr(0, delivered));
  }
}

// Which system call the process `pid` waits in now, or -1.
long waiting_in(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  in >> number;
  return number;
}

// A chunk file name that leads elsewhere only by the time its open looks it up: while the split
// waits to open it, a FIFO, it is replaced by a symbolic link to the archive, or the first chunk
// file is renamed onto it, and the process is stopped and continued (Ctrl-Z, then fg), so that
// the system begins the open anew. The identity of what was opened still tells the archive, or
// the chunk file written first, and neither loses a byte.
TEST_F(EndToEnd, ANameThatBecomesAnotherFileWhileItIsOpened) {
  if (testing::kUnderEmulator)
    GTEST_SKIP()
        << "under an emulator the kernel shows the emulator's system calls, not the program's";
  const std::string archive = testing::archive_text({.records = 1001});
  const Files expected = split_of({.records = 1001}, "tweets.js", "tweets");
  const fs::path first = folder_ / "tweets-0000.js";
  const fs::path second = folder_ / "tweets-0001.js";
  const struct {
    const char* what;
    std::function<void()> replace;
    std::string message;
    Files after;
  } cases[] = {
      {"the archive",
       [&] {
         fs::remove(second);
         fs::create_symlink("tweets.js", second);
       },
       "??? ERROR: tweets-0001.js is the archive itself.\n",
       {{"tweets.js", archive},
        {"tweets-0000.js", expected.at("tweets-0000.js")},
        {"tweets-0001.js", "-> tweets.js"}}},
      {"the first chunk file",
       [&] { fs::rename(first, second); },
       "??? ERROR: tweets-0001.js is the chunk file tweets-0000.js.\n",
       {{"tweets.js", archive}, {"tweets-0001.js", expected.at("tweets-0000.js")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    put({{"tweets.js", archive}});
    ASSERT_EQ(mkfifo(second.c_str(), 0600), 0);
    const testing::StartedProcess started =
        testing::start_process(ARCHIVE_SPLIT_BINARY, {"archive-split", "tweets.js"}, folder_);
    // The first chunk file is closed whole before the second is opened: the split then waits in
    // the open of the FIFO.
    bool waiting = false;
    for (int waited_ms = 0; !waiting && waited_ms < 20000; ++waited_ms) {
      waiting = waiting_in(started.pid) == SYS_openat &&
                read_file(first) == expected.at("tweets-0000.js");
      if (!waiting && testing::has_ended(started)) {
        // It can wait in nothing any more.
        const testing::ProcessResult result = testing::wait_for(started);
        FAIL() << "the split ended before it was seen waiting to open the FIFO, with "
               << result.exit_status << " and standard error: " << result.standard_error;
      }
      if (!waiting) usleep(1000);
    }
    EXPECT_TRUE(waiting) << "the split was not seen waiting to open the FIFO";
    c.replace();
    kill(started.pid, SIGSTOP);
    kill(started.pid, SIGCONT);
    const testing::ProcessResult result = testing::wait_for(started, 20);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, c.message);
    EXPECT_EQ(files(), c.after);
  }
}

// Why no limit of the address space can be tried here, or none where one can: AddressSanitizer's
// shadow memory, and an emulator's own address space, fit none of them.
const char* why_no_address_space_limit_fits() {
#if defined(__SANITIZE_ADDRESS__)
  return "AddressSanitizer's shadow memory does not fit any of these limits";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return "AddressSanitizer's shadow memory does not fit any of these limits";
#endif
#endif
  if (testing::kUnderEmulator) return "the emulator's own address space fits none of these limits";
  return nullptr;
}

// Short of memory, the run ends with its message before it touches any file: an existing chunk
// file stays as it was. Address-space limits from where the program cannot even start to where
// it has all it needs: at each limit where it starts (it can tell its usage), the split either
// succeeds or says why it could not.
TEST_F(EndToEnd, ShortOfMemory) {
  if (const char* why = why_no_address_space_limit_fits()) GTEST_SKIP() << why;
  const std::string archive = testing::archive_text({.records = 1001});
  const Files whole = split_of({.records = 1001}, "tweets.js", "tweets");
  int short_of_memory = 0;
  for (std::uint64_t limit = 256 << 10; limit <= 16 << 20; limit += 64 << 10) {
    SCOPED_TRACE("address space " + std::to_string(limit));
    fresh_folder();
    const testing::ProcessLimits limits{.address_space = limit};
    const testing::ProcessResult usage =
        testing::run_process(ARCHIVE_SPLIT_BINARY, {"archive-split"}, folder_, limits);
    if (usage.standard_error != "??? Invalid argument. \nusage: \n archive-split tweets.js\n") {
      continue;  // the program does not get as far as its usage at this limit
    }
    put({{"tweets.js", archive}, {"tweets-0000.js", "old"}});
    const testing::ProcessResult result =
        testing::run_process(ARCHIVE_SPLIT_BINARY, {"archive-split", "tweets.js"}, folder_, limits);
    if (result.exit_status == 0) {
      EXPECT_PRED_FORMAT2(testing::SameFiles, files(), whole);
      break;
    }
    ASSERT_EQ(result.exit_status, 1) << result.standard_error;
    ASSERT_EQ(result.standard_error, "??? ERROR: not enough memory.\n");
    EXPECT_PRED_FORMAT2(testing::SameFiles, files(),
                        (Files{{"tweets.js", archive}, {"tweets-0000.js", "old"}}));
    ++short_of_memory;
  }
  EXPECT_GT(short_of_memory, 0) << "no limit left the program short of memory";
}

// Short of memory halfway, where the table of known files cannot grow for the next chunk file,
// the run says so and leaves no chunk file it did not finish: no new empty file is left behind,
// and every chunk file there is whole. Limits from where the program cannot start to where it
// splits the archive of 401 chunk files, which the table grows for at the 385th.
TEST_F(EndToEnd, ShortOfMemoryHalfwayLeavesNoEmptyChunkFile) {
  if (const char* why = why_no_address_space_limit_fits()) GTEST_SKIP() << why;
  std::string archive = "window.YTD.tweets.part0 = [\n";
  for (int i = 0; i < 400'004; ++i)
    archive += "  {\n  },\n";
  archive += "  {\n  }\n]\n";
  const std::vector<std::string> whole = testing::expected_split(archive);
  ASSERT_EQ(whole.size(), 401u);
  int halfway = 0;  // limits short of memory after some chunk files were written
  bool split_whole = false;
  for (std::uint64_t limit = 1 << 20; limit <= 8 << 20 && !split_whole; limit += 32 << 10) {
    SCOPED_TRACE("address space " + std::to_string(limit));
    fresh_folder_with_archive(archive);
    const testing::ProcessResult result = testing::run_process(
        ARCHIVE_SPLIT_BINARY, {"archive-split", "tweets.js"}, folder_, {.address_space = limit});
    split_whole = result.exit_status == 0;
    if (!split_whole && result.standard_error != "??? ERROR: not enough memory.\n") {
      ASSERT_TRUE(files().size() == 1) << "the program did not start, yet wrote files";
      continue;  // the program does not get as far as a word at this limit
    }
    Files written = files();
    written.erase("tweets.js");
    ASSERT_TRUE(split_whole || written.size() < whole.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
      const std::string name = testing::chunk_name("tweets", i);
      ASSERT_TRUE(written.contains(name)) << name << " is missing, of " << written.size();
      ASSERT_PRED_FORMAT2(testing::SameBytes, written.at(name), whole[i]) << name;
    }
    if (!split_whole && !written.empty()) ++halfway;
  }
  EXPECT_TRUE(split_whole) << "no limit let the program split the archive";
  EXPECT_GT(halfway, 0) << "no limit left the program short of memory halfway";
}

// Past the file-size limit the write fails and is reported; the limit's signal ends nothing.
TEST_F(EndToEnd, FileSizeLimitIsAFailedWrite) {
  const std::string archive = testing::archive_text({.records = 2345});
  put({{"tweets.js", archive}});
  const testing::ProcessResult result = testing::run_process(
      ARCHIVE_SPLIT_BINARY, {"archive-split", "tweets.js"}, folder_, {.file_size = 100 * 1024});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, "??? ERROR: can not write tweets-0000.js.\n");
  EXPECT_PRED_FORMAT2(testing::SameBytes, read_file(folder_ / "tweets.js"), archive);
}
#endif

// A message shows no byte that a terminal would act on: a file that is no archive, such as the
// export's .zip given by mistake, has its first line shown with its controls and the bytes of no
// character escaped, NULs included, and the message is written whole.
TEST_F(EndToEnd, MessagesShowControlsAndBinaryEscaped) {
  using namespace std::string_literals;
  // 600 bytes without a line end, of which the first 511 are shown.
  const std::string pattern = "\0\x1B\xFF"s;
  const std::string pattern_shown[] = {"\\x00", "\\x1B", "\\xFF"};
  std::string binary_line;
  std::string binary_shown;
  for (std::size_t i = 0; i < 600; ++i) {
    binary_line += pattern[i % 3];
    if (i < 511) binary_shown += pattern_shown[i % 3];
  }
  const struct {
    const char* what;
    std::string archive;
    std::vector<std::string> argv;
    std::string message;
  } cases[] = {
      {"a .zip named tweets.js",
       "PK\x03\x04\x14\0\x08\0\x1B[2J\x1B]0;owned\x07\x7F\xC2\x9B\xFE\n\0\0\xFF\xFF\n"s,
       {"archive-split", "tweets.js"},
       "??? ERROR: unknown format, line 1, line_buff "
       "PK\\x03\\x04\\x14\\x00\\x08\\x00\\x1B[2J\\x1B]0;owned\\x07\\x7F\\xC2\\x9B\\xFE\n.\n"},
      {"a first line that holds NULs",
       "window.YTD.\0tweets\0.part0 = [\n]\n"s,
       {"archive-split", "tweets.js"},
       "??? ERROR: unknown format, line 1, line_buff window.YTD.\\x00tweets\\x00.part0 = [\n.\n"},
      {"a binary first line longer than a header line may be",
       binary_line,
       {"archive-split", "tweets.js"},
       "??? ERROR: unknown format, line 1, line_buff " + binary_shown + ".\n"},
      {"a byte-order mark before the header line",
       "\xEF\xBB\xBFwindow.YTD.tweets.part0 = [\n]\n",
       {"archive-split", "tweets.js"},
       "??? ERROR: unknown format, line 1, line_buff \\xEF\\xBB\\xBFwindow.YTD.tweets.part0 = "
       "[\n.\n"},
      {"a path with an escape sequence, a line feed and a C1 control",
       "",
       {"archive-split", "a\x1B[1mb\nc\xC2\x9B.js"},
       "??? ERROR: can not open a\\x1B[1mb\\x0Ac\\xC2\\x9B.js.\n"},
      // On a terminal it reads as if it named "invoiceexe.js".
      {"a path with a right-to-left override",
       "",
       {"archive-split", "invoice\xE2\x80\xAEsj.exe"},
       "??? ERROR: can not open invoice\\xE2\\x80\\xAEsj.exe.\n"},
      {"a first line with an isolate and a line separator",
       "window.YTD.\xE2\x81\xA6tweets\xE2\x80\xA8.part0 = [\n]\n",
       {"archive-split", "tweets.js"},
       "??? ERROR: unknown format, line 1, line_buff "
       "window.YTD.\\xE2\\x81\\xA6tweets\\xE2\\x80\\xA8"
       ".part0 = [\n.\n"},
      {"a program name with an escape sequence",
       "",
       {"archive\x1B[1m-split"},
       "??? Invalid argument. \nusage: \n archive\\x1B[1m-split tweets.js\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Files before = fresh_folder_with_archive(c.archive);
    const testing::ProcessResult result =
        testing::run_process(ARCHIVE_SPLIT_BINARY, c.argv, folder_);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, on_this_platform(c.message));
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(files(), before);
  }
}

#ifndef _WIN32
// The names in the message that refuses a chunk file which is an earlier one are shown as any
// path is: the controls of the archive's name, which both chunk file names hold, escaped.
TEST_F(EndToEnd, EarlierChunkFileMessageShowsBothNamesEscaped) {
  const std::string stem =
      "a\x1B[1m\x07"
      "b";
  const std::string archive = testing::archive_text({.records = 1001});
  put({{stem + ".js", archive}, {chunk_name(stem, 0), "old"}});
  fs::create_hard_link(folder_ / chunk_name(stem, 0), folder_ / chunk_name(stem, 1));
  const testing::ProcessResult result = split({stem + ".js"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error,
            "??? ERROR: a\\x1B[1m\\x07b-0001.js is the chunk file a\\x1B[1m\\x07b-0000.js.\n");
}

// A chunk file that is a FIFO whose reader goes away: the write fails and is reported, instead of
// the broken pipe's signal ending the process without a word.
TEST_F(EndToEnd, ChunkFileWhoseReaderGoesAwayIsAFailedWrite) {
  // Far more than a pipe holds, so that the program is still writing when the reader goes away.
  const std::string archive = kHeader + "  {\n" + std::string(4'000'000, 'x') + "\n  }\n]\n";
  put({{"tweets.js", archive}});
  const fs::path fifo = folder_ / "tweets-0000.js";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Open at once, without a writer, so that the program's open finds a reader.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string taken(16, '\0');
  ssize_t taken_count = -1;
  // Closed at its writing end once the program has ended: whatever it has not written by then
  // can no longer come.
  int program_ended[2] = {-1, -1};
  ASSERT_EQ(pipe2(program_ended, O_CLOEXEC), 0);
  std::thread read_a_little([&] {
    pollfd waits[] = {{reader, POLLIN, 0}, {program_ended[0], POLLIN, 0}};
    if (poll(waits, 2, testing::kProcessTimeoutSeconds * 1000) > 0 && waits[0].revents != 0) {
      taken_count = read(reader, taken.data(), taken.size());
    }
    close(reader);
  });
  // The program starts with the broken pipe's signal as a shell gives it, whatever this test's
  // own process does with it.
  const auto previous = std::signal(SIGPIPE, SIG_DFL);
  const testing::ProcessResult result = split({"tweets.js"});
  std::signal(SIGPIPE, previous);
  close(program_ended[1]);
  read_a_little.join();
  close(program_ended[0]);
  EXPECT_EQ(taken_count, static_cast<ssize_t>(taken.size()));
  EXPECT_EQ(taken, kHeader.substr(0, taken.size()));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, "??? ERROR: can not write tweets-0000.js.\n");
  EXPECT_EQ(read_file(folder_ / "tweets.js"), archive);
}
#endif

#ifdef _WIN32
// An archive read from a named pipe, and its chunk file a named pipe too, as another program
// serves them: the end of the archive's pipe, where its writer disconnects it, is the end of the
// archive, and the chunk file gets every byte.
TEST_F(EndToEnd, AnArchiveFromANamedPipe) {
  const std::string archive = testing::archive_text({.records = 900});
  std::random_device random;
  const std::string stem =
      "\\\\.\\pipe\\archive-split-test-" + std::to_string(random()) + std::to_string(random());
  const auto serve = [](const std::string& name, DWORD direction) {
    return CreateNamedPipeW(testing::utf8_path(name).c_str(), direction,
                            PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
                            65536, 0, nullptr);
  };
  const HANDLE archive_pipe = serve(stem + ".js", PIPE_ACCESS_OUTBOUND);
  const HANDLE chunk_pipe = serve(stem + "-0000.js", PIPE_ACCESS_INBOUND);
  ASSERT_NE(archive_pipe, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_NE(chunk_pipe, INVALID_HANDLE_VALUE) << GetLastError();
  std::thread writer([&] {
    if (ConnectNamedPipe(archive_pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      for (std::string_view rest = archive; !rest.empty();) {
        DWORD written = 0;
        if (!WriteFile(archive_pipe, rest.data(), static_cast<DWORD>(rest.size()), &written,
                       nullptr)) {
          break;
        }
        rest.remove_prefix(written);
      }
      FlushFileBuffers(archive_pipe);
      DisconnectNamedPipe(archive_pipe);
    }
    CloseHandle(archive_pipe);
  });
  std::string chunk;
  std::thread reader([&] {
    if (ConnectNamedPipe(chunk_pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      char bytes[4096];
      for (DWORD count = 0; ReadFile(chunk_pipe, bytes, sizeof bytes, &count, nullptr);)
        chunk.append(bytes, count);
    }
    CloseHandle(chunk_pipe);
  });
  const testing::ProcessResult result = split({stem + ".js"});
  // A pipe the program never opened is opened here, so that its thread ends.
  for (const std::string& name : {stem + ".js", stem + "-0000.js"}) {
    const HANDLE client =
        CreateFileW(testing::utf8_path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
  }
  writer.join();
  reader.join();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_PRED_FORMAT2(testing::SameBytes, chunk, on_this_platform(archive));
}

// On a console a message shows every path as typed, whatever the console's code page: it reaches
// the console as UTF-16 text, line by line.
TEST_F(EndToEnd, MessagesOnAConsoleShowThePathAsTyped) {
  const struct {
    const char* what;
    std::string archive;
    std::vector<std::string> arguments;
    std::string screen;  // each row without its trailing blanks
  } cases[] = {
      {"a path in Cyrillic", "", {"Жжж.js"}, "??? ERROR: can not open Жжж.js.\n"},
      {"a path outside the console's code page", "", {"ā.js"}, "??? ERROR: can not open ā.js.\n"},
      {"the usage lines", "", {}, "??? Invalid argument.\nusage:\n archive-split tweets.js\n"},
      {"a first line with an escape sequence, and its own line end",
       "\x1B[2Jwindow\n",
       {"tweets.js"},
       "??? ERROR: unknown format, line 1, line_buff \\x1B[2Jwindow\n.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Files before = fresh_folder_with_archive(c.archive);
    std::vector<std::string> argv{"console-screen", ARCHIVE_SPLIT_BINARY, "archive-split"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const testing::ProcessResult result =
        testing::run_process(ARCHIVE_SPLIT_CONSOLE_SCREEN, argv, folder_);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, c.screen);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(files(), before);
  }
}

// Whether a new console gets a window here: Wine gives it one only on a display, and without one
// it would first wait out its own time-out for the window.
bool console_windows_shown() {
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return !wine || GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) != 0;
}

// From a console window that another process shares, as from a command prompt, a message is
// written and the program ends: nothing waits for a key (one is pressed before the program
// starts, so that a program that waited would end at once, its prompt on the screen).
TEST_F(EndToEnd, FromAConsoleWindowNothingWaitsForAKey) {
  if (!console_windows_shown()) {
    GTEST_SKIP() << "Wine without a display gives a new console no window: run this test under "
                    "xvfb-run";
  }
  fresh_folder_with_archive("");
  const testing::ProcessResult result = testing::run_process(
      ARCHIVE_SPLIT_CONSOLE_SCREEN,
      {"console-screen", "--in-window", ARCHIVE_SPLIT_BINARY, "archive-split", "tweets.js"},
      folder_);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, "??? ERROR: can not open tweets.js.\n");
  EXPECT_EQ(result.standard_error, "");
}

// The program started alone in a console of its own, through `console-screen`: what it reports
// and what the console showed.
std::string alone_in_console(bool window, bool waited, const std::string& screen) {
  return std::string(window ? "a console with a window\n" : "a console without a window\n") +
         (waited ? "waited for a key\n" : "ended without a key\n") + screen;
}

// A file dragged onto the program in Explorer: Windows starts it alone in a console window of
// its own, which closes as the program ends. A message then stays on screen until a key is
// pressed; a successful run ends at once, as from a console.
TEST_F(EndToEnd, AMessageInAConsoleWindowOfItsOwnStaysUntilAKeyIsPressed) {
  if (!console_windows_shown()) {
    GTEST_SKIP() << "Wine without a display gives a new console no window: run this test under "
                    "xvfb-run";
  }
  const struct {
    const char* what;
    std::string archive;
    int exit_status;
    std::string screen;
  } cases[] = {
      {"no archive", "", 1,
       "??? ERROR: can not open tweets.js.\nPress a key to close this window.\n"},
      {"a cut archive", kHeader + "  {\n", 1,
       "??? ERROR: unexpected end of tweets.js.\nPress a key to close this window.\n"},
      {"a whole archive", kHeader + "]", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_folder_with_archive(c.archive);
    const testing::ProcessResult result = testing::run_process(
        ARCHIVE_SPLIT_CONSOLE_SCREEN,
        {"console-screen", "--alone", ARCHIVE_SPLIT_BINARY, "archive-split", "tweets.js"}, folder_);
    if (result.standard_output.starts_with("a console without a window\n")) {
      GTEST_SKIP() << "a new console has no window here";
    }
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.standard_output, alone_in_console(true, c.exit_status != 0, c.screen));
    EXPECT_EQ(result.standard_error, "");
  }
}

// A console window of the program's own that no person sees: started hidden or minimised, as a
// script starts a program with a hidden or minimised window style (PowerShell's
// `Start-Process -WindowStyle Hidden`, WScript's Run with style 0). No one could read the message
// or press a key: the program ends at once, with its status.
TEST_F(EndToEnd, AloneInAHiddenOrMinimisedConsoleWindowNothingWaits) {
  if (!console_windows_shown()) {
    GTEST_SKIP() << "Wine without a display gives a new console no window: run this test under "
                    "xvfb-run";
  }
  const struct {
    const char* option;
    const char* window;  // the window as the console's own process sees it
  } cases[] = {
      {"--alone-hidden", "a console with a hidden window\n"},
      {"--alone-minimised", "a console with a minimised window\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    fresh_folder_with_archive("");
    const testing::ProcessResult result = testing::run_process(
        ARCHIVE_SPLIT_CONSOLE_SCREEN,
        {"console-screen", c.option, ARCHIVE_SPLIT_BINARY, "archive-split", "tweets.js"}, folder_);
    if (result.standard_output.starts_with("a console without a window\n")) {
      GTEST_SKIP() << "a new console has no window here";
    }
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output,
              std::string(c.window) + "ended without a key\n??? ERROR: can not open tweets.js.\n");
    EXPECT_EQ(result.standard_error, "");
  }
}

// Only a key pressed ends the wait. Explorer opens the program at an Enter pressed down, and the
// same Enter goes up in the program's new window: a key released is no answer.
TEST_F(EndToEnd, AKeyReleasedInTheConsoleWindowDoesNotEndTheWait) {
  if (!console_windows_shown()) {
    GTEST_SKIP() << "Wine without a display gives a new console no window: run this test under "
                    "xvfb-run";
  }
  fresh_folder_with_archive("");
  const testing::ProcessResult result =
      testing::run_process(ARCHIVE_SPLIT_CONSOLE_SCREEN,
                           {"console-screen", "--alone-key-up-first", ARCHIVE_SPLIT_BINARY,
                            "archive-split", "tweets.js"},
                           folder_);
  if (result.standard_output.starts_with("a console without a window\n")) {
    GTEST_SKIP() << "a new console has no window here";
  }
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output,
            "a console with a window\nwaited for a key\nstill waited once a key was released\n"
            "??? ERROR: can not open tweets.js.\nPress a key to close this window.\n");
  EXPECT_EQ(result.standard_error, "");
}

// Alone in a console without a window (a program started with CREATE_NO_WINDOW and its output
// not redirected) no one could read the message or press a key: the program ends at once.
TEST_F(EndToEnd, AloneInAConsoleWithoutAWindowNothingWaits) {
  fresh_folder_with_archive("");
  const testing::ProcessResult result =
      testing::run_process(ARCHIVE_SPLIT_CONSOLE_SCREEN,
                           {"console-screen", "--alone-without-window", ARCHIVE_SPLIT_BINARY,
                            "archive-split", "tweets.js"},
                           folder_);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output,
            alone_in_console(false, false, "??? ERROR: can not open tweets.js.\n"));
  EXPECT_EQ(result.standard_error, "");
}
#endif

}  // namespace
}  // namespace archive_split

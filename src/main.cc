// archive-split: copies a tweet archive into chunk files of at most 1000 records each.
#include <new>
#include <string_view>

#include "console_pause.h"
#include "messages.h"
#include "native_files.h"
#include "split_run.h"
#include "standard_error.h"

#ifdef _WIN32
#include <string>
#include <vector>

#include "utf16.h"
#else
#include <csignal>
#endif

namespace {

int split_main(int argc, const char* const argv[]) {
  archive_split::NativeFileSystem files;
  const archive_split::Outcome outcome = archive_split::run_command_line(argc, argv, files);
  archive_split::write_to_standard_error(outcome.message());
  archive_split::keep_on_screen(outcome.message());
  return outcome.exit_status();
}

}  // namespace

#ifdef _WIN32
// The command line is taken in UTF-16, as Windows holds it, so that the path typed is the path
// opened whatever its characters; the run sees it as UTF-8. The files are text streams.
int wmain(int argc, wchar_t* argv[]) try {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    arguments.push_back(archive_split::utf8_from_utf16(reinterpret_cast<const char16_t*>(argv[i])));
  }
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments)
    pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  return split_main(static_cast<int>(arguments.size()), pointers.data());
} catch (const std::bad_alloc&) {
  // The command line itself could not be had: the run's own shortage is told by the run.
  archive_split::write_to_standard_error(archive_split::messages::kNotEnoughMemory);
  archive_split::keep_on_screen(archive_split::messages::kNotEnoughMemory);
  return 1;
}
#else
int main(int argc, char* argv[]) {
  // Past a file-size limit a write then fails with EFBIG, which the run reports, instead of the
  // signal ending the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  // So does a write to a chunk file that is a pipe whose reader has gone away, with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  return split_main(argc, argv);
}
#endif

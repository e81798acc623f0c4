// archive-split: copies a tweet archive into chunk files of at most 1000 records each.
#include <cstdio>

#include "split_run.h"
#include "stdio_file_system.h"

int main(int argc, char* argv[]) {
  archive_split::StdioFileSystem files;
  const archive_split::Outcome outcome = archive_split::run(argc, argv, files);
  std::fwrite(outcome.message.data(), 1, outcome.message.size(), stderr);
  return outcome.exit_status;
}

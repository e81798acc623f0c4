// The page's entry into the split: the worker names the archive it has given the module, and
// reads how the run ended.
#include <cstddef>
#include <string>

#include "browser_files.h"
#include "content_kind.h"
#include "messages.h"
#include "split_run.h"

namespace {

// What the last run said, for the worker to read after the run: the command line's message.
std::string last_message;
// The last name shown for the page's own sentences.
std::string last_shown;

}  // namespace

extern "C" {

/// Splits the archive that the page calls `archive_name`, reading it in blocks of `block_size`
/// bytes: the command line's exit status.
int archive_split_web(const char* archive_name, std::size_t block_size) {
  archive_split::BrowserFileSystem files;
  const archive_split::Outcome outcome =
      archive_split::split_archive(archive_name, files, block_size);
  last_message = outcome.message();
  return outcome.exit_status();
}

/// The message of the last run, empty after a success.
const char* archive_split_web_message() {
  return last_message.c_str();
}

/// `text`, a name in UTF-8, as the command line's messages show it, for the page's own sentences.
const char* archive_split_shown(const char* text) {
  last_shown = archive_split::messages::shown(text);
  return last_shown.c_str();
}

/// The name of the kind of the file whose first `length` bytes are `head`.
const char* archive_split_content_kind(const char* head, std::size_t length) {
  return archive_split::content_kind_name(archive_split::content_kind({head, length})).data();
}
}

// A crash of a test process (an abort, a load from memory that cannot be read, ...) shows as a
// failure of the test that ran, named, with what it was doing, instead of a process that ends
// without a word. Linked into every test program; nothing to call for it.
#pragma once

#include <string_view>

namespace archive_split::testing {

/// While it lives, what the test is doing: the crash report says it. One at a time.
class CrashNote {
 public:
  explicit CrashNote(std::string_view what);
  ~CrashNote();
  CrashNote(const CrashNote&) = delete;
  CrashNote& operator=(const CrashNote&) = delete;
};

}  // namespace archive_split::testing

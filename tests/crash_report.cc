#include "crash_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace archive_split::testing {
namespace {

// What the report says, kept where a signal handler can read it without taking any lock.
char test_name[512];
char note[512];

void keep(char (&into)[512], std::string_view text) {
  const std::size_t size = std::min(text.size(), sizeof into - 1);
  std::memcpy(into, text.data(), size);
  into[size] = '\0';
}

void say(const char* text) {
#ifdef _WIN32
  _write(2, text, static_cast<unsigned>(std::strlen(text)));
#else
  for (std::size_t left = std::strlen(text); left > 0;) {
    const ssize_t count = write(2, text, left);
    if (count <= 0) return;
    text += count;
    left -= static_cast<std::size_t>(count);
  }
#endif
}

// Reports the crash of the test that runs, as the failure it is, and ends the process with a
// failure's status: only calls that are safe in a signal handler.
[[noreturn]] void report(const char* what) {
  if (test_name[0] == '\0') {
    say("\n[  CRASH   ] the test program, outside its tests, ended by ");
    say(what);
    say(".\n");
    _exit(1);
  }
  say("\n[  CRASH   ] ");
  say(test_name);
  say(" ended by ");
  say(what);
  if (note[0] != '\0') {
    say(" while ");
    say(note);
  }
  say(": it was expected to run to its end, its checks passing.\n[  FAILED  ] ");
  say(test_name);
  say("\n");
  _exit(1);
}

#ifdef _WIN32
LONG WINAPI report_exception(EXCEPTION_POINTERS* exception) {
  char what[96] = "the exception 0x";
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  char* at = what + std::strlen(what);
  for (int shift = 28; shift >= 0; shift -= 4)
    *at++ = "0123456789ABCDEF"[(code >> shift) & 0xF];
  *at = '\0';
  if (code == EXCEPTION_ACCESS_VIOLATION)
    std::strcat(what, " (a load or store outside its memory)");
  if (code == EXCEPTION_STACK_OVERFLOW) std::strcat(what, " (a stack overflow)");
  report(what);
}
#endif

void report_signal(int number) {
  const char* what = "a signal";
  switch (number) {
    case SIGABRT:
      what = "signal SIGABRT (an abort)";
      break;
    case SIGSEGV:
      what = "signal SIGSEGV (a load or store outside its memory)";
      break;
    case SIGFPE:
      what = "signal SIGFPE";
      break;
    case SIGILL:
      what = "signal SIGILL";
      break;
#ifndef _WIN32
    case SIGBUS:
      what = "signal SIGBUS";
      break;
#endif
  }
  report(what);
}

// Whether AddressSanitizer watches the process: its own report of a bad load is better, so the
// signals of one are left to it.
constexpr bool kUnderAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

class Reporter : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& test) override {
    keep(test_name, std::string(test.test_suite_name()) + "." + test.name());
    note[0] = '\0';
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    test_name[0] = '\0';
    note[0] = '\0';
  }
};

// Set up before the first test: the listener is added before the tests run, and the handlers
// stand from here on.
[[maybe_unused]] const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new Reporter);
  std::signal(SIGABRT, report_signal);
  if (!kUnderAddressSanitizer) {
#ifdef _WIN32
    SetUnhandledExceptionFilter(report_exception);
#else
    for (const int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
      std::signal(number, report_signal);
#endif
  }
  return true;
}();

}  // namespace

CrashNote::CrashNote(std::string_view what) {
  keep(note, what);
}

CrashNote::~CrashNote() {
  note[0] = '\0';
}

}  // namespace archive_split::testing

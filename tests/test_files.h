// Whole files in and out, and a test with a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

namespace archive_split::testing {

/// Whether the tests and the program run under an emulator of another processor (qemu-user),
/// whose own system calls and address space are what the kernel shows of them.
inline constexpr bool kUnderEmulator =
#ifdef ARCHIVE_SPLIT_UNDER_EMULATOR
    true;
#else
    false;
#endif

/// The path that the UTF-8 bytes `name` spell, on every platform.
inline std::filesystem::path utf8_path(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

/// The UTF-8 bytes of `path`, on every platform.
inline std::string utf8_name(const std::filesystem::path& path) {
  const std::u8string name = path.generic_u8string();
  return std::string(name.begin(), name.end());
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

/// A new folder of its own below the system's temporary folder, made so that no other run, of
/// this test or any other, can have it.
inline std::filesystem::path new_temporary_folder() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder =
        base / ("archive-split-test-" + std::to_string(random()) + std::to_string(random()));
    if (std::filesystem::create_directory(folder)) return folder;
  }
  throw std::runtime_error("no new temporary folder below " + base.string());
#else
  std::string pattern = (base / "archive-split-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("no new temporary folder below " + base.string());
  }
  return pattern;
#endif
}

/// Whether the tests run on Windows under Wine, which shows a Unix symbolic link as the file it
/// leads to.
inline bool under_wine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

#ifdef _WIN32
/// Under Wine: runs the Unix program `program` with `arguments` in `folder` and waits, at most
/// 5 s, until `done` says that it has done its work (Wine does not wait for a Unix program).
/// Gives why it did not, or "".
template <typename Done>
std::string run_unix_program(const std::filesystem::path& folder, const std::wstring& program,
                             const std::wstring& arguments, Done done) {
  std::wstring command = program + L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW((L"Z:" + program).c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, folder.c_str(), &startup, &process)) {
    return "Wine did not start " + utf8_name(program) + ": error " + std::to_string(GetLastError());
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int waited_ms = 0; waited_ms < 5000; waited_ms += 10) {
    if (done()) return "";
    Sleep(10);
  }
  return utf8_name(program) + " did not do its work within 5 s";
}

/// The Unix symbolic links made under Wine and not yet removed.
inline std::vector<std::filesystem::path>& unix_links() {
  static std::vector<std::filesystem::path> links;
  return links;
}

/// Removes the Unix symbolic links made under Wine: Wine cannot remove one whose target has gone,
/// and a folder that holds one cannot be removed.
inline void remove_unix_links() {
  for (const std::filesystem::path& link : unix_links()) {
    const std::filesystem::path folder = link.parent_path();
    const std::wstring name = link.filename().wstring();
    static_cast<void>(run_unix_program(folder, L"/bin/rm", L"-f " + name, [&] {
      // Gone from the folder's list, where a link whose target has gone still shows.
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename() == link.filename()) return false;
      }
      return true;
    }));
  }
  unix_links().clear();
}
#endif

/// Makes `link`, a name in `folder`, a symbolic link to `target`, an existing file in the same
/// folder. Under Wine a Unix link, made by the Unix `ln`, which Wine starts as a Unix program; on
/// Windows itself a link to a file, where the user's rights allow one. Gives why none was made,
/// or "".
inline std::string make_symbolic_link(const std::filesystem::path& folder,
                                      const std::string& target, const std::string& link) {
#ifdef _WIN32
  const std::filesystem::path link_path = folder / utf8_path(link);
  if (under_wine()) {
    unix_links().push_back(link_path);
    return run_unix_program(folder, L"/bin/ln",
                            L"-s " + utf8_path(target).wstring() + L" " + utf8_path(link).wstring(),
                            [&] {
                              std::error_code error;
                              return std::filesystem::exists(link_path, error);
                            });
  }
  // Allowed without the right to make links where the developer mode is on.
  constexpr DWORD kUnprivileged = 0x2;
  if (CreateSymbolicLinkW(link_path.c_str(), utf8_path(target).c_str(), kUnprivileged)) return "";
  return "no right to make symbolic links here: error " + std::to_string(GetLastError());
#else
  std::error_code error;
  std::filesystem::create_symlink(target, folder / link, error);
  return error ? error.message() : "";
#endif
}

/// A test with an empty folder of its own, `folder_`, removed afterwards unless the test failed
/// (then it is left for a look, and named).
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = new_temporary_folder();
    folder_ = root_ / "work";
    std::filesystem::create_directory(folder_);
  }
  void TearDown() override {
#ifdef _WIN32
    remove_unix_links();
#endif
    if (HasFailure()) {
      std::cerr << "the test's files are left in " << root_.string() << "\n";
    } else {
      std::filesystem::remove_all(root_);
    }
  }

  /// Empties the folder, and makes `subfolder` below it.
  void fresh_folder(const std::string& subfolder = "") {
#ifdef _WIN32
    remove_unix_links();
#endif
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / subfolder);
  }

  std::filesystem::path root_;    // made for this test alone
  std::filesystem::path folder_;  // where the test's files are, below `root_`
};

}  // namespace archive_split::testing

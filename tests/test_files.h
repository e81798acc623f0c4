// Whole files in and out, and a test with a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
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

/// Whether the Windows build runs under Wine, whose ntdll tells its version.
inline const bool kUnderWine =
#ifdef _WIN32
    GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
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
    if (HasFailure()) {
      std::cerr << "the test's files are left in " << root_.string() << "\n";
    } else {
      std::filesystem::remove_all(root_);
    }
  }

  /// Empties the folder, and makes `subfolder` below it.
  void fresh_folder(const std::string& subfolder = "") {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / subfolder);
  }

  std::filesystem::path root_;    // made for this test alone
  std::filesystem::path folder_;  // where the test's files are, below `root_`
};

}  // namespace archive_split::testing

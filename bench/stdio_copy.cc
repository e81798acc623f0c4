// A plain copy of a file through the C library's streams, 128 KiB at a time: the yardstick for
// the Windows build. `stdio_copy binary IN OUT` copies bytes ("rb"/"wb"); `stdio_copy text IN
// OUT` copies through text streams ("r"/"w"), which on Windows translate line ends. With a
// fourth argument FILES the copy goes into that many files of about the same size, OUT-0000 and
// so on, as a split makes them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
  if ((argc != 4 && argc != 5) ||
      (std::strcmp(argv[1], "binary") != 0 && std::strcmp(argv[1], "text") != 0)) {
    std::fprintf(stderr, "usage: stdio_copy binary|text IN OUT [FILES]\n");
    return 2;
  }
  const bool binary = std::strcmp(argv[1], "binary") == 0;
  constexpr std::size_t kBlock = 128 * 1024;
  std::size_t blocks_per_file = SIZE_MAX;
  if (argc == 5) {
    const std::size_t blocks = (std::filesystem::file_size(argv[2]) + kBlock - 1) / kBlock;
    const std::size_t files = std::strtoull(argv[4], nullptr, 10);
    blocks_per_file = files == 0 ? blocks : (blocks + files - 1) / files;
  }
  std::FILE* const in = std::fopen(argv[2], binary ? "rb" : "r");
  if (in == nullptr) {
    std::fprintf(stderr, "stdio_copy: can not open %s\n", argv[2]);
    return 1;
  }
  std::vector<char> buffer(kBlock);
  std::FILE* out = nullptr;
  std::size_t blocks_in_file = 0;
  int file_number = 0;
  const auto close_out = [&] { return out == nullptr || std::fclose(out) == 0; };
  for (std::size_t count; (count = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
    if (out == nullptr || blocks_in_file == blocks_per_file) {
      if (!close_out()) return 1;
      std::string name = argv[3];
      if (argc == 5) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%04d", file_number++);
        name += suffix;
      }
      out = std::fopen(name.c_str(), binary ? "wb" : "w");
      if (out == nullptr) {
        std::fprintf(stderr, "stdio_copy: can not open %s\n", name.c_str());
        return 1;
      }
      blocks_in_file = 0;
    }
    if (std::fwrite(buffer.data(), 1, count, out) != count) {
      std::fprintf(stderr, "stdio_copy: can not write %s\n", argv[3]);
      return 1;
    }
    ++blocks_in_file;
  }
  const bool read_whole = std::ferror(in) == 0;
  std::fclose(in);
  if (!close_out() || !read_whole) {
    std::fprintf(stderr, "stdio_copy: copy failed\n");
    return 1;
  }
  return 0;
}

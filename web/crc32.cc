// The CRC-32 of the bytes of a .zip's files, for the page's worker: computed in the module's
// memory, where the chunk files' bytes already are, sixteen bytes a step.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr Tables make_tables() {
  Tables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < 16; ++k) {
    for (std::size_t n = 0; n < 256; ++n) {
      const std::uint32_t before = tables[k - 1][n];
      tables[k][n] = (before >> 8) ^ tables[0][before & 0xFF];
    }
  }
  return tables;
}

constexpr Tables kTables = make_tables();

}  // namespace

extern "C" {

/// The CRC-32 (ZIP's) of the `size` bytes at `bytes`, going on from `crc`, that of the bytes
/// before them.
std::uint32_t archive_split_crc32(std::uint32_t crc, const unsigned char* bytes, std::size_t size) {
  const auto& t = kTables;
  std::uint32_t c = ~crc;
  for (; size >= 16; size -= 16, bytes += 16) {
    std::uint32_t words[4];
    std::memcpy(words, bytes, 16);  // WebAssembly is little-endian, as ZIP's CRC-32 reads them
    words[0] ^= c;
    c = 0;
    for (std::size_t word = 0; word < 4; ++word) {
      const std::size_t table = 15 - 4 * word;
      c ^= t[table][words[word] & 0xFF] ^ t[table - 1][(words[word] >> 8) & 0xFF] ^
           t[table - 2][(words[word] >> 16) & 0xFF] ^ t[table - 3][words[word] >> 24];
    }
  }
  for (; size > 0; --size, ++bytes)
    c = t[0][(c ^ *bytes) & 0xFF] ^ (c >> 8);
  return ~c;
}
}

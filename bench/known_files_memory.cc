// The memory of the table of known files for a run of N chunk files: remembers the archive and N
// chunk files, each with room made and judged before it is remembered as the run does, and ends.
// Run it under valgrind's massif to read the table's peak (bench/known_files_memory.sh does both).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "known_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: known_files_memory CHUNK_FILES\n");
    return 2;
  }
  const std::uint64_t chunk_files = std::stoull(argv[1]);
  archive_split::KnownFiles known;
  if (!known.take_memory()) {
    std::fprintf(stderr, "no memory for the table\n");
    return 1;
  }
  // Inode numbers in a run, as a file system that hands them out one after the other gives them.
  constexpr std::uint64_t kVolume = 0x803;
  known.set_archive(archive_split::FileIdentity{kVolume, 0, 1000});
  for (std::uint64_t index = 0; index < chunk_files; ++index) {
    const archive_split::FileIdentity identity{kVolume, 0, 1001 + index};
    if (!known.make_room()) {
      std::fprintf(stderr, "no memory for chunk file %llu\n",
                   static_cast<unsigned long long>(index));
      return 1;
    }
    if (known.judge(identity).verdict != archive_split::ChunkFileJudgement::Verdict::write) {
      std::fprintf(stderr, "chunk file %llu judged as known\n",
                   static_cast<unsigned long long>(index));
      return 1;
    }
    known.add_chunk_file(identity, index);
  }
  std::printf("%llu chunk files remembered\n", static_cast<unsigned long long>(chunk_files));
  return 0;
}

// The files that one run must not write over: the archives it reads, and every chunk file it has
// written, each known by its identity. Judging a chunk file against them is the one rule that
// keeps a run from destroying what it reads or writes, whatever links, renames or mounts lead a
// chunk file's name to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "file_system.h"

namespace archive_split {

/// What a chunk file that has just been opened turns out to be.
struct ChunkFileJudgement {
  enum class Verdict {
    write,                     // a file of its own: it may be emptied and written
    is_the_archive,            // an archive of the run, under another name
    is_an_earlier_chunk_file,  // chunk file `earlier_chunk_index`, written before in this run
  };
  Verdict verdict;
  std::uint64_t earlier_chunk_index = 0;
  bool operator==(const ChunkFileJudgement&) const = default;
};

/// The identities of the archive and of the chunk files written so far, in a table that costs
/// the same to look up whatever its size: the one part of a run's memory that grows with the
/// archive, by `kBytesPerSlot` bytes a slot, at most three slots in four taken.
class KnownFiles {
 public:
  /// A table that takes at most `most_bytes` bytes: past them it is short of memory, as where
  /// the allocator has no more.
  explicit KnownFiles(std::size_t most_bytes = SIZE_MAX) : most_bytes_(most_bytes) {}
  ~KnownFiles();
  KnownFiles(const KnownFiles&) = delete;
  KnownFiles& operator=(const KnownFiles&) = delete;

  /// Takes the table's first room, before any file is opened; false without the memory.
  bool take_memory();
  /// Makes room for one more chunk file, before that chunk file is opened, so that short of
  /// memory no file is opened for nothing; false without the memory, the table as it was.
  bool make_room();
  /// The archive's identity; none for an archive that has none (a pipe on Windows).
  void set_archive(std::optional<FileIdentity> archive) {
    archives_.clear();
    add_archive(archive);
  }
  /// One more archive's identity, in a job of several, each of which is kept from being written
  /// over. Throws `bad_alloc` when there is no room for it.
  void add_archive(std::optional<FileIdentity> archive) {
    if (archive) archives_.push_back(*archive);
  }
  /// What the chunk file with `identity` is to this run: one with no identity is no file the
  /// run has met.
  ChunkFileJudgement judge(const std::optional<FileIdentity>& identity) const;
  /// Remembers that chunk file `chunk_index` is the file with `identity`, in the room made for
  /// it: nothing is allocated here.
  void add_chunk_file(const std::optional<FileIdentity>& identity, std::uint64_t chunk_index);

  /// The bytes one remembered chunk file takes in the table, at its fullest.
  static constexpr std::size_t kBytesPerSlot = 32;
  /// The slots of the table's first room, and the bytes it takes.
  static constexpr std::size_t kFirstCapacity = 64;
  static constexpr std::size_t kFirstRoom = kFirstCapacity * kBytesPerSlot;

 private:
  // A chunk file's identity, packed: whether its volume is known is kept in the top bit of its
  // number.
  struct Slot {
    std::uint64_t volume;
    std::uint64_t file_high;
    std::uint64_t file_low;
    std::uint64_t chunk_number;  // the chunk index plus one, and the volume's bit; 0: a free slot

    FileIdentity identity() const;
    std::uint64_t chunk_index() const;
  };
  static_assert(sizeof(Slot) == kBytesPerSlot);

  std::size_t slot_of(const FileIdentity& identity) const;
  std::size_t slot_of(const Slot& slot) const { return slot_of(slot.identity()); }
  bool grow();

  const std::size_t most_bytes_;
  std::vector<FileIdentity> archives_;  // as many as the job's archives
  Slot* slots_ = nullptr;
  std::size_t capacity_ = 0;  // a power of two
  std::size_t used_ = 0;
};

}  // namespace archive_split

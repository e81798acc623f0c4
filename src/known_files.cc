#include "known_files.h"

#include <cstdlib>
#include <utility>

namespace archive_split {
namespace {

constexpr std::uint64_t kVolumeKnown = std::uint64_t{1} << 63;

// Spreads every bit of the file's number over the slot number: inode numbers and file ids often
// differ only in their low bits, and come in runs. The volume is left out, since it may be
// unknown: files of one number on several volumes share their slots' run.
std::size_t slot_hash(const FileIdentity& identity) {
  const auto mix = [](std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9u;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBu;
    return x ^ (x >> 31);
  };
  return static_cast<std::size_t>(mix(identity.file_low ^ mix(identity.file_high)));
}

}  // namespace

FileIdentity KnownFiles::Slot::identity() const {
  FileIdentity identity{std::nullopt, file_high, file_low};
  if ((chunk_number & kVolumeKnown) != 0) identity.volume = volume;
  return identity;
}

std::uint64_t KnownFiles::Slot::chunk_index() const {
  return (chunk_number & ~kVolumeKnown) - 1;
}

KnownFiles::~KnownFiles() {
  std::free(slots_);
}

bool KnownFiles::take_memory() {
  return slots_ != nullptr || grow();
}

bool KnownFiles::make_room() {
  // At most three slots in four are taken, so that a search ends soon at a free one.
  return 4 * (used_ + 1) <= 3 * capacity_ || grow();
}

ChunkFileJudgement KnownFiles::judge(const std::optional<FileIdentity>& identity) const {
  using Verdict = ChunkFileJudgement::Verdict;
  if (!identity) return {Verdict::write};
  for (const FileIdentity& archive : archives_) {
    if (may_be_one_file(*identity, archive)) return {Verdict::is_the_archive};
  }
  if (capacity_ == 0) return {Verdict::write};
  const std::size_t mask = capacity_ - 1;
  for (std::size_t at = slot_hash(*identity) & mask; slots_[at].chunk_number != 0;
       at = (at + 1) & mask) {
    if (may_be_one_file(*identity, slots_[at].identity())) {
      return {Verdict::is_an_earlier_chunk_file, slots_[at].chunk_index()};
    }
  }
  return {Verdict::write};
}

void KnownFiles::add_chunk_file(const std::optional<FileIdentity>& identity,
                                std::uint64_t chunk_index) {
  if (!identity) return;
  // Without the room made for it, the table could fill and a search never end.
  if (4 * (used_ + 1) > 3 * capacity_) std::abort();
  Slot& slot = slots_[slot_of(*identity)];
  if (slot.chunk_number == 0) ++used_;
  slot = {identity->volume.value_or(0), identity->file_high, identity->file_low,
          (chunk_index + 1) | (identity->volume ? kVolumeKnown : 0)};
}

// The slot that holds `identity` exactly, or the free slot where it would go; the table has
// room.
std::size_t KnownFiles::slot_of(const FileIdentity& identity) const {
  const std::size_t mask = capacity_ - 1;
  for (std::size_t at = slot_hash(identity) & mask;; at = (at + 1) & mask) {
    if (slots_[at].chunk_number == 0 || slots_[at].identity() == identity) return at;
  }
}

bool KnownFiles::grow() {
  const std::size_t capacity = capacity_ == 0 ? kFirstCapacity : 2 * capacity_;
  if (capacity > most_bytes_ / sizeof(Slot)) return false;
  auto* const slots = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
  if (slots == nullptr) return false;
  Slot* const old_slots = std::exchange(slots_, slots);
  const std::size_t old_capacity = std::exchange(capacity_, capacity);
  for (std::size_t i = 0; i < old_capacity; ++i) {
    if (old_slots[i].chunk_number != 0) slots_[slot_of(old_slots[i])] = old_slots[i];
  }
  std::free(old_slots);
  return true;
}

}  // namespace archive_split

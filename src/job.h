// A job: the archives that one split goes through, one after the other, into one set of chunk
// files. The command line's job is the one file it is given; the page's is the file picked, or
// the tweet archives of an export's .zip, its parts. Before any file is opened the job is judged
// as a whole: the order of its archives, the archives whose chunk files would share names, and
// the parts an export lacks. Every function here is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace archive_split {

/// Where a job's archives come from, which decides how each is named and ordered.
enum class JobKind {
  /// Files given by their paths, opened and named as given, split in the order given, each
  /// one's chunk files beside it: the command line's one file, or the one file picked.
  given_files,
  /// The tweet archives of one export, by their paths inside it: each named by its file name
  /// alone, so that every chunk file lands in one folder; split in the order of their part
  /// numbers, which should run from 0 without a gap.
  export_parts,
};

/// The most archives a job takes: far more than any export's parts, and few enough that the
/// names of a job listed by a hostile .zip stay within the run's memory.
inline constexpr std::size_t kMostArchivesInJob = 100;

/// The archives of one job as they are listed: the first `kMostArchivesInJob` of them, and the
/// next one, if any, so that the judgement can name it; any after that are not kept.
class Job {
 public:
  explicit Job(JobKind kind) : kind_(kind) {}

  /// Lists the archive at `path`. Throws `bad_alloc` when there is no memory to hold it.
  void add(std::string_view path);

  JobKind kind() const { return kind_; }
  std::span<const std::string> paths() const { return paths_; }

 private:
  JobKind kind_;
  std::vector<std::string> paths_;
};

/// How a job is to run: the order of its archives, or why it is refused before any file is
/// opened, and what its closing status is to say beside the counts.
struct JobPlan {
  /// The archives' places in the list, in the order that they are split; empty when refused.
  std::vector<std::size_t> order;
  /// The message of a job refused; empty when the job runs.
  std::string refusal;
  /// A sentence for the closing status of a job that runs: that an export lacks a part.
  std::string note;
  bool operator==(const JobPlan&) const = default;
};

/// The judgement of the job of `kind` whose archives are listed at `paths`, as `Job` keeps them.
JobPlan plan_job(JobKind kind, std::span<const std::string> paths);

/// The name under which the run speaks of the archive at `path` and names its chunk files.
std::string_view archive_name(JobKind kind, std::string_view path);

/// The stem of the chunk file names of the archive named `name` in a job of `kind`, as
/// `derive_stem` gives it; none when the name has none.
std::optional<std::string_view> chunk_stem(JobKind kind, std::string_view name);

/// The part number in the archive name `name`: N when its stem ends in "-part" and the decimal
/// number N (the highest number for one with more digits than fit), 0 otherwise, as for
/// "tweets.js".
std::uint64_t part_number(std::string_view name);

}  // namespace archive_split

#include "job.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "archive_layout.h"
#include "messages.h"

namespace archive_split {
namespace {

constexpr std::string_view kPartMark = "-part";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The stem of `name` less its "-partN", if it ends so: the part of the name that every part
// of one export shares.
struct PartName {
  std::string_view base;
  std::optional<std::uint64_t> number;  // none: the stem ends in no part number
};

PartName split_part_name(std::string_view stem) {
  const std::size_t digits_begin =
      stem.size() - static_cast<std::size_t>(
                        std::find_if_not(stem.rbegin(), stem.rend(), is_digit) - stem.rbegin());
  if (digits_begin == stem.size() || !stem.substr(0, digits_begin).ends_with(kPartMark)) {
    return {stem, std::nullopt};
  }
  std::uint64_t number = 0;
  constexpr std::uint64_t kHighest = std::numeric_limits<std::uint64_t>::max();
  for (const char digit : stem.substr(digits_begin)) {
    const auto value = static_cast<std::uint64_t>(digit - '0');
    number = number > (kHighest - value) / 10 ? kHighest : number * 10 + value;
  }
  return {stem.substr(0, digits_begin - kPartMark.size()), number};
}

// The name that part `number` of the export would have, made from `present`, the name of
// another of its parts: "tweets.js" for part 0, "tweets-part1.js" for part 1.
std::string name_of_part(std::string_view present, std::uint64_t number) {
  const std::string_view stem = derive_stem(present, PathStyle::posix).value_or(present);
  std::string name(split_part_name(stem).base);
  if (number != 0) name.append(kPartMark).append(std::to_string(number));
  return name.append(present.substr(stem.size()));
}

// The order of the archives: as listed for given files; by part number for an export's parts,
// those of one number as listed.
std::vector<std::size_t> order_of(JobKind kind, std::span<const std::string> paths) {
  std::vector<std::size_t> order(paths.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  if (kind == JobKind::export_parts) {
    std::vector<std::uint64_t> parts;
    parts.reserve(paths.size());
    for (const std::string& path : paths)
      parts.push_back(part_number(archive_name(kind, path)));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return parts[a] < parts[b]; });
  }
  return order;
}

// The refusal of archives whose chunk files would share names, in the order they are split:
// two archives of one stem name the same chunk files, and two of different stems never do,
// since a chunk file's name is its stem, a hyphen, digits and ".js", none of which after the
// stem holds a hyphen. (Two spellings of one folder in given files' paths are two stems: the
// table of known files tells those chunk files apart when they are opened.)
std::string clash_of(JobKind kind, std::span<const std::string> paths,
                     std::span<const std::size_t> order) {
  for (std::size_t later = 1; later < order.size(); ++later) {
    const std::string& later_path = paths[order[later]];
    const std::optional<std::string_view> stem = chunk_stem(kind, archive_name(kind, later_path));
    if (!stem) continue;  // writes no chunk file: the run tells why
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      const std::string& earlier_path = paths[order[earlier]];
      if (chunk_stem(kind, archive_name(kind, earlier_path)) != stem) continue;
      const std::string first_chunk = chunk_file_name(*stem, 0);
      return earlier_path == later_path
                 ? messages::archive_listed_twice(earlier_path, first_chunk)
                 : messages::archives_share_chunk_files(earlier_path, later_path, first_chunk);
    }
  }
  return {};
}

// The sentence for an export whose part numbers, in `order`, do not run from 0 without a gap:
// it names the first part missing and the part after it.
std::string gap_of(std::span<const std::string> paths, std::span<const std::size_t> order) {
  std::uint64_t next = 0;  // the lowest part number not met yet
  for (const std::size_t at : order) {
    const std::string_view name = archive_name(JobKind::export_parts, paths[at]);
    const std::uint64_t part = part_number(name);
    if (part > next) return messages::export_lacks_part(paths[at], name_of_part(name, next));
    if (part == next) {
      if (part == std::numeric_limits<std::uint64_t>::max()) break;
      next = part + 1;
    }
  }
  return {};
}

}  // namespace

void Job::add(std::string_view path) {
  if (paths_.size() <= kMostArchivesInJob) paths_.emplace_back(path);
}

JobPlan plan_job(JobKind kind, std::span<const std::string> paths) {
  JobPlan plan;
  if (paths.empty()) {
    plan.refusal = messages::no_archive();
  } else if (paths.size() > kMostArchivesInJob) {
    plan.refusal = messages::too_many_archives(paths[kMostArchivesInJob], kMostArchivesInJob);
  } else {
    plan.order = order_of(kind, paths);
    plan.refusal = clash_of(kind, paths, plan.order);
  }
  if (!plan.refusal.empty()) {
    plan.order.clear();
  } else if (kind == JobKind::export_parts) {
    plan.note = gap_of(paths, plan.order);
  }
  return plan;
}

std::string_view archive_name(JobKind kind, std::string_view path) {
  if (kind == JobKind::given_files) return path;
  const std::size_t last_slash = path.rfind('/');
  return last_slash == std::string_view::npos ? path : path.substr(last_slash + 1);
}

std::optional<std::string_view> chunk_stem(JobKind kind, std::string_view name) {
  return kind == JobKind::export_parts ? derive_stem(name, PathStyle::posix) : derive_stem(name);
}

std::uint64_t part_number(std::string_view name) {
  const std::optional<std::string_view> stem = derive_stem(name, PathStyle::posix);
  if (!stem) return 0;
  return split_part_name(*stem).number.value_or(0);
}

}  // namespace archive_split

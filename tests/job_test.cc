// The judgement of a job before any file is opened: the order of its archives, the archives
// refused for chunk files of one name, the note of a part missing, and the names it rests on.
#include "job.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace archive_split {
namespace {

// One row of the table: the arguments of plan_job and the whole plan expected back. Where a
// refusal is expected, the order and the note are empty.
struct PlanCase {
  const char* description;
  JobKind kind;
  std::vector<std::string> paths;
  // Written as order, refusal, note. The order holds indexes into `paths`, so {1, 3, 0, 2} means
  // that the second path listed is split first, then the fourth, the first and the third.
  JobPlan plan;
};

// Two archives clash when their chunk files would have the same names. Those names drop the folder
// of an export part but keep that of a given file, so a/tweets.js and b/tweets.js would clash as
// parts and do not as given files. A refusal wins over a note: two part2 files with no lower part
// yield the clash alone.
TEST(Job, Plans) {
  constexpr JobKind given = JobKind::given_files;
  constexpr JobKind parts = JobKind::export_parts;
  // For an export, part numbers decide the order. The first row out of order counts as 2, 0, 10
  // and 1, which gives {1, 3, 0, 2}; 3 is the lowest number absent, so the note names it beside
  // part 10, the next one held. Equal numbers keep their listed order: 1, 0, 0 and 1 give {1, 2,
  // 0, 3}, and part1 and part01 do not clash, as their stems differ.
  const PlanCase cases[] = {
      {"the command line's one file", given, {"tweets.js"}, {{0}, "", ""}},
      {"a given file is never taken for a part", given, {"x/tweets-part2.js"}, {{0}, "", ""}},
      {"an export of one archive", parts, {"data/tweets.js"}, {{0}, "", ""}},
      {"parts listed out of order are split in the order of their numbers",
       parts,
       {"data/tweets-part2.js", "data/tweets.js", "data/tweets-part10.js", "data/tweets-part1.js"},
       {{1, 3, 0, 2},
        "",
        "The export may be incomplete: it holds data/tweets-part10.js but no tweets-part3.js.\n"}},
      {"parts of one number are split as listed",
       parts,
       {"data/tweets-part1.js", "data/tweets-part0.js", "data/tweets.js", "data/tweets-part01.js"},
       {{1, 2, 0, 3}, "", ""}},
      {"two archives of one name in two folders",
       parts,
       {"a/data/tweets.js", "b/data/tweets.js"},
       {{},
        "??? ERROR: a/data/tweets.js and b/data/tweets.js would both write tweets-0000.js.\n",
        ""}},
      {"one path listed twice",
       parts,
       {"data/tweets.js", "data/tweets.js"},
       {{},
        "??? ERROR: data/tweets.js is listed twice, and would write tweets-0000.js twice.\n",
        ""}},
      {"the clash named in the order of the split, among good parts",
       parts,
       {"y/data/tweets-part1.js", "data/tweets.js", "x/data/tweets-part1.js"},
       {{},
        "??? ERROR: y/data/tweets-part1.js and x/data/tweets-part1.js would both write "
        "tweets-part1-0000.js.\n",
        ""}},
      {"a clash is refused before a gap is noted",
       parts,
       {"a/data/tweets-part2.js", "b/data/tweets-part2.js"},
       {{},
        "??? ERROR: a/data/tweets-part2.js and b/data/tweets-part2.js would both write "
        "tweets-part2-0000.js.\n",
        ""}},
      {"two given files of one name",
       given,
       {"tweets.js", "tweets.js"},
       {{}, "??? ERROR: tweets.js is listed twice, and would write tweets-0000.js twice.\n", ""}},
      {"names of one stem but for their ends",
       given,
       {"tweets.js", "tweets.old.js"},
       {{}, "??? ERROR: tweets.js and tweets.old.js would both write tweets-0000.js.\n", ""}},
      {"given files in two folders write two sets of chunk files",
       given,
       {"a/tweets.js", "b/tweets.js"},
       {{0, 1}, "", ""}},
      {"archives with no stem write no chunk file, and the run says so",
       parts,
       {"data/", "other/"},
       {{0, 1}, "", ""}},
      {"a part missing between two",
       parts,
       {"data/tweets.js", "data/tweets-part2.js"},
       {{0, 1},
        "",
        "The export may be incomplete: it holds data/tweets-part2.js but no tweets-part1.js.\n"}},
      {"the first part missing",
       parts,
       {"data/tweets-part1.js"},
       {{0},
        "",
        "The export may be incomplete: it holds data/tweets-part1.js but no tweets.js.\n"}},
      {"the first of several gaps is named",
       parts,
       {"d/tweets-part5.js", "d/tweets-part3.js", "d/tweets.js"},
       {{2, 1, 0},
        "",
        "The export may be incomplete: it holds d/tweets-part3.js but no tweets-part1.js.\n"}},
      {"a part number of more digits than fit",
       parts,
       {"data/tweets.js", "data/tweets-part99999999999999999999999.js"},
       {{0, 1},
        "",
        "The export may be incomplete: it holds data/tweets-part99999999999999999999999.js but no "
        "tweets-part1.js.\n"}},
      {"a name shown as the messages show names",
       parts,
       {"a\x1b[2J/data/tweets.js", "b\xe2\x80\xae/data/tweets.js"},
       {{},
        "??? ERROR: a\\x1B[2J/data/tweets.js and b\\xE2\\x80\\xAE/data/tweets.js would both write "
        "tweets-0000.js.\n",
        ""}},
      {"no archive", parts, {}, {{}, "??? ERROR: no archive to split.\n", ""}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.description);
    // The kind matters as much as the paths: tweets-part1.js alone draws a note as an export part,
    // while tweets-part2.js as a given file draws none.
    const JobPlan plan = plan_job(c.kind, c.paths);
    EXPECT_EQ(plan.order, c.plan.order);
    EXPECT_EQ(plan.refusal, c.plan.refusal);
    EXPECT_EQ(plan.note, c.plan.note);
  }
}

// The parts of an export, part 0 as tweets.js and then `count` - 1 more, listed as a Job keeps
// them.
Job export_of(std::size_t count) {
  Job job(JobKind::export_parts);
  job.add("data/tweets.js");
  // Starts at 1 because tweets.js already stands for part 0: a count of 3 gives tweets.js, part 1
  // and part 2. With no number missing and no stem repeated, neither a gap nor a clash comes into
  // the plan.
  for (std::size_t part = 1; part < count; ++part)
    job.add("data/tweets-part" + std::to_string(part) + ".js");
  return job;
}

TEST(Job, HoldsAtMostTheArchivesItTakes) {
  const Job most = export_of(kMostArchivesInJob);
  EXPECT_EQ(most.paths().size(), kMostArchivesInJob);
  const JobPlan plan = plan_job(most.kind(), most.paths());
  EXPECT_EQ(plan.refusal, "");
  EXPECT_EQ(plan.order.size(), kMostArchivesInJob);

  // One more is kept to be named; any after it is not kept at all.
  const Job past = export_of(kMostArchivesInJob + 50);
  ASSERT_EQ(past.paths().size(), kMostArchivesInJob + 1);
  // Nothing is split, not even the 100 that fit. The text carries the limit as a literal, and
  // part100 is the 101st archive because parts count from 0, so a change of kMostArchivesInJob
  // must change both here.
  EXPECT_EQ(plan_job(past.kind(), past.paths()),
            (JobPlan{{},
                     "??? ERROR: too many archives for one job, at most 100: "
                     "data/tweets-part100.js is one more.\n",
                     ""}));
}

TEST(Job, ArchiveNames) {
  EXPECT_EQ(archive_name(JobKind::given_files, "dir/tweets.js"), "dir/tweets.js");
  EXPECT_EQ(archive_name(JobKind::export_parts, "twitter-2024/data/tweets-part1.js"),
            "tweets-part1.js");
  EXPECT_EQ(archive_name(JobKind::export_parts, "tweets.js"), "tweets.js");
  // Nothing follows the last "/", so the name is empty and gives no stem; that is why "data/" and
  // "other/" are no clash in Plans.
  EXPECT_EQ(archive_name(JobKind::export_parts, "data/"), "");
  // An export's names are a .zip's, whose folders are always "/".
  EXPECT_EQ(chunk_stem(JobKind::export_parts, "a\\tweets.js"), "a\\tweets");
}

// The number is the run of digits between "-part" and the next dot. Anything else there, as in
// "-part1x." or "-part-1.", or no digits at all, counts as 0, the same as a name without a part,
// so 0 does not tell part 0 from no part.
TEST(Job, PartNumbers) {
  // Numbers too large for 64 bits stay at this value instead of wrapping. 18446744073709551615
  // just fits; one more would wrap to 0 and put a very late part among the first.
  constexpr std::uint64_t kHighest = std::numeric_limits<std::uint64_t>::max();
  const struct {
    const char* name;
    std::uint64_t part;
  } cases[] = {
      {"tweets.js", 0},
      {"tweets-part0.js", 0},
      {"tweets-part1.js", 1},
      {"tweets-part12.js", 12},
      {"tweets-part007.js", 7},
      {"likes-part3.js", 3},
      {"tweets-part1.backup.js", 1},
      {"tweets-part.js", 0},
      {"tweets-part1x.js", 0},
      {"tweets-part-1.js", 0},
      {"tweetspart1.js", 0},
      {"-part4.js", 4},
      {".js", 0},
      {"", 0},
      {"tweets-part18446744073709551615.js", kHighest},
      {"tweets-part18446744073709551616.js", kHighest},
      {"tweets-part99999999999999999999999999999.js", kHighest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(part_number(c.name), c.part);
  }
}

}  // namespace
}  // namespace archive_split

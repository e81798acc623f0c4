// The splitting run on an archive in memory, in MB/s: the scan for record separators and the
// spans handed to the chunk files, with a copy into each block as a read makes, without the
// cost of the system's reads and writes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "file_system.h"
#include "split_run.h"

namespace archive_split {
namespace {

// A record in the export's layout, about 1.3 KB.
std::string record(int i) {
  // For any i from 0 up the sum keeps its 19 digits, so every id, and with it every record, has
  // the same length.
  const std::string id = std::to_string(1500000000000000000 + i);
  return R"(  {
    "tweet" : {
      "edit_info" : {
        "initial" : {
          "editTweetIds" : [
            ")" +
         id + R"("
          ],
          "editableUntil" : "2022-12-01T10:00:00.000Z",
          "editsRemaining" : "5",
          "isEditEligible" : true
        }
      },
      "retweeted" : false,
      "source" : "<a href=\"https://mobile.twitter.com\" rel=\"nofollow\">Twitter Web App</a>",
      "entities" : {
        "hashtags" : [ ],
        "symbols" : [ ],
        "user_mentions" : [
          {
            "name" : "Grace Hopper",
            "screen_name" : "grace",
            "indices" : [
              "3",
              "9"
            ],
            "id_str" : "114395851983774244",
            "id" : "114395851983774244"
          }
        ],
        "urls" : [ ]
      },
      "display_text_range" : [
        "0",
        "87"
      ],
      "favorite_count" : "46",
      "id_str" : ")" +
         id + R"(",
      "truncated" : false,
      "retweet_count" : "20",
      "id" : ")" +
         id + R"(",
      "created_at" : "Sat Jan 12 13:01:00 +0000 2022",
      "favorited" : false,
      "full_text" : "RT @grace: café naïve 東京 🙂 — “quoted” {braces}, and more text to fill the line",
      "lang" : "en"
    }
  })";
}

std::string make_archive(std::size_t records) {
  std::string archive = "window.YTD.tweets.part0 = [\n";
  for (std::size_t i = 0; i < records; ++i) {
    archive += record(static_cast<int>(i));
    // With two records, record 0 is followed by a comma (0 + 1 < 2) and record 1 by a bare line
    // feed, as no comma may stand before the closing bracket.
    archive += i + 1 < records ? ",\n" : "\n";
  }
  return archive + "]";
}

// The archive's bytes come from memory; chunk files only count theirs.
class InMemoryFiles final : public FileSystem {
 public:
  // Only a reference is kept, here and in Readable, so the archive must outlive both.
  explicit InMemoryFiles(const std::string& archive) : archive_(archive) {}

  OpenedFile<ReadableFile> open_archive(const std::string&) override {
    return {std::make_unique<Readable>(archive_)};
  }
  OpenedFile<WritableFile> open_chunk_file(const std::string&,
                                           const std::optional<FileRights>&) override {
    return {std::make_unique<Writable>(written)};
  }

  // Every Writable adds to this one counter through a reference, so it holds the sum over all
  // chunk files and must outlive them.
  std::size_t written = 0;

 private:
  class Readable final : public ReadableFile {
   public:
    explicit Readable(const std::string& archive) : archive_(archive) {}
    std::optional<std::size_t> read(std::span<char> buffer) override {
      // For an archive of 10,000 bytes and a buffer of 4096 the counts are 4096, 4096, 1808 and
      // then 0, which ArchiveBlocks takes as the archive's end.
      const std::size_t count = std::min(buffer.size(), archive_.size() - position_);
      std::memcpy(buffer.data(), archive_.data() + position_, count);
      position_ += count;
      return count;
    }

   private:
    const std::string& archive_;
    std::size_t position_ = 0;
  };

  class Writable final : public WritableFile {
   public:
    explicit Writable(std::size_t& written) : written_(written) {}
    bool truncate() override { return true; }
    bool begin() override { return true; }
    // Only the sizes are read, so a span costs the same whatever its length.
    bool write(std::span<const std::string_view> spans) override {
      for (const std::string_view bytes : spans)
        written_ += bytes.size();
      return true;
    }
    bool close() override { return true; }

   private:
    std::size_t& written_;
  };

  const std::string& archive_;
};

void BM_SplitInMemory(benchmark::State& state) {
  // Static, because the library calls this function more than once, at least once for each block
  // size; the archive is built on the first call, ahead of the timed loop.
  static const std::string archive = make_archive(50'000);  // about 65 MB
  const auto block_size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // A new object for each iteration starts the count of written bytes at 0 again.
    InMemoryFiles files(archive);
    const Outcome outcome = split_archive("tweets.js", files, block_size);
    if (outcome.exit_status() != 0) state.SkipWithError(std::string(outcome.message()).c_str());
    benchmark::DoNotOptimize(files.written);
  }
  // The rate is taken on the archive's bytes, not on the bytes written.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(archive.size()));
}
// Each Arg arrives as state.range(0). A block of 4096 bytes holds about three records of 1.3 KB,
// so block ends fall inside records most often there.
BENCHMARK(BM_SplitInMemory)
    ->Arg(4096)
    ->Arg(kBlockSize)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace archive_split

BENCHMARK_MAIN();

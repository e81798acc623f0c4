/*
 * Checks how file_kind sorts a file by its opening bytes, and that file_kind_name tells the kinds
 * apart. A table of sample heads covers the kinds along with near misses such as damaged headers
 * and cut signatures. Two built header lines then probe how far into the bytes the classifier
 * looks. The table compares names instead of kinds, so it relies on the last test, which proves
 * the names distinct.
 */
#include "file_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace archive_split {
namespace {

using namespace std::string_view_literals;

TEST(FileKind, FromTheFirstBytes) {
  const struct {
    // Heads that hold a NUL need the sv suffix: from a plain literal the view would stop at the
    // first NUL, so one starting with \x00 would be empty. The f of ftyp is spelled \x66 because a
    // bare f after \x18 would be read as a further hex digit of that escape.
    std::string_view head;
    FileKind kind;
  } cases[] = {
      {"", FileKind::empty},
      {"window.YTD.tweets.part0 = [\n  {\n", FileKind::tweet_archive},
      {"window.YTD.tweets.part12 = []", FileKind::tweet_archive},
      {"window.YTD.tweets.part0 = [\r\n", FileKind::tweet_archive},
      {"window.YTD.tweet.part0 = [\n", FileKind::older_tweet_archive},
      {"window.YTD.like.part0 = [\n", FileKind::other_export_file},
      {"window.YTD.account.part0 = [\n", FileKind::other_export_file},
      {"window.YTD.tweetdeck.part0 = [\n", FileKind::other_export_file},
      {"window.YTD.tweets.part0 [\n", FileKind::unknown},  // a damaged header line
      {"window.YTD.tweets.partX = [\n", FileKind::unknown},
      {"\xEF\xBB\xBFwindow.YTD.tweets.part0 = [\n", FileKind::byte_order_mark},
      {"PK\x03\x04\x14\x00\x00\x00"sv, FileKind::zip},
      {"PK\x05\x06\x00\x00"sv, FileKind::zip},  // an empty .zip
      {"PK\x07\x08PK\x03\x04"sv, FileKind::zip},
      {"PK\x01\x02"sv, FileKind::unknown},
      {"\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"sv, FileKind::picture},
      {"\xFF\xD8\xFF\xDB"sv, FileKind::picture},
      {"\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"sv, FileKind::picture},
      {"\x89PNG\r\n"sv, FileKind::unknown},  // cut before its signature ends
      {"GIF89a\x01\x00"sv, FileKind::picture},
      {"GIF87a"sv, FileKind::picture},
      {"RIFF\x24\x00\x00\x00WEBPVP8 "sv, FileKind::picture},
      {"RIFF\x24\x00\x00\x00WAVEfmt "sv, FileKind::unknown},
      {"\x00\x00\x00\x18\x66typheic\x00\x00\x00\x00"sv, FileKind::picture},
      {"\x00\x00\x00\x1C\x66typavif\x00\x00\x00\x00"sv, FileKind::picture},
      {"\x00\x00\x00\x20\x66typisom\x00\x00\x02\x00"sv, FileKind::video},
      {"\x00\x00\x00\x14\x66typqt  \x00\x00\x00\x00"sv, FileKind::video},
      {"\x00\x00\x00\x14\x66typ"sv, FileKind::unknown},  // no brand
      {"%PDF-1.7\n", FileKind::pdf},
      {"%PDF", FileKind::unknown},
      {"[\n  {\n", FileKind::unknown},
      {"\xFF\xD8", FileKind::unknown},
  };
  // Comparing names makes a failure print words instead of raw enum values.
  for (const auto& c : cases)
    EXPECT_EQ(file_kind_name(file_kind(c.head)), file_kind_name(c.kind)) << c.head;
}

TEST(FileKind, OnlyTheHeadIsLookedAt) {
  // A header line of the longest length is read whole; bytes past the head are not looked at.
  std::string longest = "window.YTD.tweets.part0";
  // The start is 23 bytes, so 484 spaces and the 4 closing bytes make 511.
  longest.append(511 - 4 - longest.size(), ' ').append("= [\n");
  ASSERT_EQ(longest.size(), 511u);
  EXPECT_EQ(file_kind(longest), FileKind::tweet_archive);
  std::string past = "window.YTD.tweets.part0";
  // The padding fills the head exactly, so the equals sign is the first byte beyond it and the
  // header looks unfinished.
  past.append(kFileKindHeadSize - past.size(), ' ').append("= [\n");
  EXPECT_EQ(file_kind(past), FileKind::unknown);
}

TEST(FileKind, EveryKindHasANameOfItsOwn) {
  // Kept by hand: a new kind must be added here, or a name it shares goes unnoticed.
  const FileKind kinds[] = {
      FileKind::empty,
      FileKind::tweet_archive,
      FileKind::older_tweet_archive,
      FileKind::other_export_file,
      FileKind::byte_order_mark,
      FileKind::zip,
      FileKind::picture,
      FileKind::video,
      FileKind::pdf,
      FileKind::unknown,
  };
  for (const FileKind a : kinds) {
    for (const FileKind b : kinds) {
      if (a != b) EXPECT_NE(file_kind_name(a), file_kind_name(b));
    }
  }
}

}  // namespace
}  // namespace archive_split

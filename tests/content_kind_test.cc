/*
 * Table-driven checks of content_kind, which sorts a file by its first bytes, and of
 * content_kind_name, which turns the result into text. The first test feeds short heads and
 * compares names, the second probes how far into the input the function reads, and the third shows
 * that names tell kinds apart. The first test leans on the third: if two kinds shared a name, a
 * wrong result could pass unnoticed.
 */
#include "content_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace archive_split {
namespace {

using namespace std::string_view_literals;

TEST(ContentKind, FromTheFirstBytes) {
  // Near misses sit beside matches to pin how much of a signature is needed: RIFF counts as a
  // picture with WEBP at offset 8 but not with WAVE, and FF D8 needs a third byte, FF.
  const struct {
    // Heads holding NULs need the sv suffix, since a plain literal is measured up to its first
    // NUL: the empty .zip would shrink from 6 bytes to 4. The f of ftyp is written \x66 because a
    // hex escape would otherwise swallow it, as in \x18f.
    std::string_view head;
    ContentKind kind;
  } cases[] = {
      {"", ContentKind::empty},
      {"window.YTD.tweets.part0 = [\n  {\n", ContentKind::tweet_archive},
      {"window.YTD.tweets.part12 = []", ContentKind::tweet_archive},
      {"window.YTD.tweets.part0 = [\r\n", ContentKind::tweet_archive},
      {"window.YTD.tweet.part0 = [\n", ContentKind::older_tweet_archive},
      {"window.YTD.like.part0 = [\n", ContentKind::other_export_file},
      {"window.YTD.account.part0 = [\n", ContentKind::other_export_file},
      {"window.YTD.tweetdeck.part0 = [\n", ContentKind::other_export_file},
      {"window.YTD.tweets.part0 [\n", ContentKind::unknown},  // a damaged header line
      {"window.YTD.tweets.partX = [\n", ContentKind::unknown},
      {"\xEF\xBB\xBFwindow.YTD.tweets.part0 = [\n", ContentKind::byte_order_mark},
      {"PK\x03\x04\x14\x00\x00\x00"sv, ContentKind::zip},
      {"PK\x05\x06\x00\x00"sv, ContentKind::zip},  // an empty .zip
      {"PK\x07\x08PK\x03\x04"sv, ContentKind::zip},
      {"PK\x01\x02"sv, ContentKind::unknown},
      {"\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"sv, ContentKind::picture},
      {"\xFF\xD8\xFF\xDB"sv, ContentKind::picture},
      {"\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"sv, ContentKind::picture},
      {"\x89PNG\r\n"sv, ContentKind::unknown},  // cut before its signature ends
      {"GIF89a\x01\x00"sv, ContentKind::picture},
      {"GIF87a"sv, ContentKind::picture},
      {"RIFF\x24\x00\x00\x00WEBPVP8 "sv, ContentKind::picture},
      {"RIFF\x24\x00\x00\x00WAVEfmt "sv, ContentKind::unknown},
      {"\x00\x00\x00\x18\x66typheic\x00\x00\x00\x00"sv, ContentKind::picture},
      {"\x00\x00\x00\x1C\x66typavif\x00\x00\x00\x00"sv, ContentKind::picture},
      {"\x00\x00\x00\x20\x66typisom\x00\x00\x02\x00"sv, ContentKind::video},
      {"\x00\x00\x00\x14\x66typqt  \x00\x00\x00\x00"sv, ContentKind::video},
      {"\x00\x00\x00\x14\x66typ"sv, ContentKind::unknown},  // no brand
      {"%PDF-1.7\n", ContentKind::pdf},
      {"%PDF", ContentKind::unknown},
      {"[\n  {\n", ContentKind::unknown},
      {"\xFF\xD8", ContentKind::unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(content_kind_name(content_kind(c.head)), content_kind_name(c.kind)) << c.head;
}

TEST(ContentKind, OnlyTheHeadIsLookedAt) {
  // A header line of the longest length is read whole; bytes past the head are not looked at.
  std::string longest = "window.YTD.tweets.part0";
  // The name takes 23 bytes and the ending 4, so 484 spaces bring the line to 511.
  longest.append(511 - 4 - longest.size(), ' ').append("= [\n");
  ASSERT_EQ(longest.size(), 511u);
  EXPECT_EQ(content_kind(longest), ContentKind::tweet_archive);
  std::string past = "window.YTD.tweets.part0";
  // Here the spaces fill the head exactly, so the equals sign is the first byte past it and the
  // header looks unfinished.
  past.append(kContentKindHeadSize - past.size(), ' ').append("= [\n");
  EXPECT_EQ(content_kind(past), ContentKind::unknown);
}

TEST(ContentKind, EveryKindHasANameOfItsOwn) {
  // Listed by hand: a kind added to the enum must be added here too, or its name goes unchecked.
  const ContentKind kinds[] = {
      ContentKind::empty,
      ContentKind::tweet_archive,
      ContentKind::older_tweet_archive,
      ContentKind::other_export_file,
      ContentKind::byte_order_mark,
      ContentKind::zip,
      ContentKind::picture,
      ContentKind::video,
      ContentKind::pdf,
      ContentKind::unknown,
  };
  for (const ContentKind a : kinds) {
    for (const ContentKind b : kinds) {
      if (a != b) {
        EXPECT_NE(content_kind_name(a), content_kind_name(b));
      }
    }
  }
}

}  // namespace
}  // namespace archive_split

// What a file is, as far as its first bytes tell: the page's sentence for a file that is not the
// tweet archive says what was picked instead (a picture, the export's .zip, another file of the
// export). A pure function of the bytes; it never decides whether the file is split.
#pragma once

#include <cstddef>
#include <string_view>

namespace archive_split {

/// The kinds of file that the page names when it is given the wrong one.
enum class ContentKind {
  empty,                // no bytes at all
  tweet_archive,        // the first line is a tweet archive's header line
  older_tweet_archive,  // "window.YTD.tweet.part0": the archive of an older export
  other_export_file,    // another file of the export's data folder ("window.YTD.like.part0")
  byte_order_mark,      // text that begins with a UTF-8 byte-order mark
  zip,                  // a .zip, the export as downloaded
  picture,              // JPEG, PNG, GIF, WebP, HEIC or AVIF
  video,                // MP4 or QuickTime
  pdf,                  // a PDF document
  unknown,              // anything else
};

/// How many of a file's first bytes `content_kind` looks at, at most: the longest header line and
/// one byte more.
inline constexpr std::size_t kContentKindHeadSize = 512;

/// The kind of the file whose first bytes are `head` (the whole file when it is shorter than
/// `kContentKindHeadSize`; bytes beyond it are not looked at).
ContentKind content_kind(std::string_view head);

/// The kind's name as the page knows it: "empty", "tweet-archive", "older-tweet-archive",
/// "other-export-file", "byte-order-mark", "zip", "picture", "video", "pdf" or "unknown".
std::string_view content_kind_name(ContentKind kind);

}  // namespace archive_split

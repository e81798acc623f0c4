#include "content_kind.h"

#include "archive_layout.h"

namespace archive_split {
namespace {

constexpr std::string_view kExportPrefix = "window.YTD.";

// The brands of an ISO media file ("ftyp" at byte 4) that hold a still picture.
bool is_picture_brand(std::string_view brand) {
  return brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" ||
         brand == "avif" || brand == "avis";
}

bool is_picture(std::string_view head) {
  return head.starts_with("\xFF\xD8\xFF") || head.starts_with("\x89PNG\r\n\x1A\n") ||
         head.starts_with("GIF87a") || head.starts_with("GIF89a") ||
         (head.starts_with("RIFF") && head.substr(8, 4) == "WEBP");
}

// The kind of a file that begins as the export's files do, "window.YTD.NAME.partN = [".
ContentKind export_content_kind(std::string_view head) {
  if (is_header_line(head.substr(0, head.find('\n')))) return ContentKind::tweet_archive;
  const std::string_view name = head.substr(kExportPrefix.size());
  if (name.starts_with("tweet.part")) return ContentKind::older_tweet_archive;
  // A tweet archive whose header line is damaged is none of the other files.
  if (name.starts_with("tweets.")) return ContentKind::unknown;
  return ContentKind::other_export_file;
}

}  // namespace

ContentKind content_kind(std::string_view head) {
  head = head.substr(0, kContentKindHeadSize);
  if (head.empty()) return ContentKind::empty;
  if (head.starts_with(kExportPrefix)) return export_content_kind(head);
  if (head.starts_with("\xEF\xBB\xBF")) return ContentKind::byte_order_mark;
  // A local file header, the end record of an empty .zip, or the mark of a split one.
  if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06") ||
      head.starts_with("PK\x07\x08")) {
    return ContentKind::zip;
  }
  if (head.starts_with("%PDF-")) return ContentKind::pdf;
  if (is_picture(head)) return ContentKind::picture;
  if (head.size() >= 12 && head.substr(4, 4) == "ftyp") {
    return is_picture_brand(head.substr(8, 4)) ? ContentKind::picture : ContentKind::video;
  }
  return ContentKind::unknown;
}

std::string_view content_kind_name(ContentKind kind) {
  switch (kind) {
    case ContentKind::empty:
      return "empty";
    case ContentKind::tweet_archive:
      return "tweet-archive";
    case ContentKind::older_tweet_archive:
      return "older-tweet-archive";
    case ContentKind::other_export_file:
      return "other-export-file";
    case ContentKind::byte_order_mark:
      return "byte-order-mark";
    case ContentKind::zip:
      return "zip";
    case ContentKind::picture:
      return "picture";
    case ContentKind::video:
      return "video";
    case ContentKind::pdf:
      return "pdf";
    case ContentKind::unknown:
      break;
  }
  return "unknown";
}

}  // namespace archive_split

#include "file_kind.h"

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
FileKind export_file_kind(std::string_view head) {
  if (is_header_line(head.substr(0, head.find('\n')))) return FileKind::tweet_archive;
  const std::string_view name = head.substr(kExportPrefix.size());
  if (name.starts_with("tweet.part")) return FileKind::older_tweet_archive;
  // A tweet archive whose header line is damaged is none of the other files.
  if (name.starts_with("tweets.")) return FileKind::unknown;
  return FileKind::other_export_file;
}

}  // namespace

FileKind file_kind(std::string_view head) {
  head = head.substr(0, kFileKindHeadSize);
  if (head.empty()) return FileKind::empty;
  if (head.starts_with(kExportPrefix)) return export_file_kind(head);
  if (head.starts_with("\xEF\xBB\xBF")) return FileKind::byte_order_mark;
  // A local file header, the end record of an empty .zip, or the mark of a split one.
  if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06") ||
      head.starts_with("PK\x07\x08")) {
    return FileKind::zip;
  }
  if (head.starts_with("%PDF-")) return FileKind::pdf;
  if (is_picture(head)) return FileKind::picture;
  if (head.size() >= 12 && head.substr(4, 4) == "ftyp") {
    return is_picture_brand(head.substr(8, 4)) ? FileKind::picture : FileKind::video;
  }
  return FileKind::unknown;
}

std::string_view file_kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::empty:
      return "empty";
    case FileKind::tweet_archive:
      return "tweet-archive";
    case FileKind::older_tweet_archive:
      return "older-tweet-archive";
    case FileKind::other_export_file:
      return "other-export-file";
    case FileKind::byte_order_mark:
      return "byte-order-mark";
    case FileKind::zip:
      return "zip";
    case FileKind::picture:
      return "picture";
    case FileKind::video:
      return "video";
    case FileKind::pdf:
      return "pdf";
    case FileKind::unknown:
      break;
  }
  return "unknown";
}

}  // namespace archive_split

/*
 * Pure decisions on the facts that an open reported; none of them touches a file.
 */
#include "file_rules.h"

namespace archive_split {

bool is_refused_archive(const FileFacts& archive) {
  return archive.kind == FileKind::folder;
}

bool is_refused_chunk_file(const FileFacts& chunk) {
  const FileAttributes& kept = chunk.attributes;
  return chunk.kind == FileKind::folder || kept.read_only || kept.hidden || kept.system;
}

std::optional<FileRights> new_chunk_file_rights(const std::optional<FileRights>& archive) {
  if (!archive) return std::nullopt;
  // The mask drops the execute bits and any above the nine: 0755 becomes 0644.
  return FileRights{archive->bits & 0666};
}

bool must_truncate(const FileFacts& chunk) {
  return chunk.kind == FileKind::regular && (!chunk.size || *chunk.size > 0);
}

}  // namespace archive_split

// Text mode, a setting of the run: the archive's bytes and the chunk files' bytes as they are
// (LF), or the text that the Windows console program's C runtime makes of them: CR LF read as LF
// and a Ctrl-Z byte ending the archive; every LF written as CR LF. Reading goes through
// `ArchiveText`, over whatever file the platform opened, on whole blocks through the pure
// translations of text_streams.h; writing is made by the chunk writer in its one buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "file_system.h"
#include "text_streams.h"

namespace archive_split {

/// How the run reads the archive and stores the chunk files' line ends.
enum class TextMode {
  lf,       // bytes as they are, a CR LF as read
  windows,  // CR LF read as LF, a Ctrl-Z ending the archive; every LF stored as CR LF
};

#ifdef _WIN32
inline constexpr TextMode kNativeTextMode = TextMode::windows;
#else
inline constexpr TextMode kNativeTextMode = TextMode::lf;
#endif

/// The text that Windows's text streams read from the bytes of `raw`.
class WindowsText final : public ReadableFile {
 public:
  explicit WindowsText(ReadableFile& raw) : raw_(raw) {}

  std::optional<std::size_t> read(std::span<char> buffer) override;

 private:
  std::optional<std::size_t> read_after_held_cr(char& out);

  ReadableFile& raw_;
  TextReading reading_;
  std::optional<char> next_text_;  // text made by the read before, for want of room
  bool failed_ = false;
};

/// The archive as the run reads it in one text mode: `raw` itself, or its Windows text.
class ArchiveText {
 public:
  ArchiveText(ReadableFile& raw, TextMode mode) : raw_(raw), windows_(raw), mode_(mode) {}
  ArchiveText(const ArchiveText&) = delete;
  ArchiveText& operator=(const ArchiveText&) = delete;

  ReadableFile& file() { return mode_ == TextMode::windows ? windows_ : raw_; }

 private:
  ReadableFile& raw_;
  WindowsText windows_;
  const TextMode mode_;
};

}  // namespace archive_split

// Paths between Windows's UTF-16 and the run's byte strings. The run sees every path as UTF-8;
// a name that holds an unpaired surrogate (Windows allows it) is carried in the same scheme, as
// the three bytes it would take if it were a character, so every name comes back as it was.
#pragma once

#include <string>
#include <string_view>

namespace archive_split {

/// `text` as UTF-8, unpaired surrogates included.
std::string utf8_from_utf16(std::u16string_view text);

/// The UTF-16 of `text`, which `utf8_from_utf16` made; a byte that is no part of a sequence it
/// makes becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace archive_split

// This platform's real files, as the program and its tests open them: on Windows through the
// system's calls on wide names, elsewhere through POSIX's. They only report; the run reads and
// writes their text in the text mode of its settings, which is this platform's by default
// (kNativeTextMode).
#pragma once

#ifdef _WIN32
#include "windows_files.h"
#else
#include "posix_files.h"
#endif

namespace archive_split {

#ifdef _WIN32
using NativeFileSystem = WindowsFileSystem;
#else
using NativeFileSystem = PosixFileSystem;
#endif

}  // namespace archive_split

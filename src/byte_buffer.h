// A buffer of bytes taken once, straight from the C library's allocator: where the memory cannot
// be had it is empty, without an exception, which could itself need memory that is not there.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace archive_split {

class ByteBuffer {
 public:
  explicit ByteBuffer(std::size_t size) : bytes_(static_cast<char*>(std::malloc(size))) {}
  ~ByteBuffer() { std::free(bytes_); }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  /// The bytes, or null when the memory could not be had.
  char* get() const { return bytes_; }

 private:
  char* const bytes_;
};

}  // namespace archive_split

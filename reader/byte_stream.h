// A read-only buffered byte stream over one file. Positions are 64-bit and the
// seeks are lazy: moving anywhere, even past the end, costs nothing until the
// next read, and moving inside the buffer never touches the file. A file of up
// to 1 MiB is read whole when opened, so no seek in it ever costs a read. In a
// larger one, reading on from where the buffer ended fills it whole, and a jump
// elsewhere fetches one small block, so a member table that points all over the
// file costs little per member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class ByteStream {
 public:
  ByteStream();
  ~ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Opens a regular file for reading as raw bytes. False for a missing file,
  // a folder, anything else that cannot be read, or no memory for the buffer.
  bool Open(const char* path);
  bool OutOfMemory() const { return outOfMemory_; }

  // Copies up to `size` bytes to `out`; returns how many were delivered
  // (fewer only at the end of the file or on a read error).
  std::size_t Read(void* out, std::size_t size);

  // The next byte, or -1 at the end of the file.
  int Get() {
    if (next_ < end_) return buffer_[next_++];
    return GetSlow();
  }

  // Appends bytes to `out` up to a zero byte (consumed, not appended) until
  // `out` holds `limit` bytes or the file ends; true when a zero byte ended it.
  // The same bytes as calling Get() in a loop, found a buffer at a time.
  bool AppendUntilZero(std::string& out, std::size_t limit);

  // Moves the position. False, with the position unchanged, for a target
  // before the start of the file.
  bool SeekTo(std::int64_t position);
  bool SeekBy(std::int64_t delta) { return SeekTo(Position() + delta); }

  std::int64_t Position() const { return bufferStart_ + static_cast<std::int64_t>(next_); }

  // Bytes from the position to the end of the file as it was when opened.
  std::int64_t Remaining() const { return Position() < size_ ? size_ - Position() : 0; }

 private:
  static constexpr std::int64_t kWholeFileLimit = 1024 * 1024;
  static constexpr std::size_t kBufferSize = 64 * 1024;
  static constexpr std::size_t kJumpBlockSize = 4 * 1024;

  int GetSlow();
  bool Refill();

  std::FILE* file_ = nullptr;
  std::unique_ptr<unsigned char[]> buffer_;
  std::int64_t bufferStart_ = 0;  // file position of buffer_[0]
  std::size_t next_ = 0;          // index of the next byte to deliver
  std::size_t end_ = 0;           // bytes of buffer_ that hold file data
  std::int64_t fileOffset_ = 0;   // where the C stream is positioned
  std::int64_t size_ = 0;         // the file's size when opened
  bool whole_ = false;            // buffer_ holds the whole file
  bool outOfMemory_ = false;      // the last Open failed for want of a buffer
};

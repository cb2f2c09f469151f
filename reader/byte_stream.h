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

class CByteStream {
 public:
  CByteStream();
  ~CByteStream();
  CByteStream(const CByteStream&) = delete;
  CByteStream& operator=(const CByteStream&) = delete;

  // Opens a regular file for reading as raw bytes. False for a missing file,
  // a folder, anything else that cannot be read, or no memory for the buffer.
  bool Open(const char* path);
  bool OutOfMemory() const { return m_outOfMemory; }

  // Copies up to `size` bytes to `out`; returns how many were delivered
  // (fewer only at the end of the file or on a read error).
  std::size_t Read(void* out, std::size_t size);

  // The next byte, or -1 at the end of the file.
  int Get() {
    if (m_next < m_end) return m_buffer[m_next++];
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

  std::int64_t Position() const { return m_bufferStart + static_cast<std::int64_t>(m_next); }

  // Bytes from the position to the end of the file as it was when opened.
  std::int64_t Remaining() const { return Position() < m_size ? m_size - Position() : 0; }

 private:
  static constexpr std::int64_t kWholeFileLimit = 1024 * 1024;
  static constexpr std::size_t kBufferSize = 64 * 1024;
  static constexpr std::size_t kJumpBlockSize = 4 * 1024;

  int GetSlow();
  bool Refill();

  std::FILE* m_file = nullptr;
  std::unique_ptr<unsigned char[]> m_buffer;
  std::int64_t m_bufferStart = 0;  // file position of m_buffer[0]
  std::size_t m_next = 0;          // index of the next byte to deliver
  std::size_t m_end = 0;           // bytes of m_buffer that hold file data
  std::int64_t m_fileOffset = 0;   // where the C stream is positioned
  std::int64_t m_size = 0;         // the file's size when opened
  bool m_whole = false;            // m_buffer holds the whole file
  bool m_outOfMemory = false;      // the last Open failed for want of a buffer
};

// A read-only buffered byte stream over one file. Positions are 64-bit and the
// seeks are lazy: moving anywhere, even past the end, costs nothing until the
// next read, and moving inside the buffer never touches the file. A file of up
// to 1 MiB is read whole when opened, so no seek in it ever costs a read. In a
// larger one, reading on from where the buffer ended fills it whole, and a jump
// elsewhere fetches one small block, so a member table that points all over the
// file costs little per member. A stream that cannot seek (a pipe, a FIFO, a
// terminal) is kept in memory as it arrives, only as far as the reads reach, so
// every position already delivered can be visited again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Moves a C stream to `position` from its start with the runtime's 64-bit
// seek: positions here can pass 2 GiB (a first member whose size says
// 2147483647). False where the stream cannot be moved there.
bool SeekFile(std::FILE* file, std::int64_t position);

class CByteStream {
 public:
  // Files up to `wholeFileLimit` bytes are read whole when opened.
  explicit CByteStream(std::int64_t wholeFileLimit = kWholeFileLimit);
  ~CByteStream();
  CByteStream(const CByteStream&) = delete;
  CByteStream& operator=(const CByteStream&) = delete;

  // Opens a regular file for reading as raw bytes. False for a missing file,
  // a folder, anything else that cannot be read, or no memory for the buffer.
  bool Open(const char* path);
  // Takes over a stream the caller has just opened in binary mode (so at its
  // start), and closes it as Open does. A regular file is read as Open reads
  // one; anything else that is no folder (a pipe, a FIFO) is read as a stream
  // that cannot seek. False for a folder or no memory.
  bool Open(std::FILE* file);
  // The same for a stream the caller keeps (and closes), such as standard
  // input; a regular file is read from its start, wherever the stream stands.
  bool Attach(std::FILE* file);
  // Lets go of the file (closing it if the stream opened it); the buffer stays
  // for the next file.
  void Close();
  // The last Open or Attach failed, or a stream could not be kept, for want of memory.
  bool OutOfMemory() const { return m_outOfMemory; }

  // Copies up to `size` bytes to `out`; returns how many were delivered
  // (fewer only at the end of the file or on a read error).
  std::size_t Read(void* out, std::size_t size);

  // Moves to `position` and holds the `size` bytes from there (as many as the
  // file has) in the buffer, read in one go, so that the reads among them cost
  // none: for a range a reader goes back and forth in (a PE image's export
  // tables and names). The buffer grows for it and stays grown for the next
  // file. False where that memory or those bytes cannot be had; the reads
  // then go to the file as they would have.
  bool Hold(std::int64_t position, std::size_t size);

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

  // Makes the next read from the file a jump (one small block), also where it
  // would read on from the start (files read whole and pipes read as they come
  // are left as they are): for a file read in blocks whose reader jumps
  // from small headers to tables elsewhere (a PE image), not on through them.
  void JumpNext() {
    if (!m_whole && !m_streamed) m_jumpNext = true;
  }

  // True when at least `count` bytes follow the position in the file as it was
  // when opened; a stream that cannot seek is read on as far as that takes.
  bool HasBytes(std::uint64_t count);

  static constexpr std::int64_t kWholeFileLimit = 1024 * 1024;
  // What a file too large to be read whole is read in, from where reading goes on.
  static constexpr std::size_t kBlockSize = 64 * 1024;

 private:
  static constexpr std::size_t kBufferSize = kBlockSize;
  static constexpr std::size_t kJumpBlockSize = 4 * 1024;

  bool Start(std::FILE* file, bool owned);
  void Allocate(std::size_t capacity);
  int GetSlow();
  bool Refill();
  // Reads up to `want` bytes from file byte `start` into the buffer (m_end
  // says how many); false where the file cannot be moved there.
  bool Fill(std::int64_t start, std::size_t want);
  bool Keep(std::int64_t end);

  std::int64_t m_wholeFileLimit;
  std::FILE* m_file = nullptr;
  bool m_owned = false;  // Open's file, closed here; Attach's is the caller's
  std::unique_ptr<unsigned char[]> m_buffer;
  std::int64_t m_bufferStart = 0;  // file position of m_buffer[0]
  std::size_t m_next = 0;          // index of the next byte to deliver
  std::size_t m_end = 0;           // bytes of m_buffer that hold file data
  std::int64_t m_fileOffset = 0;   // where the C stream is positioned
  bool m_jumpNext = false;         // the next fill is a jump, wherever it starts
  std::int64_t m_size = 0;         // the file's size when opened
  bool m_whole = false;            // m_buffer holds the whole file (or all a stream gave)
  bool m_streamed = false;         // a stream that cannot seek, kept in m_buffer
  bool m_streamEnded = false;      // it has given all it will
  std::size_t m_capacity = 0;      // bytes m_buffer holds
  bool m_outOfMemory = false;      // the last Open failed for want of a buffer
};

// Closes what a stream read on every way out of a scope, and lets go of its
// file; the stream keeps its buffer for the next file.
class CStreamUse {
 public:
  explicit CStreamUse(CByteStream& stream) : m_stream(stream) {}
  ~CStreamUse() { m_stream.Close(); }
  CStreamUse(const CStreamUse&) = delete;
  CStreamUse& operator=(const CStreamUse&) = delete;

 private:
  CByteStream& m_stream;
};

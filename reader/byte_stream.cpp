#include "byte_stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

bool SeekFile(std::FILE* file, std::int64_t position) {
#ifdef _WIN32
  return _fseeki64(file, position, SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

namespace {

std::int64_t FileSize(std::FILE* file) {
#ifdef _WIN32
  if (_fseeki64(file, 0, SEEK_END) != 0) return 0;
  const std::int64_t size = _ftelli64(file);
#else
  if (fseeko(file, 0, SEEK_END) != 0) return 0;
  const std::int64_t size = ftello(file);
#endif
  return size > 0 && SeekFile(file, 0) ? size : 0;
}

enum FileKind { RegularFile, Folder, OtherFile };

// What the file is, and for a regular file its size where the system says it
// without a seek (-1: find it by seeking; Windows' fstat has 32-bit sizes).
FileKind KindOf(std::FILE* file, std::int64_t& size) {
  size = -1;
  struct stat info;
  if (fstat(fileno(file), &info) != 0) return RegularFile;  // as before: sized by seeking
  if (S_ISDIR(info.st_mode)) return Folder;
  if (!S_ISREG(info.st_mode)) return OtherFile;
#ifndef _WIN32
  size = static_cast<std::int64_t>(info.st_size);
#endif
  return RegularFile;
}

}  // namespace

CByteStream::CByteStream(std::int64_t wholeFileLimit) : m_wholeFileLimit(wholeFileLimit) {}

CByteStream::~CByteStream() {
  Close();
}

void CByteStream::Close() {
  if (m_file && m_owned) std::fclose(m_file);
  m_file = nullptr;
}

void CByteStream::Allocate(std::size_t capacity) {
  m_buffer.reset(new (std::nothrow) unsigned char[capacity]);
  m_capacity = m_buffer ? capacity : 0;
}

bool CByteStream::Open(const char* path) {
  Close();
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  // Our own buffer does the buffering; a second one in the C stream would only copy.
  std::setvbuf(file, nullptr, _IONBF, 0);
  return Start(file, true);
}

bool CByteStream::Open(std::FILE* file) {
  Close();
  return Start(file, true);
}

bool CByteStream::Attach(std::FILE* file) {
  Close();
  return Start(file, false);
}

bool CByteStream::Start(std::FILE* file, bool owned) {
  m_file = file;
  m_owned = owned;
  m_outOfMemory = false;
  std::int64_t size;
  const FileKind kind = KindOf(file, size);
  // Reading a folder "works" on some systems; it is no library all the same.
  if (kind == Folder) {
    Close();
    return false;
  }
  m_bufferStart = 0;
  m_next = m_end = 0;
  m_fileOffset = 0;
  m_jumpNext = false;
  // A pipe has no size to find: it is kept as it arrives (see Keep), in the
  // buffer of an earlier file, if any, as far as it holds.
  m_streamed = kind == OtherFile;
  m_streamEnded = false;
  m_size = 0;
  m_whole = true;
  if (m_streamed) return true;

  // A stream the caller keeps is read from its start, wherever it stands.
  if (size < 0)
    size = FileSize(file);
  else if (!owned && !SeekFile(file, 0))
    size = 0;
  m_size = size;
  m_whole = m_size <= m_wholeFileLimit;
  // A stream opened for one file after another keeps its buffer when it is large enough.
  const std::size_t wanted = m_whole ? static_cast<std::size_t>(m_size) + 1 : kBufferSize;
  if (m_capacity < wanted) Allocate(wanted);
  // Where the whole file does not fit in memory now, it is read in blocks.
  if (!m_buffer && m_whole) {
    m_whole = false;
    Allocate(kBufferSize);
  }
  m_outOfMemory = !m_buffer;
  if (m_outOfMemory) {
    Close();
    return false;
  }
  if (m_whole) {
    m_end = std::fread(m_buffer.get(), 1, static_cast<std::size_t>(m_size), m_file);
    m_fileOffset = m_size = static_cast<std::int64_t>(m_end);
  }
  return true;
}

// Reads a stream that cannot seek on until it holds `end` bytes or has ended.
// Everything read stays, so a jump back costs no read; the buffer doubles as
// it fills, so it only ever grows with bytes the stream has actually given.
bool CByteStream::Keep(std::int64_t end) {
  const std::int64_t position = Position();
  while (m_size < end && !m_streamEnded && m_file) {
    if (static_cast<std::size_t>(m_size) == m_capacity) {
      const std::size_t capacity = m_capacity == 0 ? kBufferSize : m_capacity * 2;
      std::unique_ptr<unsigned char[]> grown;
      if (capacity > m_capacity) grown.reset(new (std::nothrow) unsigned char[capacity]);
      if (!grown) {
        m_outOfMemory = true;
        m_streamEnded = true;
        break;
      }
      if (m_size > 0) std::memcpy(grown.get(), m_buffer.get(), static_cast<std::size_t>(m_size));
      m_buffer = std::move(grown);
      m_capacity = capacity;
    }
    // What is missing, at least a buffer's worth, at most the room left.
    const std::size_t room = m_capacity - static_cast<std::size_t>(m_size);
    const std::uint64_t missing = static_cast<std::uint64_t>(end - m_size);
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(room, std::max<std::uint64_t>(missing, kBufferSize)));
    const std::size_t got = std::fread(m_buffer.get() + m_size, 1, want, m_file);
    m_size += static_cast<std::int64_t>(got);
    m_fileOffset = m_size;
    if (got < want) m_streamEnded = true;
  }
  // The buffer may have moved: the window over it is all that was read.
  if (position < m_size) {
    m_bufferStart = 0;
    m_end = static_cast<std::size_t>(m_size);
    m_next = static_cast<std::size_t>(position);
  } else {
    m_bufferStart = position;
    m_next = m_end = 0;
  }
  return m_size >= end;
}

bool CByteStream::HasBytes(std::uint64_t count) {
  const std::int64_t position = Position();
  if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - position))
    return false;
  const std::int64_t end = position + static_cast<std::int64_t>(count);
  return m_streamed ? Keep(end) : end <= m_size;
}

bool CByteStream::SeekTo(std::int64_t position) {
  if (position < 0) return false;
  const std::int64_t inBuffer = position - m_bufferStart;
  if (inBuffer >= 0 && inBuffer <= static_cast<std::int64_t>(m_end)) {
    m_next = static_cast<std::size_t>(inBuffer);
  } else {
    m_bufferStart = position;
    m_next = m_end = 0;
  }
  return true;
}

bool CByteStream::Refill() {
  const std::int64_t position = Position();
  if (m_streamed && position >= m_size) Keep(position + 1);
  if (m_whole || position >= m_size) {
    // Nothing to read from the file: the buffer holds all of it, or the
    // position is past its end.
    const bool inFile = m_whole && position < m_size;
    m_bufferStart = inFile ? 0 : position;
    m_end = inFile ? static_cast<std::size_t>(m_size) : 0;
    m_next = inFile ? static_cast<std::size_t>(position) : 0;
    return inFile;
  }
  // Reading on from the buffer's end: fill it whole. A jump: one aligned block
  // around the target, which is all that a member usually needs.
  const bool readingOn = position == m_fileOffset && !m_jumpNext;
  m_jumpNext = false;
  const std::int64_t start =
      readingOn ? position : position - position % static_cast<std::int64_t>(kJumpBlockSize);
  const std::size_t want = readingOn ? kBufferSize : kJumpBlockSize;
  m_bufferStart = position;
  m_next = m_end = 0;
  if (!Fill(start, want)) return false;
  m_bufferStart = start;
  m_next = static_cast<std::size_t>(position - start);
  if (m_next >= m_end) {  // at or past the end of the file
    m_bufferStart = position;
    m_next = m_end = 0;
  }
  return m_end > 0;
}

bool CByteStream::Fill(std::int64_t start, std::size_t want) {
  if (!m_file) return false;
  if (m_fileOffset != start) {
    if (!SeekFile(m_file, start)) return false;
    m_fileOffset = start;
  }
  m_end = std::fread(m_buffer.get(), 1, want, m_file);
  m_fileOffset += static_cast<std::int64_t>(m_end);
  m_jumpNext = false;
  return true;
}

int CByteStream::GetSlow() {
  if (!Refill()) return -1;
  return m_buffer[m_next++];
}

bool CByteStream::AppendUntilZero(std::string& out, std::size_t limit) {
  while (out.size() < limit) {
    if (m_next >= m_end && !Refill()) return false;
    const unsigned char* from = m_buffer.get() + m_next;
    const std::size_t span = std::min(m_end - m_next, limit - out.size());
    const auto* zero = static_cast<const unsigned char*>(std::memchr(from, 0, span));
    const std::size_t take = zero ? static_cast<std::size_t>(zero - from) : span;
    out.append(reinterpret_cast<const char*>(from), take);
    m_next += take;
    if (zero) {
      ++m_next;
      return true;
    }
  }
  return false;
}

std::size_t CByteStream::Read(void* out, std::size_t size) {
  auto* dest = static_cast<unsigned char*>(out);
  std::size_t delivered = 0;
  while (delivered < size) {
    if (m_next < m_end) {
      const std::size_t take = std::min(m_end - m_next, size - delivered);
      std::memcpy(dest + delivered, m_buffer.get() + m_next, take);
      m_next += take;
      delivered += take;
      continue;
    }
    const std::size_t wanted = size - delivered;
    if (m_whole || wanted < kBufferSize) {
      if (!Refill()) break;
      continue;
    }
    // A large record (a member table) goes straight to its destination.
    m_jumpNext = false;
    const std::int64_t position = Position();
    if (!m_file || (m_fileOffset != position && !SeekFile(m_file, position))) break;
    m_fileOffset = position;
    const std::size_t got = std::fread(dest + delivered, 1, wanted, m_file);
    m_fileOffset += static_cast<std::int64_t>(got);
    m_bufferStart = m_fileOffset;
    m_next = m_end = 0;
    delivered += got;
    if (got < wanted) break;
  }
  return delivered;
}

bool CByteStream::Hold(std::int64_t position, std::size_t size) {
  if (!SeekTo(position)) return false;
  // All in memory already, or nothing of the file there.
  if (m_whole || m_streamed || position >= m_size) return true;
  size = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(size), m_size - position));
  const std::int64_t inBuffer = position - m_bufferStart;
  if (inBuffer >= 0 && static_cast<std::uint64_t>(inBuffer) + size <= m_end) return true;
  if (m_capacity < size) {
    std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[size]);
    if (!grown) return false;
    m_buffer = std::move(grown);
    m_capacity = size;
  }
  m_bufferStart = position;
  m_next = m_end = 0;
  return Fill(position, size) && m_end == size;
}

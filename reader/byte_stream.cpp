#include "byte_stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Positions here can pass 2 GiB (a first member whose size says 2147483647),
// so the C stream is moved with the runtime's 64-bit seek.
bool SeekFile(std::FILE* file, std::int64_t position) {
#ifdef _WIN32
  return _fseeki64(file, position, SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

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

bool IsFolder(std::FILE* file) {
  struct stat info;
  return fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

ByteStream::ByteStream() = default;

ByteStream::~ByteStream() {
  if (file_) std::fclose(file_);
}

bool ByteStream::Open(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  // Reading a folder "works" on some systems; it is no library all the same.
  if (IsFolder(file)) {
    std::fclose(file);
    return false;
  }
  // Our own buffer does the buffering; a second one in the C stream would only copy.
  std::setvbuf(file, nullptr, _IONBF, 0);
  if (file_) std::fclose(file_);
  file_ = file;
  size_ = FileSize(file);
  whole_ = size_ <= kWholeFileLimit;
  buffer_.reset();
  if (whole_) buffer_.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(size_) + 1]);
  // Where the whole file does not fit in memory now, it is read in blocks.
  if (!buffer_) {
    whole_ = false;
    buffer_.reset(new (std::nothrow) unsigned char[kBufferSize]);
  }
  outOfMemory_ = !buffer_;
  if (outOfMemory_) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  bufferStart_ = 0;
  next_ = end_ = 0;
  fileOffset_ = 0;
  if (whole_) {
    end_ = std::fread(buffer_.get(), 1, static_cast<std::size_t>(size_), file_);
    fileOffset_ = size_ = static_cast<std::int64_t>(end_);
  }
  return true;
}

bool ByteStream::SeekTo(std::int64_t position) {
  if (position < 0) return false;
  const std::int64_t inBuffer = position - bufferStart_;
  if (inBuffer >= 0 && inBuffer <= static_cast<std::int64_t>(end_)) {
    next_ = static_cast<std::size_t>(inBuffer);
  } else {
    bufferStart_ = position;
    next_ = end_ = 0;
  }
  return true;
}

bool ByteStream::Refill() {
  const std::int64_t position = Position();
  if (whole_ || position >= size_) {
    // Nothing to read from the file: the buffer holds all of it, or the
    // position is past its end.
    const bool inFile = whole_ && position < size_;
    bufferStart_ = inFile ? 0 : position;
    end_ = inFile ? static_cast<std::size_t>(size_) : 0;
    next_ = inFile ? static_cast<std::size_t>(position) : 0;
    return inFile;
  }
  // Reading on from the buffer's end: fill it whole. A jump: one aligned block
  // around the target, which is all that a member usually needs.
  const bool readingOn = position == fileOffset_;
  const std::int64_t start =
      readingOn ? position : position - position % static_cast<std::int64_t>(kJumpBlockSize);
  const std::size_t want = readingOn ? kBufferSize : kJumpBlockSize;
  bufferStart_ = position;
  next_ = end_ = 0;
  if (!file_) return false;
  if (fileOffset_ != start) {
    if (!SeekFile(file_, start)) return false;
    fileOffset_ = start;
  }
  end_ = std::fread(buffer_.get(), 1, want, file_);
  fileOffset_ += static_cast<std::int64_t>(end_);
  bufferStart_ = start;
  next_ = static_cast<std::size_t>(position - start);
  if (next_ >= end_) {  // at or past the end of the file
    bufferStart_ = position;
    next_ = end_ = 0;
  }
  return end_ > 0;
}

int ByteStream::GetSlow() {
  if (!Refill()) return -1;
  return buffer_[next_++];
}

bool ByteStream::AppendUntilZero(std::string& out, std::size_t limit) {
  while (out.size() < limit) {
    if (next_ >= end_ && !Refill()) return false;
    const unsigned char* from = buffer_.get() + next_;
    const std::size_t span = std::min(end_ - next_, limit - out.size());
    const auto* zero = static_cast<const unsigned char*>(std::memchr(from, 0, span));
    const std::size_t take = zero ? static_cast<std::size_t>(zero - from) : span;
    out.append(reinterpret_cast<const char*>(from), take);
    next_ += take;
    if (zero) {
      ++next_;
      return true;
    }
  }
  return false;
}

std::size_t ByteStream::Read(void* out, std::size_t size) {
  auto* dest = static_cast<unsigned char*>(out);
  std::size_t delivered = 0;
  while (delivered < size) {
    if (next_ < end_) {
      const std::size_t take = std::min(end_ - next_, size - delivered);
      std::memcpy(dest + delivered, buffer_.get() + next_, take);
      next_ += take;
      delivered += take;
      continue;
    }
    const std::size_t wanted = size - delivered;
    if (whole_ || wanted < kBufferSize) {
      if (!Refill()) break;
      continue;
    }
    // A large record (a member table) goes straight to its destination.
    const std::int64_t position = Position();
    if (!file_ || (fileOffset_ != position && !SeekFile(file_, position))) break;
    fileOffset_ = position;
    const std::size_t got = std::fread(dest + delivered, 1, wanted, file_);
    fileOffset_ += static_cast<std::int64_t>(got);
    bufferStart_ = fileOffset_;
    next_ = end_ = 0;
    delivered += got;
    if (got < wanted) break;
  }
  return delivered;
}

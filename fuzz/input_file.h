// The file each fuzz input is written to, so that the readers open and read a
// real file as the programs do. Memory-backed where it can be (/dev/shm), kept
// open for writing (each input only resizes and rewrites it), removed at exit.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

class CFuzzInputFile {
 public:
  // Makes "quenlark-NAME-PID.EXTENSION". False where it cannot be made.
  static bool Create(const std::string& name, const std::string& extension) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    Path() = std::string(dir ? dir : "/tmp") + "/quenlark-" + name + "-" +
             std::to_string(getpid()) + extension;
    Fd() = open(Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (Fd() < 0) return false;
    std::atexit([] { unlink(Path().c_str()); });
    return true;
  }

  // The file holds the `size` bytes of `data`, then zero bytes up to `length`
  // (at least `size`). False where it could not be written.
  static bool Write(const std::uint8_t* data, std::size_t size, std::size_t length) {
    // Emptied first: bytes of a longer input before must not stay as padding.
    if (ftruncate(Fd(), 0) != 0 || ftruncate(Fd(), static_cast<off_t>(length)) != 0) return false;
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = pwrite(Fd(), data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  static std::string& Path() {
    static std::string path;
    return path;
  }

 private:
  static int& Fd() {
    static int fd = -1;
    return fd;
  }
};

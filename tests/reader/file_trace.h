// What a load may leave behind in a file it read: its bytes, its modification
// time, and a handle still open on it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <sys/utime.h>
#else
#include <dirent.h>
#include <utime.h>
#endif

inline std::string FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fixed modification time long past, so that any write would show.
constexpr std::int64_t kOldTime = 1000000000;  // 2001-09-09

inline bool SetOldTimes(const char* path) {
#ifdef _WIN32
  _utimbuf times{static_cast<time_t>(kOldTime), static_cast<time_t>(kOldTime)};
  return _utime(path, &times) == 0;
#else
  utimbuf times{static_cast<time_t>(kOldTime), static_cast<time_t>(kOldTime)};
  return utime(path, &times) == 0;
#endif
}

// Modification time with the finest resolution the system keeps.
inline std::int64_t ModificationTime(const char* path) {
#ifdef _WIN32
  struct _stat64 info;
  if (_stat64(path, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_mtime);
#else
  struct stat info;
  if (stat(path, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
#endif
}

#ifdef _WIN32
// On Windows an open C stream forbids renaming the file, so a file that can be
// renamed away and back is closed (the file-untouched tests show the premise).
inline bool WindowsFileIsFree(const std::string& path) {
  const std::string moved = path + ".moved";
  if (std::rename(path.c_str(), moved.c_str()) != 0) return false;
  return std::rename(moved.c_str(), path.c_str()) == 0;
}
#else
// The process's open descriptors, as /proc lists them.
inline int OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the one opendir holds
}
#endif

// quenlark_e2e [GoogleTest options] --quenlark=EXE --dump=EXE --fixtures=DIR --corpus=DIR
//              [--x-python=PYTHON --x-client=x_client.py]
// Paths may be given as Unix paths; they are reached through Wine's Z: drive.
// Without the X client the tests that drop files or paste under X fail, saying so.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "driver.h"

namespace {

// Only a leading slash gains the drive, so "/tmp/a.lib" becomes "Z:\tmp\a.lib"; a path that
// already has a drive or is relative just has its slashes turned.
std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// `windows`: the value is a path for Windows programs; otherwise it stays a
// Linux path (for the Linux programs the driver starts).
bool TakeOption(const char* arg, const char* name, std::string* value, bool windows = true) {
  const size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0) return false;
  *value = windows ? WindowsPath(arg + length) : std::string(arg + length);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  E2eConfig config;
  for (int i = 1; i < argc; ++i) {
    if (!TakeOption(argv[i], "--quenlark=", &config.quenlarkExe) &&
        !TakeOption(argv[i], "--dump=", &config.dumpExe) &&
        !TakeOption(argv[i], "--fixtures=", &config.fixturesDir) &&
        !TakeOption(argv[i], "--corpus=", &config.corpusDir) &&
        !TakeOption(argv[i], "--x-python=", &config.xPython, false) &&
        !TakeOption(argv[i], "--x-client=", &config.xClient, false)) {
      std::fprintf(stderr, "quenlark_e2e: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (config.quenlarkExe.empty() || config.dumpExe.empty() || config.fixturesDir.empty() ||
      config.corpusDir.empty()) {
    std::fprintf(stderr,
                 "usage: quenlark_e2e --quenlark=EXE --dump=EXE --fixtures=DIR --corpus=DIR\n");
    return 2;
  }
  SetConfig(config);
  if (TimeFactor() > 1) {
    std::printf("quenlark_e2e: every wait is %lu times a native host's (QUENLARK_TIME_FACTOR)\n",
                static_cast<unsigned long>(TimeFactor()));
  }
  return RUN_ALL_TESTS();
}

// --diff -r pairs libraries by their paths compared in any case, as Windows
// compares file names: which paths are one, and which are not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "diff/diff_pairs.h"

namespace {

std::filesystem::path PathOfUtf8(const std::string& text) {
#ifdef _WIN32
  return std::filesystem::u8path(text);
#else
  return std::filesystem::path(text);  // the bytes themselves
#endif
}

struct Row {
  const char* label;
  const char* a;
  const char* b;
  bool same;
};

TEST(PairingKey, PathsThatAreOneInAnyCase) {
  const Row rows[] = {
      {"ASCII letters", "Sub/Kernel32.Lib", "sub/KERNEL32.lib", true},
      {"digits and signs stay", "a-1_.lib", "A-1_.LIB", true},
      {"not a letter: [ and {", "a[.lib", "a{.lib", false},
      {"Latin-1", "caf\xc3\xa9.lib", "CAF\xc3\x89.LIB", true},
      {"Latin-1: y with diaeresis", "\xc3\xbf.lib", "\xc5\xb8.lib", true},
      {"Latin-1: the division and multiplication signs", "\xc3\xb7.lib", "\xc3\x97.lib", false},
      {"Latin Extended-A, even pairs", "\xc4\x81.lib", "\xc4\x80.lib", true},
      {"Latin Extended-A, odd pairs", "\xc5\x82.lib", "\xc5\x81.lib", true},
      {"dotless i is no I", "\xc4\xb1.lib", "I.lib", false},
      {"Greek", "\xce\xb1\xce\xb2.lib", "\xce\x91\xce\x92.lib", true},
      {"Greek final sigma", "\xcf\x82.lib", "\xce\xa3.lib", true},
      {"Cyrillic", "\xd0\xb4\xd1\x91.lib", "\xd0\x94\xd0\x81.lib", true},
      {"other letters as they are", "\xe1\xba\xa1.lib", "\xe1\xba\xa0.lib", false},
      {"German sharp s is no SS", "\xc3\x9f.lib", "SS.lib", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(PairingKey(PathOfUtf8(row.a)) == PairingKey(PathOfUtf8(row.b)), row.same);
  }
}

#ifndef _WIN32
// Names are bytes outside Windows: bytes that are no UTF-8 are themselves,
// never a letter that folds, and never the character they might stand for.
TEST(PairingKey, BytesThatAreNoUtf8) {
  EXPECT_EQ(PairingKey("\xe9.lib"), PairingKey("\xe9.lib"));
  EXPECT_NE(PairingKey("\xe9.lib"), PairingKey("\xc9.lib"));
  EXPECT_NE(PairingKey("\xe9.lib"), PairingKey("\xc3\xa9.lib"));
  EXPECT_NE(PairingKey("\xc0\xaf"), PairingKey("/"));  // an overlong '/'
}
#endif

}  // namespace

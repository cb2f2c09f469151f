// Libraries written by a real toolchain, and real-world ones: each loads whole,
// one line per member, and every short import's tags and names agree with what
// llvm-readobj decodes from the same file (see toolchain/make_toolchain_libs.py,
// run by ctest before this program).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_table.h"
#include "import_line.h"
#include "load_helpers.h"

#ifndef QUENLARK_TOOLCHAIN_DIR
#error "QUENLARK_TOOLCHAIN_DIR names the folder the fixture script writes"
#endif

namespace {

// Holds the lines the reader gives for a library against a decoding of the same library kept as
// text. ReadIndex lists the decoded files, ReadExpected turns each into a library path and its
// members, LoadPath runs the reader on that path, and LineAgrees compares line i with member i.
// Matching goes by position alone, so members that are no imports keep a place in the list. The
// decoding has no ordinal or hint, so LineAgrees checks only the form of that field; the exact
// values are pinned by the complete listings at the end.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Two digits make one byte, so "4f70" gives "Op" and an empty string gives no bytes. The test i
  // + 1 < size keeps substr on whole pairs.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// For a member that is no import the four strings stay empty and only its place in the list
// counts. The tags hold their brackets and trailing space, so they can be joined straight into the
// start of a line.
struct ExpectedMember {
  bool isImport = false;
  std::string typeTag;
  std::string nameTypeTag;
  std::string name;
  std::string dll;
};

struct ExpectedLibrary {
  std::string path;
  std::vector<ExpectedMember> members;
};

// Reads one row at a time: its first word says what the row is, and rows of another kind are
// passed over. EXPECT is used instead of ASSERT because a fatal assertion can't return from a
// function that gives back a value.
ExpectedLibrary ReadExpected(const std::string& file) {
  // llvm-readobj's words for the two fields, and the tags the line shows for them.
  static const std::map<std::string, std::string> kTypeTags = {
      {"code", "[code] "}, {"data", "[data] "}, {"const", "[const] "}};
  static const std::map<std::string, std::string> kNameTypeTags = {
      {"ordinal", "[ordinal] "},       {"name", "[name] "},     {"noprefix", "[noprefix] "},
      {"undecorate", "[undecorate] "}, {"export_as", "[???] "},
  };
  ExpectedLibrary library;
  std::ifstream in(HostPath(file), std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << file;
  std::string row;
  while (std::getline(in, row)) {
    std::istringstream fields(row);
    std::string kind;
    fields >> kind;
    if (kind == "lib") {
      fields >> library.path;
    } else if (kind == "other" || kind == "stray") {
      // An empty entry keeps the later members level with their lines: without it, member i would
      // be held against the line of another member.
      library.members.emplace_back();
    } else if (kind == "import") {
      std::string type, nameType, name, dll;
      // The names are written in hex, so a space or an odd byte inside one can't split the row
      // into the wrong fields.
      fields >> type >> nameType >> name >> dll;
      EXPECT_EQ(kTypeTags.count(type), 1u) << row;
      EXPECT_EQ(kNameTypeTags.count(nameType), 1u) << row;
      ExpectedMember member;
      member.isImport = true;
      // at() throws for a missing key, so an unknown word falls back to "?". The EXPECT above has
      // then already named the row, and no line begins with the "?" tag.
      member.typeTag = kTypeTags.count(type) ? kTypeTags.at(type) : "?";
      member.nameTypeTag = kNameTypeTags.count(nameType) ? kNameTypeTags.at(nameType) : "?";
      member.name = FromHex(name);
      member.dll = FromHex(dll);
      library.members.push_back(member);
    }
  }
  return library;
}

// An index that can't be opened gives an empty list, which the size check in the first test turns
// into a failure.
std::vector<std::string> ReadIndex() {
  std::ifstream in(HostPath(QUENLARK_TOOLCHAIN_DIR "/index.txt"));
  std::vector<std::string> files;
  std::string name;
  while (std::getline(in, name)) {
    if (!name.empty()) files.push_back(QUENLARK_TOOLCHAIN_DIR "/" + name);
  }
  return files;
}

// True if `line` is the line of `member`, whatever its ordinal-or-hint.
::testing::AssertionResult LineAgrees(const std::string& line, const ExpectedMember& member) {
  // The prefix runs up to the bracket that opens the number. For "[code] [name] [0] Before
  // (long_names.dll)" it is 15 characters long, the digit is at 15, close is 16 and the names
  // begin at close + 2, which is 18.
  const std::string tags = member.typeTag + member.nameTypeTag + "[";
  const std::size_t close = line.find("] ", tags.size());
  // One to four digits are accepted, as many as a 16-bit value needs. For a line shorter than the
  // prefix, find gives npos and the check fails before a character is indexed.
  bool hex = line.compare(0, tags.size(), tags) == 0 && close != std::string::npos &&
             close > tags.size() && close - tags.size() <= 4;
  // Only lower-case hex passes: "c" is accepted, "C" is not.
  for (std::size_t i = tags.size(); hex && i < close; ++i) {
    hex = std::isxdigit(static_cast<unsigned char>(line[i])) &&
          !std::isupper(static_cast<unsigned char>(line[i]));
  }
  if (!hex) return ::testing::AssertionFailure() << "tags differ: " << line.substr(0, 40);
  // Each name is cut on its own, so a long symbol takes no room from the DLL name.
  const std::string rest =
      member.name.substr(0, kMaxNameChars) + " (" + member.dll.substr(0, kMaxNameChars) + ")";
  // "] " was found at close, so close + 2 is at most the line's length and compare can't throw.
  // Comparing to the end of the line also catches extra text after the names.
  if (line.compare(close + 2, std::string::npos, rest) != 0) {
    return ::testing::AssertionFailure() << "names differ: " << line << "\n expected: " << rest;
  }
  return ::testing::AssertionSuccess();
}

TEST(ToolchainOutput, EveryLibraryAgreesWithLlvmReadobj) {
  const std::vector<std::string> index = ReadIndex();
  // Three .def files for four machine settings, at the least.
  ASSERT_GE(index.size(), 12u) << "no fixture output in " QUENLARK_TOOLCHAIN_DIR;
  for (const std::string& file : index) {
    const ExpectedLibrary library = ReadExpected(file);
    SCOPED_TRACE(library.path);
    const LoadOutcome outcome = LoadPath(HostPath(library.path).c_str());
    EXPECT_EQ(outcome.failure, ReadResult::Complete) << outcome.message;
    // Fatal, because the loop below indexes the lines by the member's number.
    ASSERT_EQ(outcome.lines.size(), library.members.size());
    int differences = 0;
    std::size_t imports = 0;
    // Stops after five differences, so that one systematic fault doesn't flood the log with
    // thousands of members.
    for (std::size_t i = 0; i < library.members.size() && differences < 5; ++i) {
      if (!library.members[i].isImport) continue;
      ++imports;
      const ::testing::AssertionResult agrees = LineAgrees(outcome.lines[i], library.members[i]);
      EXPECT_TRUE(agrees) << "member " << i;
      if (!agrees) ++differences;
    }
    // Guards against a decoding without a single import, for which the loop would compare nothing
    // and pass. SDL2main is exempt from this.
    if (library.path.find("SDL2main") == std::string::npos) {
      EXPECT_GT(imports, 0u);
    }
  }
}

// The real-world libraries, with the number of members each lists as the
// corpus describes them: a missing corpus folder or file fails here rather than
// leaving the test above with less to check.
TEST(ToolchainOutput, EveryCorpusLibraryIsRead) {
  const struct {
    const char* file;
    std::size_t members;
  } corpus[] = {
      {"SDL2.lib", 565},        {"SDL2_image.lib", 44}, {"SDL2_ttf.lib", 50},
      {"SDL2main.lib", 1},      {"_socket.lib", 5},     {"glew32-x64.lib", 3078},
      {"glew32-x86.lib", 3078}, {"python27.lib", 1043}, {"pywintypes.lib", 359},
  };
  std::vector<std::string> paths;
  for (const std::string& file : ReadIndex()) paths.push_back(ReadExpected(file).path);
  for (const auto& library : corpus) {
    SCOPED_TRACE(library.file);
    // The leading slash makes the whole file name match, so "SDL2.lib" isn't found in a name that
    // merely ends the same way.
    const std::string suffix = std::string("/") + library.file;
    const auto found = std::find_if(paths.begin(), paths.end(), [&](const std::string& path) {
      // The length is tested first: for a shorter path the unsigned subtraction would wrap, and
      // compare would throw for a position past the end.
      return path.size() >= suffix.size() &&
             path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
    ASSERT_NE(found, paths.end()) << library.file << " was not decoded: is the corpus folder "
                                  << "(tests/corpus, or QUENLARK_CORPUS_DIR) complete?";
    const LoadOutcome outcome = LoadPath(HostPath(*found).c_str());
    EXPECT_EQ(outcome.failure, ReadResult::Complete) << outcome.message;
    EXPECT_EQ(outcome.lines.size(), library.members);
  }
}

std::vector<std::string> LinesOf(const std::string& lib) {
  const LoadOutcome outcome = LoadPath(HostPath(QUENLARK_TOOLCHAIN_DIR "/" + lib).c_str());
  EXPECT_EQ(outcome.failure, ReadResult::Complete) << outcome.message;
  return outcome.lines;
}

// The full listing, ordinals and hints included, which llvm-readobj does not show.
TEST(ToolchainOutput, WidgetsForI386) {
  // The numbers are in lower-case hex, so [c] is 12 and [ffff] is 65535. The order is part of the
  // check, since the vectors are compared whole.
  const std::vector<std::string> expected = {
      "[code] [ordinal] [0] .idata$2 ()",
      "[code] [ordinal] [0] .idata$3 ()",
      "[code] [ordinal] [0] .idata$5 ()",
      "[code] [noprefix] [0] _OpenWidget (widgets.dll)",
      "[code] [noprefix] [7] _CloseWidget (widgets.dll)",
      "[code] [ordinal] [c] _SecretWidget (widgets.dll)",
      "[code] [ordinal] [ffff] _HiddenWidget (widgets.dll)",
      "[data] [noprefix] [0] _widget_count (widgets.dll)",
      "[const] [noprefix] [0] _widget_table (widgets.dll)",
      "[data] [noprefix] [3] _widget_defaults (widgets.dll)",
      "[code] [noprefix] [0] __DecoratedWidget@8 (widgets.dll)",
      "[code] [noprefix] [0] _ResizeWidget@12 (widgets.dll)",
      "[code] [name] [0] ?Draw@Widget@@QAEXH@Z (widgets.dll)",
      "[code] [noprefix] [0] _RenamedWidget (widgets.dll)",
  };
  EXPECT_EQ(LinesOf("widgets-i386.lib"), expected);
}

TEST(ToolchainOutput, LongNamesForX86_64) {
  // The letters cycle, so a name cut or shifted by one character ends differently. This one has
  // 601 characters, "L" and 600 more.
  std::string name601 = "L";
  for (int i = 0; i < 600; ++i) name601 += static_cast<char>('a' + i % 26);
  std::string name500;
  for (int i = 0; i < 500; ++i) name500 += static_cast<char>('A' + i % 26);
  // Names of 601, 500 and 499 characters lie around the display's limit: the first is cut to 500,
  // the others are shown whole. "After" shows that the walk goes on soundly past them.
  const std::vector<std::string> expected = {
      "[code] [ordinal] [0] .idata$2 ()",
      "[code] [ordinal] [0] .idata$3 ()",
      "[code] [ordinal] [0] .idata$5 ()",
      "[code] [name] [0] Before (long_names.dll)",
      "[code] [name] [0] " + name601.substr(0, 500) + " (long_names.dll)",
      "[code] [name] [0] " + name500.substr(0, 499) + " (long_names.dll)",
      "[code] [name] [0] " + name500 + " (long_names.dll)",
      "[code] [name] [9] After (long_names.dll)",
  };
  EXPECT_EQ(LinesOf("long_names-x86-64.lib"), expected);
}

}  // namespace

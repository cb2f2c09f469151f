// The search behind the Find dialog: a text found in a line only where it
// stands as whole characters of the code page, in either case unless the case
// must match. Runs under Wine, which converts in any code page whatever its
// own ANSI one.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "code_page.h"

namespace {

struct MatchRow {
  const char* label;
  UINT codePage;
  std::string text;
  bool matchCase;
  std::string line;
  bool found;
};

TEST(TextMatcher, FindsWholeCharactersOfTheCodePage) {
  const MatchRow rows[] = {
      {"ASCII in any case", 1252, "widget", false, "[code] [name] [0] OpenWidget (w.dll)", true},
      {"ASCII, the case must match", 1252, "widget", true, "[code] [name] [0] OpenWidget (w.dll)",
       false},
      {"ASCII, the same case", 1252, "Widget", true, "[code] [name] [0] OpenWidget (w.dll)", true},
      {"an empty text is in every line", 1252, "", true, "[code] [name] [0] A (w.dll)", true},
      {"a text longer than the line", 1252, "OpenWidgets", false, "OpenWidget", false},
      {"1252: e-acute for E-acute in any case", 1252, "CAF\xc9", false, "Caf\xe9", true},
      {"1252: not when the case must match", 1252, "CAF\xc9", true, "Caf\xe9", false},
      {"1252: y-diaeresis (0xff) for Y-diaeresis (0x9f) in any case", 1252, "\xff", false, "\x9f",
       true},
      {"1252: the euro sign, byte 0x80", 1252, "\x80", true, "\x80\xff.dll", true},

      {"932: a backslash is not the second byte of a pair (0x95 0x5c)", 932, "\\", false,
       "\x95\x5c", false},
      {"932: but a backslash of its own is", 932, "\\", false, "a\\b", true},
      {"932: an at sign is not the second byte of a pair", 932, "@", false, "\xfa\x40\xe0\x40",
       false},
      {"932: a pair found whole", 932, "\x83\x5c", false, "\x95\x5c\x83\x5c\x81\x5b", true},
      {"932: a pair is not found from the second byte of another", 932, "\x81\x5b", false,
       "\x83\x81\x5b", false},
      {"932: a second byte and the next first byte are no character", 932, "\x5c\x83", false,
       "\x95\x5c\x83\x5c", false},
      {"932: half-width katakana, single bytes", 932, "\xb2\xb3", false, "\xb1\xb2\xb3\xdf", true},
      {"932: full-width A for a in any case", 932, "\x82\x60", false, "\x82\x81", true},
      {"932: not when the case must match", 932, "\x82\x60", true, "\x82\x81", false},

      {"65001: a character of two bytes", CP_UTF8, "\xc3\xa9", true, "caf\xc3\xa9", true},
      {"65001: not its second byte alone", CP_UTF8, "\xa9", true, "caf\xc3\xa9", false},
  };
  for (const MatchRow& row : rows) {
    SCOPED_TRACE(row.label);
    CTextMatcher matcher(row.text, row.matchCase, row.codePage);
    EXPECT_EQ(matcher.Matches(row.line), row.found);
  }
}

// The matcher is kept for a whole search: each line is judged on its own.
TEST(TextMatcher, JudgesEachLineOfASearchOnItsOwn) {
  CTextMatcher matcher("Needle", false, 1252);
  EXPECT_FALSE(matcher.Matches("a long line of hay without it, longer than the next one"));
  EXPECT_TRUE(matcher.Matches("NEEDLE"));
  EXPECT_FALSE(matcher.Matches("Need"));
  EXPECT_TRUE(matcher.Matches("the needle at its end: needle"));
}

}  // namespace

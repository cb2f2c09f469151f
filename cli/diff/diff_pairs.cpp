/*
 * Walks two folders and matches their libraries by path in any case. WalkTree gives each side a
 * list sorted by key and then by exact path, and PairTrees merges the two lists, taking all
 * libraries of one key at a time. A key held at most once on each side makes a pair or a one-sided
 * entry; a key held more often is settled by exact path. Folders that could not be listed are
 * remembered by key, so that what lies below them on the other side is not reported as added or
 * removed.
 */
#include "diff_pairs.h"

#include <algorithm>

#include "platform.h"

namespace fs = std::filesystem;

namespace {

// Bytes that are no UTF-8 stand for themselves, beyond every code point.
constexpr char32_t kRawByte = 0x110000;

// A code point outside the ranges below comes back as it is, and so does a raw byte, which lies
// beyond them all.
char32_t UpperCase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
  if (c >= 0xe0 && c <= 0xfe) return c == 0xf7 ? c : c - 0x20;  // Latin-1, but the sign
  if (c == 0xff) return 0x178;
  if (c >= 0x100 && c <= 0x17f) {  // Latin Extended-A: pairs, odd or even
    // Where the capitals are even, an odd letter steps down: 0x101 gives 0x100. Where they are
    // odd, an even one does: 0x13a gives 0x139. A capital fails the test below and stays.
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e);
    // These stand outside the pairs. Without this line the parity rule would turn 0x131 into
    // 0x130, 0x149 into 0x148 and 0x17f into 0x17e.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17f) return c;
    return (c % 2 == 0) == oddUpper ? c - 1 : c;
  }
  // The final sigma 0x3c2 would land on 0x3a2, which is no letter, so it joins the common sigma
  // 0x3c3 at 0x3a3.
  if (c >= 0x3b1 && c <= 0x3c9) return c == 0x3c2 ? 0x3a3 : c - 0x20;  // Greek
  if (c >= 0x430 && c <= 0x44f) return c - 0x20;                       // Cyrillic
  if (c >= 0x450 && c <= 0x45f) return c - 0x50;
  return c;
}

#ifndef _WIN32
// Decodes one UTF-8 sequence at `at`; a byte that starts none is itself.
char32_t NextCodePoint(const std::string& text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t length = lead < 0x80         ? 1
                       : (lead >> 5) == 6  ? 2
                       : (lead >> 4) == 14 ? 3
                       : (lead >> 3) == 30 ? 4
                                           : 0;
  char32_t c = length == 1   ? lead
               : length == 2 ? lead & 0x1f
               : length == 3 ? lead & 0x0f
                             : lead & 7;
  // A lead byte that fits no pattern has length 0 and is invalid at once. The size is checked
  // before the loop reads on, so a sequence cut short by the end of the text is not read past it.
  bool valid = length > 0 && at + length <= text.size();
  for (std::size_t i = 1; valid && i < length; ++i) {
    valid = (byte(at + i) & 0xc0) == 0x80;
    c = c << 6 | (byte(at + i) & 0x3f);
  }
  // The least value that needs each length. A longer spelling is refused: the bytes c0 af would
  // decode to 0x2f, the slash, but that is below 0x80, so they become two raw bytes instead.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (!valid || c < kLeast[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
    // Only the one byte is used up, and decoding starts again at the next. Each call thus moves
    // forward, which is what ends the loop in PairingKey.
    return kRawByte + byte(at++);
  }
  at += length;
  return c;
}
#endif

// The key decides which libraries meet. The relative path keeps its case, for display and to
// settle libraries whose keys are equal.
struct TreeLibrary {
  std::u32string key;
  std::string relative;
  DumpInput input;
};

// A folder's libraries by key, and the keys of its folders that could not be listed.
void WalkTree(const std::string& argument, std::vector<TreeLibrary>& libraries,
              std::vector<std::u32string>& unlisted, std::string& failures) {
  fs::path rootPath;
  native::PathOf(argument, rootPath);
  // How much of a shown path belongs to the root; the rest is the relative path.
  const std::size_t shownStart = native::ShownIn(native::ShownArgument(argument), "").size();
  CInputWalker walker({argument}, true);
  DumpInput input;
  while (walker.Next(input)) {
    const fs::path relative = input.path.lexically_relative(rootPath);
    // The root itself is "." relative to itself; it gets the empty key, which BelowUnlisted takes
    // as a folder above everything.
    std::u32string key = PairingKey(relative == "." ? fs::path() : relative);
    if (!input.folderError.empty()) {
      failures += "quenlark-dump: " + input.shown + ": " + input.folderError + "\n";
      unlisted.push_back(std::move(key));
      continue;
    }
    TreeLibrary library;
    library.key = std::move(key);
    // The start is held to the text's length, as substr throws when it lies beyond the end.
    library.relative = input.shown.substr(std::min(shownStart, input.shown.size()));
    library.input = std::move(input);
    libraries.push_back(std::move(library));
  }
  // PairTrees relies on both parts of this order: equal keys must be neighbours for the merge, and
  // exact paths must ascend within a key.
  std::sort(libraries.begin(), libraries.end(), [](const TreeLibrary& a, const TreeLibrary& b) {
    return a.key != b.key ? a.key < b.key : a.relative < b.relative;
  });
}

// Whether the library lies below a folder the other side could not list: it
// may be there, so it is neither added nor removed.
bool BelowUnlisted(const std::u32string& key, const std::vector<std::u32string>& unlisted) {
  const char32_t separator = static_cast<unsigned char>(native::Separator());
  for (const std::u32string& folder : unlisted) {
    if (folder.empty()) return true;
    // The separator must follow the folder's key: LIB covers LIB/A.LIB but not LIBS/A.LIB.
    if (key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 &&
        key[folder.size()] == separator)
      return true;
  }
  return false;
}

// Three libraries are listed as "a, b and c", those of the old folder first.
std::string CaseNote(const std::vector<const TreeLibrary*>& libraries, bool paired) {
  std::string note = "quenlark-dump: ";
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    if (i > 0) note += i + 1 == libraries.size() ? " and " : ", ";
    note += libraries[i]->input.shown;
  }
  return note + (paired ? ": the paths differ only in case; compared with each other\n"
                        : ": the paths differ only in case; each compared with the library "
                          "of its exact path\n");
}

}  // namespace

// The key is for comparing only. Two paths that give the same key are the same file name in any
// case, and it cannot be turned back into a path.
std::u32string PairingKey(const fs::path& relative) {
  std::u32string key;
#ifdef _WIN32
  for (wchar_t unit : relative.native()) key += UpperCase(unit == L'/' ? L'\\' : unit);
#else
  const std::string& text = relative.native();
  for (std::size_t at = 0; at < text.size();) key += UpperCase(NextCodePoint(text, at));
#endif
  return key;
}

TreePairs PairTrees(const std::string& oldArgument, const std::string& newArgument) {
  TreePairs result;
  std::vector<TreeLibrary> olds;
  std::vector<TreeLibrary> news;
  std::vector<std::u32string> oldUnlisted;
  std::vector<std::u32string> newUnlisted;
  WalkTree(oldArgument, olds, oldUnlisted, result.failures);
  WalkTree(newArgument, news, newUnlisted, result.failures);

  const auto addOne = [&](const TreeLibrary& library, bool isOld, std::string note) {
    // The other side's unlisted folders count here, since that is where the missing partner might
    // be.
    if (BelowUnlisted(library.key, isOld ? newUnlisted : oldUnlisted)) return;
    LibraryPair pair;
    pair.relative = library.relative;
    (isOld ? pair.hasOld : pair.hasNew) = true;
    (isOld ? pair.oldInput : pair.newInput) = library.input;
    pair.note = std::move(note);
    result.pairs.push_back(std::move(pair));
  };
  std::size_t o = 0;
  std::size_t n = 0;
  while (o < olds.size() || n < news.size()) {
    // The smaller of the two next keys, or the one that is left when a side has run out. With A
    // and C against B and C, the rounds take A, then B, then both C together.
    const std::u32string& key = o < olds.size() && (n == news.size() || olds[o].key <= news[n].key)
                                    ? olds[o].key
                                    : news[n].key;
    std::size_t oldStop = o;
    std::size_t newStop = n;
    while (oldStop < olds.size() && olds[oldStop].key == key) ++oldStop;
    while (newStop < news.size() && news[newStop].key == key) ++newStop;
    std::vector<const TreeLibrary*> group;
    for (std::size_t i = o; i < oldStop; ++i) group.push_back(&olds[i]);
    for (std::size_t i = n; i < newStop; ++i) group.push_back(&news[i]);
    // At most one library on each side: nothing is ambiguous, so a difference in case does not
    // keep them apart and only earns a note.
    if (oldStop - o <= 1 && newStop - n <= 1) {
      if (oldStop - o == 1 && newStop - n == 1) {
        LibraryPair pair;
        pair.relative = news[n].relative;
        pair.hasOld = pair.hasNew = true;
        pair.oldInput = olds[o].input;
        pair.newInput = news[n].input;
        if (olds[o].relative != news[n].relative) pair.note = CaseNote(group, true);
        result.pairs.push_back(std::move(pair));
      } else if (oldStop - o == 1) {
        addOne(olds[o], true, std::string());
      } else {
        addOne(news[n], false, std::string());
      }
    } else {
      // Ambiguous in any case: exact paths only. Both runs are sorted by path.
      std::string note = CaseNote(group, false);
      std::size_t i = o;
      std::size_t j = n;
      // A second merge, by exact path. If the old folder has a.lib and the new one A.lib and
      // a.lib, A.lib sorts first and is added, then the two a.lib are paired.
      while (i < oldStop || j < newStop) {
        const int order = i == oldStop   ? 1
                          : j == newStop ? -1
                                         : olds[i].relative.compare(news[j].relative);
        if (order < 0) {
          addOne(olds[i++], true, std::move(note));
        } else if (order > 0) {
          addOne(news[j++], false, std::move(note));
        } else {
          LibraryPair pair;
          pair.relative = news[j].relative;
          pair.hasOld = pair.hasNew = true;
          pair.oldInput = olds[i++].input;
          pair.newInput = news[j++].input;
          pair.note = std::move(note);
          result.pairs.push_back(std::move(pair));
        }
        // A moved-from string may still hold text, so it is cleared; the group's note is then
        // given at most once.
        note.clear();
      }
    }
    o = oldStop;
    n = newStop;
  }
  return result;
}

/*
 * Pairs the libraries of two folder trees by their relative paths, compared in any case. Each tree
 * is walked into a list sorted by folded key, equal keys are grouped into runs, and a merge join
 * of both sides' runs lets CPairing decide what is compared with what. Both walks must end before
 * pairing starts: a library missing from one side is left out if that side could not list a folder
 * above it. Pairs, notes and failures gather in one TreePairs.
 */
#include "diff/diff_pairs.h"

#include <algorithm>

#include "diff/merge_join.h"
#include "output/messages.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Bytes that are no UTF-8 stand for themselves, beyond every code point.
constexpr char32_t kRawByte = 0x110000;

// Folds one code point to one code point, for the ranges listed here; others come back unchanged,
// among them the raw byte values from kRawByte up.
char32_t UpperCase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
  if (c >= 0xe0 && c <= 0xfe) return c == 0xf7 ? c : c - 0x20;  // Latin-1, but the sign
  if (c == 0xff) return 0x178;
  if (c >= 0x100 && c <= 0x17f) {  // Latin Extended-A: pairs, odd or even
    // Capital and small letter are neighbours, but which is even varies. Mostly the capital is, so
    // 0x101 gives 0x100; in these two ranges it is odd, so 0x13a gives 0x139.
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e);
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17f) return c;
    return (c % 2 == 0) == oddUpper ? c - 1 : c;
  }
  // The final sigma 0x3c2 joins the ordinary one, 0x3c3, at the capital 0x3a3; subtracting 0x20
  // would give 0x3a2, which is no letter.
  if (c >= 0x3b1 && c <= 0x3c9) return c == 0x3c2 ? 0x3a3 : c - 0x20;  // Greek
  if (c >= 0x430 && c <= 0x44f) return c - 0x20;                       // Cyrillic
  if (c >= 0x450 && c <= 0x45f) return c - 0x50;
  return c;
}

#ifndef _WIN32
// Decodes one UTF-8 sequence at `at`; a byte that starts none is itself.
char32_t NextCodePoint(const std::string& text, std::size_t& at) {
  // `at` must be inside the text. Each call moves it on by at least one byte, which is what ends
  // the caller's loop.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t length = lead < 0x80         ? 1
                       : (lead >> 5) == 6  ? 2
                       : (lead >> 4) == 14 ? 3
                       : (lead >> 3) == 30 ? 4
                                           : 0;
  // The lead byte's payload bits; each following byte adds six. For 0xc3 0xa9 that is 3, then 3 <<
  // 6 | 0x29 = 0xe9.
  char32_t c = length == 1   ? lead
               : length == 2 ? lead & 0x1f
               : length == 3 ? lead & 0x0f
                             : lead & 7;
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  bool valid = length > 0 && at + length <= text.size();
  for (std::size_t i = 1; valid && i < length; ++i) {
    valid = (byte(at + i) & 0xc0) == 0x80;
    c = c << 6 | (byte(at + i) & 0x3f);
  }
  // The least code point for each length, by which overlong forms are refused: 0xc0 0xaf would
  // decode to 0x2f, below the 0x80 that two bytes must reach.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (!valid || c < kLeast[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
    // Only one byte is consumed, so decoding resumes at the very next one. A byte 0xff becomes
    // 0x1100ff, which no real character can equal.
    return kRawByte + byte(at++);
  }
  at += length;
  return c;
}
#endif

// The key, folded, finds the candidates on the other side; `relative` keeps its case and decides
// between libraries that share a key.
struct TreeLibrary {
  std::u32string key;
  std::string relative;
  std::string relativeText;
  DumpInput input;
};

// The part of a path below the folder argument's, whose own part is `start` long.
std::string Below(const std::string& path, std::size_t start) {
  // substr throws if the start lies past the end, hence the limit.
  return path.substr(std::min(start, path.size()));
}

// A folder's libraries by key, and the keys of its folders that could not be listed.
void WalkTree(const std::string& argument, std::vector<TreeLibrary>& libraries,
              std::vector<std::u32string>& unlisted, TreePairs& result) {
  fs::path rootPath;
  native::PathOf(argument, rootPath);
  // What the argument contributes to a path is measured by joining it with an empty name. The
  // shown form and the text form are measured apart, as their lengths may differ.
  const std::size_t shownStart = native::ShownIn(native::ShownArgument(argument), "").size();
  const std::size_t textStart = native::ShownIn(native::TextOfArgument(argument), "").size();
  CInputWalker walker({argument}, true);
  DumpInput input;
  while (walker.Next(input)) {
    if (input.noLibFiles) {
      result.notes += MessageLine(input.shown, "no .lib or .a files");
      continue;
    }
    const fs::path relative = input.path.lexically_relative(rootPath);
    // The root folder itself gets the empty key, which BelowUnlisted takes to cover the whole
    // tree.
    std::u32string key = PairingKey(relative == "." ? fs::path() : relative);
    if (!input.folderError.empty()) {
      result.failures += MessageLine(input.shown, input.folderError);
      unlisted.push_back(std::move(key));
      continue;
    }
    TreeLibrary library;
    library.key = std::move(key);
    library.relative = Below(input.shown, shownStart);
    library.relativeText = Below(input.text, textStart);
    // Moved last, as the lines above still read its paths.
    library.input = std::move(input);
    libraries.push_back(std::move(library));
  }
  // RunsOf and the join need the order by key; the order by path within a key is what the join of
  // exact paths in CPairing::Key relies on.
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
    // The separator must follow at once: a folder SDK covers SDK/X.LIB but not SDK2/X.LIB. Both
    // keys are folded, so the two trees may spell the folder in different case.
    if (key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 &&
        key[folder.size()] == separator)
      return true;
  }
  return false;
}

// The libraries of one side whose paths are the same in any case.
struct Run {
  // Points into a sorted vector of libraries, which must not grow or be reordered while runs are
  // in use.
  const TreeLibrary* first = nullptr;
  const TreeLibrary* last = nullptr;  // one past
  std::size_t Size() const { return static_cast<std::size_t>(last - first); }
  const TreeLibrary* begin() const { return first; }
  const TreeLibrary* end() const { return last; }
};

std::vector<Run> RunsOf(const std::vector<TreeLibrary>& libraries) {
  std::vector<Run> runs;
  for (const TreeLibrary& library : libraries) {
    // A new run starts empty, with both pointers at this library; the increment below then takes
    // the library in, as it does for each further one of the same key.
    if (runs.empty() || runs.back().first->key != library.key)
      runs.push_back(Run{&library, &library});
    ++runs.back().last;
  }
  return runs;
}

std::string CaseNote(const std::vector<const TreeLibrary*>& libraries, bool paired) {
  std::string named;
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    // Three names read "a, b and c".
    if (i > 0) named += i + 1 == libraries.size() ? " and " : ", ";
    named += libraries[i]->input.shown;
  }
  return MessageLine(named, paired ? "the paths differ only in case; compared with each other"
                                   : "the paths differ only in case; each compared with the "
                                     "library of its exact path");
}

// Makes the pairs of the two trees' walks.
class CPairing {
 public:
  CPairing(TreePairs& result, const std::vector<std::u32string>& oldUnlisted,
           const std::vector<std::u32string>& newUnlisted)
      : m_result(result), m_oldUnlisted(oldUnlisted), m_newUnlisted(newUnlisted) {}

  // One key's libraries of both sides (a side may have none).
  void Key(const Run& olds, const Run& news) {
    std::vector<const TreeLibrary*> group;
    for (const TreeLibrary* at = olds.first; at != olds.last; ++at) group.push_back(at);
    for (const TreeLibrary* at = news.first; at != news.last; ++at) group.push_back(at);
    // One library on each side is compared even if the case differs, with a note saying so.
    if (olds.Size() == 1 && news.Size() == 1) {
      const bool sameCase = olds.first->relative == news.first->relative;
      Both(*olds.first, *news.first, sameCase ? std::string() : CaseNote(group, true));
    } else if (olds.Size() + news.Size() == 1) {
      One(olds.Size() == 1 ? *olds.first : *news.first, olds.Size() == 1, std::string());
    } else {
      // Ambiguous in any case: exact paths only. Both runs are sorted by path.
      m_note = CaseNote(group, false);
      // With A.lib and a.lib in the old tree and a.lib in the new one, A.lib counts as old only
      // and the two a.lib are compared.
      MergeJoin(
          olds, news,
          [](const TreeLibrary& a, const TreeLibrary& b) { return a.relative.compare(b.relative); },
          [&](const TreeLibrary& library) { One(library, true, TakeNote()); },
          [&](const TreeLibrary& library) { One(library, false, TakeNote()); },
          [&](const TreeLibrary& was, const TreeLibrary& now) { Both(was, now, TakeNote()); });
    }
  }

 private:
  // The note goes with the first pair of its group.
  std::string TakeNote() { return std::move(m_note); }

  void Both(const TreeLibrary& was, const TreeLibrary& now, std::string note) {
    LibraryPair pair;
    // A pair goes by the new side's spelling of the path.
    pair.relative = now.relative;
    pair.relativeText = now.relativeText;
    pair.hasOld = pair.hasNew = true;
    // The inputs are copied, so the pairs stay valid after the walks' lists are gone.
    pair.oldInput = was.input;
    pair.newInput = now.input;
    pair.note = std::move(note);
    m_result.pairs.push_back(std::move(pair));
  }

  void One(const TreeLibrary& library, bool isOld, std::string note) {
    // The folders that matter are the other side's: an old library is looked for below those the
    // new tree could not list.
    if (BelowUnlisted(library.key, isOld ? m_newUnlisted : m_oldUnlisted)) return;
    LibraryPair pair;
    pair.relative = library.relative;
    pair.relativeText = library.relativeText;
    (isOld ? pair.hasOld : pair.hasNew) = true;
    (isOld ? pair.oldInput : pair.newInput) = library.input;
    pair.note = std::move(note);
    m_result.pairs.push_back(std::move(pair));
  }

  TreePairs& m_result;
  const std::vector<std::u32string>& m_oldUnlisted;
  const std::vector<std::u32string>& m_newUnlisted;
  std::string m_note;
};

}  // namespace

std::u32string PairingKey(const fs::path& relative) {
  std::u32string key;
#ifdef _WIN32
  // Folded by UTF-16 unit; surrogates match no range in UpperCase and stay as they are. Both
  // slashes become one, so either spelling gives the same key.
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
  WalkTree(oldArgument, olds, oldUnlisted, result);
  WalkTree(newArgument, news, newUnlisted, result);
  CPairing pairing(result, oldUnlisted, newUnlisted);
  // Stands for the side without the key: its null pointers make a size of 0 and loops that do not
  // run.
  const Run none;
  MergeJoin(
      RunsOf(olds), RunsOf(news),
      [](const Run& a, const Run& b) { return a.first->key.compare(b.first->key); },
      [&](const Run& olds) { pairing.Key(olds, none); },
      [&](const Run& news) { pairing.Key(none, news); },
      [&](const Run& olds, const Run& news) { pairing.Key(olds, news); });
  return result;
}

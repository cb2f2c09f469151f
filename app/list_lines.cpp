#include "list_lines.h"

#include <vector>

std::string ListLine(const CListBox& list, int index) {
  // On double-byte code pages the length can exceed the text: it sizes the
  // buffer, and the text is as long as the copy reports.
  const int capacity = list.GetTextLen(index);
  if (capacity < 0) return {};
  std::vector<char> text(static_cast<size_t>(capacity) + 1);
  const int length = list.GetText(index, text.data());
  if (length < 0 || length > capacity) return {};
  return std::string(text.data(), static_cast<size_t>(length));
}

std::string ListLines(const CListBox& list, int first, int count) {
  std::string lines;
  for (int index = first; index < first + count; ++index) {
    if (index > first) lines += "\r\n";
    lines += ListLine(list, index);
  }
  return lines;
}

int FindListLine(const CListBox& list, int from, bool down, CTextMatcher& matcher) {
  const int count = list.GetCount();
  if (from < 0) from = down ? -1 : count;
  const int step = down ? 1 : -1;
  for (int index = from + step; index >= 0 && index < count; index += step) {
    if (matcher.Matches(ListLine(list, index))) return index;
  }
  return -1;
}

// The list's lines read back from the list box: for measuring, copying and finding.
#pragma once

#include <string>

#include "framework.h"

// The text of item `index` (empty when the list has no such item).
std::string ListLine(const CListBox& list, int index);

// `count` lines from `first` on, in the list's order, separated by CR LF.
std::string ListLines(const CListBox& list, int first, int count);

// The nearest line after `from` (before it, unless `down`) that `matcher`
// accepts, or -1. With `from` -1 the search starts at the top going down, at
// the bottom going up.
int FindListLine(const CListBox& list, int from, bool down, CTextMatcher& matcher);

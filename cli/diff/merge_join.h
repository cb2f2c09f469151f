// Two sorted sequences walked side by side, as std::set_difference and
// std::set_intersection walk them, written once for every pairing --diff does.
#pragma once

#include <iterator>

// `compare(a, b)` orders an element of `first` against one of `second`:
// negative, 0 or positive. Each element goes to exactly one call, in order:
// `onlyFirst(a)` where `second` has no equal left, `onlySecond(b)` the other
// way round, `both(a, b)` for equal ones, the n-th equal of one side with the
// n-th of the other.
template <class First, class Second, class Compare, class OnlyFirst, class OnlySecond, class Both>
void MergeJoin(const First& first, const Second& second, Compare compare, OnlyFirst onlyFirst,
               OnlySecond onlySecond, Both both) {
  auto a = std::begin(first);
  auto b = std::begin(second);
  const auto aEnd = std::end(first);
  const auto bEnd = std::end(second);
  while (a != aEnd || b != bEnd) {
    const int order = a == aEnd ? 1 : b == bEnd ? -1 : compare(*a, *b);
    if (order < 0) {
      onlyFirst(*a);
      ++a;
    } else if (order > 0) {
      onlySecond(*b);
      ++b;
    } else {
      both(*a, *b);
      ++a;
      ++b;
    }
  }
}

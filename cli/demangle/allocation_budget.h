// A bound on what LLVM's demangler may allocate for one name.
//
// The demangler renders back-references in full, so a crafted name of 150
// bytes can ask for gigabytes, and it aborts the program when memory runs out.
// Every block it grows (its output, and the names it renders while parsing)
// comes from realloc: the build routes realloc and free through this file
// (the linker's --wrap), which counts what one name asks for and cuts the work
// short where it would pass the budget. That it holds rests on how LLVM 19's
// demangler (the version setup pins) grows its blocks: a new one may bring a
// block of its own that this does not see, and leak it when cut short.
#pragma once

#include <cstddef>

// How a run within a budget ended.
enum class BudgetEnd {
  Finished,    // the work ran to its end
  PastBudget,  // a reallocation would have passed the budget
  NoMemory,    // a reallocation within the budget found no memory
};

// Runs work(context) with the reallocations of this thread counted against
// `budget` bytes. Where a reallocation would pass the budget or finds no
// memory, the work is left where it stood, as a longjmp leaves it, and the
// blocks it had reallocated and not freed are freed. So the work may own nothing whose destructor
// must run, apart from what it reallocated: objects that must be destroyed live in its caller. It
// must throw nothing: the Windows builds' unwinding does not cross the frame
// the budget jumps back to (an exception there ended the program).
BudgetEnd RunWithinAllocationBudget(std::size_t budget, void (*work)(void*), void* context);

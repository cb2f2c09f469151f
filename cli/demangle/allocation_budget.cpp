#include "demangle/allocation_budget.h"

#include <atomic>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#ifdef _WIN32
#include <windows.h>
#endif

// The C library's own, which the linker's --wrap leaves under these names.
extern "C" void* __real_realloc(void* block, std::size_t size);
extern "C" void __real_free(void* block);

namespace {

// The blocks of one run that are reallocated and not yet freed: the demangler
// holds one or two output buffers at a time.
constexpr int kMaxLiveBlocks = 8;

struct Budget {
  void* jump[5];  // __builtin_setjmp's buffer
  std::size_t left;
  void* live[kMaxLiveBlocks];
  int liveCount;
  bool noMemory;  // cut short for want of memory, not for the budget
};

// The budget of this thread's run, if one is running. On Windows a system TLS
// slot: the compiler's own thread_local there is emulated, and grows its
// table with realloc, which would come back here.
//
// Every realloc and free of the program comes here, also before main (the
// slot is made then) and on threads that run no budget: while no run goes on
// anywhere, none looks at the thread's budget at all.
std::atomic<int> g_runs{0};

#ifdef _WIN32
const DWORD g_slot = TlsAlloc();
Budget* Current() {
  if (g_runs.load(std::memory_order_relaxed) == 0) return nullptr;
  const DWORD error = GetLastError();  // TlsGetValue clears it: a caller may read it next
  Budget* budget = static_cast<Budget*>(TlsGetValue(g_slot));
  SetLastError(error);
  return budget;
}
void SetCurrent(Budget* budget) {
  TlsSetValue(g_slot, budget);
}
#else
thread_local Budget* t_current = nullptr;
Budget* Current() {
  if (g_runs.load(std::memory_order_relaxed) == 0) return nullptr;
  return t_current;
}
void SetCurrent(Budget* budget) {
  t_current = budget;
}
#endif

// The end of a run, whether the work finished or was cut short: the thread
// has no budget any more, and what the work reallocated and kept is freed.
void EndRun(Budget& budget) {
  SetCurrent(nullptr);
  g_runs.fetch_sub(1, std::memory_order_relaxed);
  for (int i = 0; i < budget.liveCount; ++i) __real_free(budget.live[i]);
}

void Forget(Budget& budget, void* block) {
  for (int i = 0; i < budget.liveCount; ++i) {
    if (budget.live[i] == block) {
      budget.live[i] = budget.live[--budget.liveCount];
      return;
    }
  }
}

[[noreturn]] void CutShort(Budget& budget) {
#if defined(__SANITIZE_ADDRESS__)
  __asan_handle_no_return();  // the frames left behind are no longer poisoned
#endif
  __builtin_longjmp(budget.jump, 1);
}

}  // namespace

extern "C" {
void* __wrap_realloc(void* block, std::size_t size) {
  Budget* budget = Current();
  if (!budget) return __real_realloc(block, size);
  if (size == 0) {  // a free, as the C library may take it
    Forget(*budget, block);
    return __real_realloc(block, size);
  }
  if (size > budget->left || budget->liveCount == kMaxLiveBlocks) CutShort(*budget);
  budget->left -= size;
  void* moved = __real_realloc(block, size);
  if (!moved) {  // the demangler would abort
    budget->noMemory = true;
    CutShort(*budget);
  }
  Forget(*budget, block);
  budget->live[budget->liveCount++] = moved;
  return moved;
}

void __wrap_free(void* block) {
  if (Budget* budget = Current()) Forget(*budget, block);
  __real_free(block);
}
}

__attribute__((noinline)) BudgetEnd RunWithinAllocationBudget(std::size_t size, void (*work)(void*),
                                                              void* context) {
#ifdef _WIN32
  if (g_slot == TLS_OUT_OF_INDEXES) return BudgetEnd::PastBudget;  // no budget, no demangling
#endif
  Budget budget;
  budget.left = size;
  budget.liveCount = 0;
  budget.noMemory = false;
  volatile bool finished = false;
  g_runs.fetch_add(1, std::memory_order_relaxed);
  SetCurrent(&budget);
  if (__builtin_setjmp(budget.jump) == 0) {
    work(context);
    finished = true;
  }
  EndRun(budget);
  if (finished) return BudgetEnd::Finished;
  return budget.noMemory ? BudgetEnd::NoMemory : BudgetEnd::PastBudget;
}

// The budget that bounds the demangler's reallocations: what passes it is cut
// short, and nothing that was reallocated is kept (the asan stage's leak check).
#include "demangle/allocation_budget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Growth {
  std::vector<std::size_t> sizes;  // each block grown to these sizes in turn
  int blocks = 1;
  std::size_t reached = 0;  // the last size a block got
};

// A null pointer the compiler cannot see, so that realloc stays realloc.
void* volatile g_none = nullptr;

void Grow(void* context) {
  Growth& growth = *static_cast<Growth*>(context);
  for (int b = 0; b < growth.blocks; ++b) {
    void* block = g_none;
    for (std::size_t size : growth.sizes) {
      block = std::realloc(block, size);
      std::memset(block, 'x', size);
      growth.reached = size;
    }
    // The last block is left to the budget to free.
    if (b + 1 < growth.blocks) std::free(block);
  }
}

TEST(AllocationBudget, CutsShortWhatPassesItAndFreesWhatWasGrown) {
  struct Case {
    const char* label;
    std::size_t budget;
    std::vector<std::size_t> sizes;
    int blocks;
    BudgetEnd end;
    std::size_t reached;
  };
  constexpr BudgetEnd kFinished = BudgetEnd::Finished;
  constexpr BudgetEnd kPast = BudgetEnd::PastBudget;
  const Case cases[] = {
      {"within", 1000, {100, 200, 400}, 1, kFinished, 400},
      {"exactly the budget", 700, {100, 200, 400}, 1, kFinished, 400},
      {"one byte past it", 699, {100, 200, 400}, 1, kPast, 200},
      {"the first request past it", 50, {100}, 1, kPast, 0},
      // What was freed counts too: the budget bounds the work, not what is held.
      {"blocks freed along the way", 1000, {300}, 4, kPast, 300},
      {"a huge request", 1 << 20, {100, std::size_t(1) << 30}, 1, kPast, 100},  // 32-bit too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Growth growth{c.sizes, c.blocks};
    EXPECT_EQ(RunWithinAllocationBudget(c.budget, Grow, &growth), c.end);
    EXPECT_EQ(growth.reached, c.reached);
  }
}

TEST(AllocationBudget, TellsNoMemoryFromThePastBudget) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator ends the program instead of failing the request";
#endif
  // Within a budget of everything, a request no system gives (past PTRDIFF_MAX).
  const std::size_t everything = static_cast<std::size_t>(-1);
  Growth growth{{100, everything / 2 + 1}, 1};
  EXPECT_EQ(RunWithinAllocationBudget(everything, Grow, &growth), BudgetEnd::NoMemory);
  EXPECT_EQ(growth.reached, 100u);
}

TEST(AllocationBudget, EndsWithTheRun) {
  Growth growth{{100, 200}, 1};
  EXPECT_EQ(RunWithinAllocationBudget(150, Grow, &growth), BudgetEnd::PastBudget);
  // No budget any more: a large block is had as usual.
  void* block = std::realloc(g_none, 1 << 20);
  ASSERT_NE(block, nullptr);
  std::free(block);
}

TEST(AllocationBudget, IsEachThreadsOwn) {
  // One thread's run cut short leaves another's alone.
  std::vector<std::thread> threads;
  std::vector<int> finished(8, -1);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &finished] {
      int count = 0;
      for (int i = 0; i < 200; ++i) {
        Growth growth{{64, 128, 256}, 1};
        count += RunWithinAllocationBudget(t % 2 ? 448 : 447, Grow, &growth) == BudgetEnd::Finished;
      }
      finished[t] = count;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(finished[t], t % 2 ? 200 : 0) << "thread " << t;
}

}  // namespace

// LLVM's Itanium demangler is a header: the parser is instantiated here with an
// allocator of our own, so that its objects live in this file's frames (see
// RunWithinAllocationBudget).
#include <llvm/Demangle/ItaniumDemangle.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "demangle/allocation_budget.h"
#include "demangle/demangle_engines.h"

namespace {

using llvm::itanium_demangle::Node;
using llvm::itanium_demangle::OutputBuffer;

// The parser's nodes, in blocks freed together.
class CNodeArena {
 public:
  void reset() { m_blocks.clear(); }

  template <typename T, typename... Args>
  T* makeNode(Args&&... args) {
    return new (Allocate(sizeof(T))) T(std::forward<Args>(args)...);
  }

  void* allocateNodeArray(std::size_t count) { return Allocate(sizeof(Node*) * count); }

 private:
  static constexpr std::size_t kAlignment = 16;
  static constexpr std::size_t kBlockSize = 4096;

  void* Allocate(std::size_t size) {
    size = (size + kAlignment - 1) & ~(kAlignment - 1);
    if (size > kBlockSize) {  // a block of its own, and the next node starts another
      m_blocks.push_back(std::make_unique<Block[]>(size / kAlignment));
      m_used = kBlockSize;
      return m_blocks.back().get();
    }
    if (m_blocks.empty() || m_used + size > kBlockSize) {
      m_blocks.push_back(std::make_unique<Block[]>(kBlockSize / kAlignment));
      m_used = 0;
    }
    void* at = reinterpret_cast<unsigned char*>(m_blocks.back().get()) + m_used;
    m_used += size;
    return at;
  }

  struct alignas(kAlignment) Block {
    unsigned char bytes[kAlignment];
  };
  std::vector<std::unique_ptr<Block[]>> m_blocks;
  std::size_t m_used = 0;
};

using CParser = llvm::itanium_demangle::ManglingParser<CNodeArena>;

struct PrintJob {
  const Node* ast;
  std::string& text;
  bool printed = false;
  bool noMemory = false;
};

// Throws nothing (see RunWithinAllocationBudget): a text that finds no memory
// is said so after the run.
void Print(void* context) {
  PrintJob& job = *static_cast<PrintJob*>(context);
  OutputBuffer out;
  job.ast->print(out);
  try {
    job.text.assign(std::string_view(out));
    job.printed = true;
  } catch (const std::bad_alloc&) {
    job.noMemory = true;
  }
  std::free(out.getBuffer());
}

}  // namespace

bool DemangleItanium(std::string_view mangled, std::string& text) {
  // Parsing makes nodes in proportion to the name; printing them may not stay so.
  CParser parser(mangled.data(), mangled.data() + mangled.size());
  const Node* ast = parser.parse();
  if (!ast) return false;
  PrintJob job{ast, text};
  const BudgetEnd end = RunWithinAllocationBudget(DemangleBudget(mangled.size()), Print, &job);
  // No memory is no answer about the name: the input is not listed, as
  // wherever memory runs out; a name past its budget stays as it is.
  if (end == BudgetEnd::NoMemory || job.noMemory) throw std::bad_alloc();
  if (end == BudgetEnd::Finished && job.printed) return true;
  text.clear();
  return false;
}

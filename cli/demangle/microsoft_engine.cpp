#include <llvm/Demangle/Demangle.h>
#include <llvm/Demangle/MicrosoftDemangle.h>
#include <llvm/Demangle/Utility.h>

#include <cstdlib>
#include <new>

#include "demangle/allocation_budget.h"
#include "demangle/demangle_engines.h"

namespace {

using llvm::itanium_demangle::OutputBuffer;
using llvm::ms_demangle::Demangler;
using llvm::ms_demangle::SymbolNode;

// ARM64EC's marker for a C++ function's native entry point, which LLVM's
// demangler does not know.
constexpr std::string_view kArm64ecMarker = "$$h";

struct DemangleJob {
  Demangler& demangler;
  std::string_view mangled;
  std::string& text;
  bool demangled;
  bool noMemory;
};

// As llvm::microsoftDemangle with its default flags does it; the demangler
// itself (whose arena must be freed) lives in the caller. Throws nothing (see
// RunWithinAllocationBudget): a name whose parse or text finds no memory is
// said so after the run.
void Demangle(void* context) {
  DemangleJob& job = *static_cast<DemangleJob*>(context);
  try {
    std::string_view rest = job.mangled;
    SymbolNode* ast = job.demangler.parse(rest);
    if (job.demangler.Error) return;
    OutputBuffer out;
    ast->output(out, llvm::ms_demangle::OF_Default);
    job.text.assign(std::string_view(out));
    std::free(out.getBuffer());
    job.demangled = true;
  } catch (const std::bad_alloc&) {
    job.noMemory = true;
  }
}

}  // namespace

bool DemangleMicrosoft(std::string_view mangled, std::string& text) {
  Demangler demangler;
  DemangleJob job{demangler, mangled, text, false, false};
  const BudgetEnd end = RunWithinAllocationBudget(DemangleBudget(mangled.size()), Demangle, &job);
  // No memory is no answer about the name: the input is not listed, as
  // wherever memory runs out; a name past its budget stays as it is.
  if (end == BudgetEnd::NoMemory || job.noMemory) throw std::bad_alloc();
  if (end == BudgetEnd::Finished && job.demangled) return true;
  text.clear();
  return false;
}

bool DemangleMicrosoftArm64ec(std::string_view mangled, std::string& text) {
  // LLVM's ARM64EC mangling puts the marker right after the qualified name of
  // the name without it, and never into a name that holds "$$h" already: the
  // first one is the marker if it stands there, else it is the name's own.
  const std::size_t at = mangled.find(kArm64ecMarker);
  if (at != std::string_view::npos) {
    std::string x64(mangled.substr(0, at));
    x64.append(mangled.substr(at + kArm64ecMarker.size()));
    // Demangled first, within the budget: finding the insertion point parses
    // a part of the same name, so it stays within the budget too.
    if (DemangleMicrosoft(x64, text) && llvm::getArm64ECInsertionPointInMangledName(x64) == at)
      return true;
  }
  return DemangleMicrosoft(mangled, text);
}

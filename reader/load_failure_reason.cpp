/*
 * Picks the words for a failed load by precedence: success and a failed open return at once, a GNU
 * archive gets one sentence whatever the parse error, and the rest look up their number in one
 * table.
 */
#include "load_failure_reason.h"

namespace {

// By parse error number; 0 is out of memory.
constexpr const char* kReasons[] = {
    "a member or symbol table of 4 GiB or more, or more than the memory available",
    "shorter than the 8-byte archive signature",
    "not an archive (no \"!<arch>\" signature)",
    "the first linker member's header is cut short",
    "the first linker member's size moves before the start of the file",
    "the second linker member's header is cut short",
    "the member count is cut short",
    "the member offset table is cut short",
    "the symbol count is cut short",
    "the symbol index table is cut short",
    "its offset is 2^31 or more",
    "its header is cut short",
    "its 20-byte import header is cut short",
};
// From this number on, the reason is about one member of the member table.
constexpr int kFirstMemberError = 10;

}  // namespace

std::string LoadFailureReason(const LoadResult& result, ArchiveKind kind,
                              std::uint32_t membersListed) {
  switch (result.failure) {
    case LoadOk:
      return "";
    case LoadCannotOpen:
      return "cannot be opened";
    case LoadNoMemory:
    case LoadParseError:
      break;
  }
  if (kind == ArchiveKind::Gnu)
    return "not a Microsoft-format import library: no second linker member "
           "(as in the archives GNU ar writes)";
  // Entry 0 stands for LoadNoMemory, whatever parse error number comes with it.
  const int number = result.failure == LoadParseError ? result.parseErrorNumber : 0;
  if (number < 0 || number >= static_cast<int>(std::size(kReasons))) return "damaged";
  // Members reach the sink in table order from index 0, so the number listed is also the index of
  // the one that failed: after 0, 1 and 2 it is member 3.
  if (number >= kFirstMemberError)
    return "member " + std::to_string(membersListed) + " of the member table: " + kReasons[number];
  return kReasons[number];
}

#include "load_failure_reason.h"

#include <iterator>

namespace {

// By parse error, from 1.
constexpr const char* kReasons[] = {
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
static_assert(std::size(kReasons) == coff::kParseErrorCount, "one reason per parse error");

constexpr const char kNoMemory[] =
    "a member or symbol table of 4 GiB or more, or more than the memory available";
// A file that ends within its first member, or right after it, has no second
// one to speak of: a GNU-format archive cut short, or any other.
constexpr const char kFirstMemberToEnd[] =
    "the first member's size takes it to or past the end of the file";

}  // namespace

std::string LoadFailurePlace(const LoadResult& result, std::uint32_t membersListed) {
  const int number = result.parseErrorNumber;
  if (result.outcome != ReadResult::Damaged || number < coff::kFirstMemberParseError ||
      number > coff::kParseErrorCount)
    return "";
  return "member " + std::to_string(membersListed) + " of the member table";
}

std::string LoadFailureReason(const LoadResult& result, ArchiveKind kind,
                              std::uint32_t membersListed) {
  switch (result.outcome) {
    case ReadResult::Complete:
      return "";
    case ReadResult::CannotOpen:
      return "cannot be opened";
    case ReadResult::NotOfFormat:
    case ReadResult::NoMemory:
    case ReadResult::Damaged:
      break;
  }
  if (kind == ArchiveKind::Gnu)
    return "not a Microsoft-format import library: no second linker member "
           "(as in the archives GNU ar writes)";
  if (result.outcome == ReadResult::NoMemory) return kNoMemory;
  const int number = result.parseErrorNumber;
  if (number < 1 || number > coff::kParseErrorCount) return "damaged";
  if (number == coff::kParseSecondHeaderCut && result.firstMemberToEnd) return kFirstMemberToEnd;
  const char* reason = kReasons[number - 1];
  if (number >= coff::kFirstMemberParseError)
    return LoadFailurePlace(result, membersListed) + ": " + reason;
  return reason;
}

#include "load_failure_reason.h"

#include <cstring>

#include "byte_stream.h"

namespace {

constexpr std::size_t kMemberHeaderSize = 60;
constexpr std::size_t kNameChars = 16;
constexpr std::size_t kSizeFieldOffset = 48;
constexpr std::size_t kSizeFieldChars = 10;

// A linker member is named "/" (and blanks). A Microsoft-format library starts
// with two of them; GNU ar writes one, followed by "//", its long-names member.
bool IsLinkerMember(const unsigned char* header) {
  if (header[0] != '/') return false;
  for (std::size_t i = 1; i < kNameChars; ++i)
    if (header[i] != ' ') return false;
  return true;
}

// False when the file holds no two linker members where the walk looks for
// them; unknown (true) when it ends before they can be told.
bool HasTwoLinkerMembers(CByteStream& file) {
  unsigned char header[kMemberHeaderSize];
  if (!file.SeekTo(8) || file.Read(header, sizeof header) < sizeof header) return true;
  if (!IsLinkerMember(header)) return false;
  std::int64_t size = 0;
  for (std::size_t i = kSizeFieldOffset; i < kSizeFieldOffset + kSizeFieldChars; ++i) {
    if (header[i] == ' ') break;
    if (header[i] < '0' || header[i] > '9') return true;
    size = size * 10 + (header[i] - '0');
  }
  const std::int64_t second = 8 + static_cast<std::int64_t>(kMemberHeaderSize) + size + size % 2;
  if (!file.SeekTo(second) || file.Read(header, sizeof header) < sizeof header) return true;
  return IsLinkerMember(header);
}

std::string MemberReason(std::uint32_t member, const char* what) {
  return "member " + std::to_string(member) + " of the member table: " + what;
}

}  // namespace

std::string LoadFailureReason(CByteStream& file, const LoadResult& result,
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
  const int number = result.failure == LoadParseError ? result.parseErrorNumber : 0;
  if (number != 1 && number != 2 && !HasTwoLinkerMembers(file))
    return "not a Microsoft-format import library: no second linker member "
           "(as in the archives GNU ar writes)";
  switch (number) {
    case 0:
      return "a member or symbol table of 4 GiB or more, or more than the memory available";
    case 1:
      return "shorter than the 8-byte archive signature";
    case 2:
      return "not an archive (no \"!<arch>\" signature)";
    case 3:
      return "the first linker member's header is cut short";
    case 4:
      return "the first linker member's size moves before the start of the file";
    case 5:
      return "the second linker member's header is cut short";
    case 6:
      return "the member count is cut short";
    case 7:
      return "the member offset table is cut short";
    case 8:
      return "the symbol count is cut short";
    case 9:
      return "the symbol index table is cut short";
    case 10:
      return MemberReason(membersListed, "its offset is 2^31 or more");
    case 11:
      return MemberReason(membersListed, "its header is cut short");
    case 12:
      return MemberReason(membersListed, "its 20-byte import header is cut short");
  }
  return "damaged";
}

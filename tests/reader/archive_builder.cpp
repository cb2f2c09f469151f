/*
 * Turns descriptions of import libraries into the exact bytes of an archive and puts such bytes on
 * disk for the length of a test. ShortImport serializes itself into the data of an ArchiveMember,
 * and BuildWith joins the signature, the two linker members and the other members while recording
 * where each part starts. Build and Layout are both thin calls to it, one keeping the bytes and
 * the other the positions. Optional fields replace a count or size as written without changing the
 * data it describes, which is how inconsistent archives are made. CTempFile and CTempFolder remove
 * what they created when they are destroyed.
 */
#include "archive_builder.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define QUENLARK_GETPID _getpid
#else
#include <unistd.h>
#define QUENLARK_GETPID getpid
#endif

namespace {

// Always adds exactly `width` bytes: longer text is cut, shorter text is filled with spaces, and
// no terminator is written. "123" in a width of 10 becomes three digits and seven spaces.
void AppendField(std::string& out, const std::string& text, std::size_t width) {
  const std::size_t taken = text.size() < width ? text.size() : width;
  out.append(text, 0, taken);
  out.append(width - taken, ' ');
}

void AppendLE16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>(value >> 8);
}

void AppendLE32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

// Temporary names that neither parallel test programs nor one program's
// successive files share.
std::filesystem::path FreshTempPath(const char* suffix) {
  static std::atomic<unsigned> counter{0};
  const std::string name = "quenlark-test-" + std::to_string(QUENLARK_GETPID()) + "-" +
                           std::to_string(counter++) + suffix;
  return std::filesystem::temp_directory_path() / name;
}

}  // namespace

// The widths add up to 60, which must stay equal to kSize, because BuildWith advances by kSize for
// each header.
std::string MemberHeaderFields::Bytes(std::size_t dataSize) const {
  std::string out;
  out.reserve(kSize);
  AppendField(out, name, 16);
  AppendField(out, date, 12);
  AppendField(out, userId, 6);
  AppendField(out, groupId, 6);
  AppendField(out, mode, 8);
  // A `size` that is set is written as it stands, even if it is negative or not a number;
  // otherwise the true data size is written in decimal.
  AppendField(out, size ? *size : std::to_string(dataSize), 10);
  AppendField(out, endHeader, 2);
  return out;
}

std::string ShortImport::HeaderBytes() const {
  // Terminators count only when they are written: "OpenWidget" and "widgets.dll" with both give 10
  // + 1 + 11 + 1 = 23.
  const std::size_t names =
      importName.size() + (importNameEnds ? 1 : 0) + dllName.size() + (dllNameEnds ? 1 : 0);
  std::string out;
  out.reserve(kHeaderSize);
  AppendLE16(out, sig1);
  AppendLE16(out, sig2);
  AppendLE16(out, version);
  AppendLE16(out, machine);
  AppendLE32(out, timeDateStamp);
  AppendLE32(out, sizeOfData ? *sizeOfData : static_cast<std::uint32_t>(names));
  AppendLE16(out, ordinalOrHint);
  // Bits 0-1 hold the type, 2-4 the name type and 5-15 the reserved value; type 1 with name type 4
  // gives 1 | 16 = 0x11. The masks keep an oversized value out of its neighbours' bits.
  AppendLE16(out, static_cast<std::uint16_t>((type & 3u) | ((nameType & 7u) << 2) |
                                             ((reserved & 0x7ffu) << 5)));
  return out;
}

std::string ShortImport::Bytes() const {
  std::string out = HeaderBytes();
  out += importName;
  if (importNameEnds) out += '\0';
  out += dllName;
  if (dllNameEnds) out += '\0';
  return out;
}

ArchiveMember ImportMember(const ShortImport& import) {
  ArchiveMember member;
  // Fifteen characters and the slash just fill the 16-byte field, so AppendField never cuts the
  // slash off.
  member.header.name = import.dllName.substr(0, 15) + "/";
  member.data = import.Bytes();
  return member;
}

ArchiveMember ObjectMember(const std::string& data) {
  ArchiveMember member;
  member.header.name = "object.obj/";
  member.data = data;
  return member;
}

// `layout` describes the archive before any truncation, so its positions can lie beyond the end of
// the returned bytes.
std::string ArchiveBuilder::BuildWith(ArchiveLayout& layout) const {
  const auto pad = [this](std::string& out) {
    if (padToEven && out.size() % 2 != 0) out += padByte;
  };

  std::string out = signature;
  layout.firstHeader = out.size();
  out += firstHeader.Bytes(firstData.size());
  out += firstData;
  pad(out);

  // The member positions follow from the second linker member's size, which
  // follows from the number of offsets written, which is known up front.
  const std::size_t offsetCount = offsets ? offsets->size() : members.size();
  // Two offsets with no indices and no tail give 4 + 8 + 4 = 16. The sizes used are those of the
  // vectors, not the memberCount and symbolCount overrides.
  const std::size_t secondDataSize =
      4 + 4 * offsetCount + 4 + 2 * symbolIndices.size() + secondTail.size();
  layout.secondHeader = out.size();
  layout.memberCount = layout.secondHeader + MemberHeaderFields::kSize;
  layout.offsets = layout.memberCount + 4;
  layout.symbolCount = layout.offsets + 4 * offsetCount;
  layout.symbolIndices = layout.symbolCount + 4;

  // Positions are worked out ahead of writing because the offset table, which comes before the
  // members, has to contain them. The rounding must match what `pad` does to the output.
  std::size_t position = layout.memberCount + secondDataSize;
  if (padToEven && position % 2 != 0) ++position;
  layout.members.clear();
  for (const ArchiveMember& member : members) {
    layout.members.push_back(position);
    position += MemberHeaderFields::kSize + member.data.size();
    if (padToEven && position % 2 != 0) ++position;
  }
  layout.size = position;

  out += secondHeader.Bytes(secondDataSize);
  AppendLE32(out, memberCount ? *memberCount : static_cast<std::uint32_t>(offsetCount));
  if (offsets) {
    for (std::uint32_t offset : *offsets) AppendLE32(out, offset);
  } else {
    for (std::size_t at : layout.members) AppendLE32(out, static_cast<std::uint32_t>(at));
  }
  AppendLE32(out, symbolCount ? *symbolCount : static_cast<std::uint32_t>(symbolIndices.size()));
  for (std::uint16_t index : symbolIndices) AppendLE16(out, index);
  out += secondTail;
  pad(out);

  for (const ArchiveMember& member : members) {
    out += member.header.Bytes(member.data.size());
    out += member.data;
    pad(out);
  }
  // The positions and the bytes come from separate calculations; this catches a change made to
  // only one of them.
  if (out.size() != layout.size) throw std::logic_error("archive layout out of step");
  // Truncation comes last so that the check above sees the full archive. A limit at or past the
  // end is ignored, as resize would otherwise add zero bytes.
  if (truncateAt && *truncateAt < out.size()) out.resize(*truncateAt);
  return out;
}

std::string ArchiveBuilder::Build() const {
  ArchiveLayout layout;
  return BuildWith(layout);
}

// Builds the whole archive and drops the bytes, so it costs as much as Build. The result goes
// stale once members, tables or their lengths change.
ArchiveLayout ArchiveBuilder::Layout() const {
  ArchiveLayout layout;
  BuildWith(layout);
  return layout;
}

CTempFile::CTempFile(const std::string& bytes) : m_path(FreshTempPath(".lib").string()) {
  std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check flushes the buffered bytes, so a write that fails only then is
  // reported too.
  out.close();
  if (!out) throw std::runtime_error("cannot write the temporary file " + m_path);
}

CTempFile::~CTempFile() {
  std::remove(m_path.c_str());
}

CTempFolder::CTempFolder() : m_path(FreshTempPath(".d").string()) {
  std::filesystem::create_directory(m_path);
}

CTempFolder::~CTempFolder() {
  // With an error code remove_all reports failure through it instead of throwing a filesystem
  // error out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

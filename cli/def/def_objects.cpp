/*
 * Tells import descriptor objects from other objects by their section names and the external
 * symbols they define. CDescriptorObjects reads a member from the library's stream in the middle
 * of a walk, hands its bytes to IsImportDescriptorObject and returns the stream to where it was.
 * Whatever cannot be read or parsed is answered with false, so the collector counts it as an
 * ordinary object.
 */
#include "def/def_objects.h"

#include <string_view>

#include "byte_stream.h"
#include "coff_format.h"
#include "coff_object.h"

namespace {

// The members the tools write are a few hundred bytes; anything past this
// holds more than descriptors.
constexpr std::size_t kMaxDescriptorBytes = 64 * 1024;

constexpr std::string_view kImportSectionPrefix = ".idata$";
constexpr std::string_view kDebugSection = ".debug$S";
constexpr std::string_view kDescriptorPrefix = "__IMPORT_DESCRIPTOR_";
constexpr std::string_view kNullDescriptor = "__NULL_IMPORT_DESCRIPTOR";
constexpr std::string_view kThunkPrefix = "\x7f";
constexpr std::string_view kThunkSuffix = "_NULL_THUNK_DATA";

bool StartsWith(std::string_view text, std::string_view start) {
  // substr stops at the end of a shorter text, which then compares unequal.
  return text.substr(0, start.size()) == start;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool IsDescriptorSymbol(std::string_view name) {
  return StartsWith(name, kDescriptorPrefix) || name == kNullDescriptor ||
         (StartsWith(name, kThunkPrefix) && EndsWith(name, kThunkSuffix));
}

}  // namespace

bool IsImportDescriptorObject(const unsigned char* bytes, std::size_t size) {
  coff::CCoffObject object;
  coff::ObjectDamage damage;
  if (!object.Parse(bytes, size, damage)) return false;
  // COFF numbers sections from 1. One section with another name, such as .text, settles the answer
  // before the symbols are read.
  for (int number = 1; object.HasSection(number); ++number) {
    const std::string_view name = object.SectionAt(number).name;
    if (!StartsWith(name, kImportSectionPrefix) && name != kDebugSection) return false;
  }
  bool defines = false;
  bool others = false;
  const bool read = object.ForEachSymbol(
      [&](std::uint32_t, const coff::Symbol& symbol) {
        // Symbols that are only referred to, or are not external, count neither for nor against
        // the object.
        if (!symbol.External() || !symbol.Defined()) return;
        (IsDescriptorSymbol(symbol.name) ? defines : others) = true;
      },
      damage);
  // One descriptor symbol is needed and no other external definition is allowed, so an object that
  // defines nothing fails as well.
  return read && defines && !others;
}

bool CDescriptorObjects::IsDescriptorAt(std::uint64_t offset) {
  // The walk goes on from this position, so no path may return before the SeekTo at the end.
  const std::int64_t resume = m_file.Position();
  bool descriptor = false;
  unsigned char header[coff::kMemberHeaderSize];
  if (m_file.SeekTo(static_cast<std::int64_t>(offset)) &&
      m_file.Read(header, sizeof header) == sizeof header) {
    const std::int32_t size = coff::ParseSizeField(header + coff::kSizeFieldOffset);
    // The sign is tested before the cast, as a negative size would become a huge one. The limit
    // also bounds the buffer: 65536 bytes are read, 65537 are not.
    if (size > 0 && static_cast<std::size_t>(size) <= kMaxDescriptorBytes) {
      m_bytes.resize(static_cast<std::size_t>(size));
      descriptor = m_file.Read(m_bytes.data(), m_bytes.size()) == m_bytes.size() &&
                   IsImportDescriptorObject(m_bytes.data(), m_bytes.size());
    }
  }
  m_file.SeekTo(resume);
  return descriptor;
}

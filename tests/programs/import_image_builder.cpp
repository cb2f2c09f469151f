/*
 * Builds a PE image whose first section holds regular and delay import tables. MakeImportingImage
 * works in two passes: it first reserves an RVA for each piece, then creates a zeroed section of
 * the planned size and writes the pieces at those RVAs. The order matters because table entries
 * and descriptors point at pieces that must already have their place. The layout is returned with
 * the image, so a caller can find a piece and overwrite it through the same setters.
 */
#include "import_image_builder.h"

#include <algorithm>

namespace {

// Writes the low bytes of the value in little-endian order, growing the string with zeros when the
// write runs past its end.
void Put(std::string& out, std::size_t at, std::uint64_t value, std::size_t bytes) {
  if (out.size() < at + bytes) out.resize(at + bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i)
    out[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

constexpr std::size_t kImportDescriptorSize = 20;
constexpr std::size_t kDelayDescriptorSize = 32;

// The RVAs of the pieces, in the order the section holds them.
struct Planner {
  std::uint32_t next;
  std::uint32_t Take(std::size_t bytes) {
    const std::uint32_t at = next;
    next += static_cast<std::uint32_t>(bytes);
    return at;
  }
};

}  // namespace

// Turns the RVA into an offset in section 0, so that section must exist and the RVA must not lie
// below its start.
void ImportingImage::Set(std::uint32_t rva, std::uint64_t value, std::size_t bytes) {
  Put(image.sections[0].data, rva - layout.sectionRva, value, bytes);
}

void ImportingImage::AddSection(const std::string& name, std::uint32_t rva,
                                const std::string& data) {
  std::uint32_t end = 0;
  for (const SectionFields& s : image.sections)
    end = std::max<std::uint32_t>(end, s.rawAt + static_cast<std::uint32_t>(s.data.size()));
  SectionFields section;
  section.name = name;
  section.virtualAddress = rva;
  section.virtualSize = static_cast<std::uint32_t>(data.size());
  section.rawSize = static_cast<std::uint32_t>(data.size());
  // Raw data starts at the next 512-byte boundary after the furthest end so far: an end of 0x601
  // gives 0x800, while 0x600 stays as it is.
  section.rawAt = (end + 0x1ff) & ~0x1ffu;
  section.data = data;
  image.sections.push_back(section);
}

ImportingImage MakeImportingImage(const ImportTables& tables, std::uint16_t machine) {
  ImportingImage out;
  const bool pe32 = machine == 0x14c;
  out.image.machine = machine;
  out.image.magic = pe32 ? 0x10b : 0x20b;
  out.image.imageBase = pe32 ? 0x400000 : 0x140000000;
  out.entrySize = pe32 ? 4 : 8;
  ImportLayout& layout = out.layout;
  layout.sectionRva = kImportSectionRva;
  layout.sectionAt = kImportSectionAt;

  // Regular DLLs come first, then delayed ones. The per-DLL vectors below share this index, and an
  // index of at least tables.imports.size() means a delayed DLL.
  std::vector<const ImportedDll*> dlls;
  for (const ImportedDll& dll : tables.imports) dlls.push_back(&dll);
  for (const ImportedDll& dll : tables.delayImports) dlls.push_back(&dll);
  Planner plan{kImportSectionRva};
  // One extra entry per DLL stays zero and ends its table: three functions take 32 bytes with
  // 8-byte entries.
  for (const ImportedDll* dll : dlls)
    layout.lookupTables.push_back(plan.Take((dll->functions.size() + 1) * out.entrySize));
  std::vector<std::uint32_t> addressTables;
  for (const ImportedDll* dll : dlls)
    addressTables.push_back(plan.Take((dll->functions.size() + 1) * out.entrySize));
  for (const ImportedDll* dll : dlls) {
    layout.hintNames.emplace_back();
    // A 2-byte hint, the name and its NUL, rounded up to an even size: "Sleep" takes 8 bytes,
    // "GetTickCount" 16. An import by ordinal reserves nothing, but its 0 keeps the indexes in
    // step with the functions.
    for (const ImportedFunction& f : dll->functions)
      layout.hintNames.back().push_back(
          f.byOrdinal ? 0 : plan.Take((2 + f.name.size() + 1 + 1) & ~std::size_t{1}));
  }
  for (const ImportedDll* dll : dlls) layout.dllNames.push_back(plan.Take(dll->name.size() + 1));
  // An empty descriptor ends a table that is there.
  const std::size_t ends = !tables.imports.empty() && tables.endImports ? 1 : 0;
  const std::size_t delayEnds = !tables.delayImports.empty() && tables.endDelayImports ? 1 : 0;
  for (std::size_t i = 0; i < tables.imports.size() + ends; ++i)
    layout.descriptors.push_back(plan.Take(kImportDescriptorSize));
  for (std::size_t i = 0; i < tables.delayImports.size() + delayEnds; ++i)
    layout.delayDescriptors.push_back(plan.Take(kDelayDescriptorSize));
  layout.sectionEnd = plan.next;

  SectionFields section;
  section.name = ".idata";
  section.virtualAddress = kImportSectionRva;
  section.virtualSize = plan.next - kImportSectionRva;
  section.rawSize = (section.virtualSize + 0x1ff) & ~0x1ffu;
  section.rawAt = kImportSectionAt;
  // The zero fill supplies whatever is not written later: the null entries, the NULs after names
  // and the empty end descriptors.
  section.data.assign(section.rawSize, '\0');
  out.image.sections.push_back(section);

  // The top bit of an entry marks an import by ordinal, so ordinal 17 becomes 0x80000011 in PE32.
  const std::uint64_t ordinalFlag = pe32 ? 0x80000000u : 0x8000000000000000u;
  // In the VA form, delay entries and descriptor addresses include the image base; regular imports
  // use plain RVAs either way.
  const std::uint64_t va = tables.delayVaForm ? out.image.imageBase : 0;
  for (std::size_t d = 0; d < dlls.size(); ++d) {
    const bool delay = d >= tables.imports.size();
    const std::uint64_t base = delay ? va : 0;
    for (std::size_t f = 0; f < dlls[d]->functions.size(); ++f) {
      const ImportedFunction& function = dlls[d]->functions[f];
      const std::uint64_t entry =
          function.byOrdinal ? ordinalFlag | function.number : base + layout.hintNames[d][f];
      out.Set(static_cast<std::uint32_t>(layout.lookupTables[d] + f * out.entrySize), entry,
              out.entrySize);
      // The address table starts out equal to the lookup table, as in an unbound image; a loader
      // replaces its entries with addresses.
      out.Set(static_cast<std::uint32_t>(addressTables[d] + f * out.entrySize), entry,
              out.entrySize);
      if (function.byOrdinal) continue;
      // For an import by name, number is the hint; for one by ordinal it is the ordinal itself.
      out.Set16(layout.hintNames[d][f], function.number);
      std::string& data = out.image.sections[0].data;
      std::copy(function.name.begin(), function.name.end(),
                data.begin() + (layout.hintNames[d][f] + 2 - kImportSectionRva));
    }
    std::string& data = out.image.sections[0].data;
    std::copy(dlls[d]->name.begin(), dlls[d]->name.end(),
              data.begin() + (layout.dllNames[d] - kImportSectionRva));
    if (!delay) {
      const std::uint32_t at = layout.descriptors[d];
      out.Set32(at + 0, layout.lookupTables[d]);  // OriginalFirstThunk
      out.Set32(at + 4, dlls[d]->timeDateStamp);
      out.Set32(at + 12, layout.dllNames[d]);
      out.Set32(at + 16, addressTables[d]);  // FirstThunk
    } else {
      // Delay descriptors have their own vector, so the shared index is shifted back by the number
      // of regular DLLs.
      const std::uint32_t at = layout.delayDescriptors[d - tables.imports.size()];
      out.Set32(at + 0, tables.delayVaForm ? 0 : 1);  // Attributes
      out.Set32(at + 4, static_cast<std::uint32_t>(base + layout.dllNames[d]));
      out.Set32(at + 12, static_cast<std::uint32_t>(base + addressTables[d]));
      out.Set32(at + 16, static_cast<std::uint32_t>(base + layout.lookupTables[d]));
      out.Set32(at + 28, dlls[d]->timeDateStamp);
    }
  }
  if (!tables.imports.empty()) {
    out.image.importRva = layout.descriptors[0];
    // The size counts the empty end descriptor only when one was asked for.
    out.image.importSize =
        static_cast<std::uint32_t>(layout.descriptors.size() * kImportDescriptorSize);
  }
  if (!tables.delayImports.empty()) {
    out.image.delayImportRva = layout.delayDescriptors[0];
    out.image.delayImportSize =
        static_cast<std::uint32_t>(layout.delayDescriptors.size() * kDelayDescriptorSize);
  }
  return out;
}

// Sample tables that mix imports by name and by ordinal in both the regular and the delay table.
ImportTables KernelImports() {
  ImportTables tables;
  tables.imports = {
      {"KERNEL32.dll", {{"GetTickCount", 0x266}, {"Sleep", 0x5a1}, {"", 17, true}}, 0},
      {"USER32.dll", {{"MessageBoxA", 0x28c}}, 0},
  };
  tables.delayImports = {{"comdlg32.dll", {{"GetOpenFileNameA", 0xd}, {"", 3, true}}, 0}};
  return tables;
}

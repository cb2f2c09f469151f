// The vocabulary of PE images (EXE and DLL files) as far as their exports and
// imports go, named once: the DOS stub's pointer to the PE signature, the
// optional header's image base and data directories, the section table's
// addresses, IMAGE_EXPORT_DIRECTORY and its three tables, the import and
// delay-import descriptors and their lookup tables. The COFF file header and section header sizes,
// which PE images share with objects, are the COFF vocabulary's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pe {

// The DOS header: "MZ", and at 0x3c (e_lfanew) the file position of "PE\0\0",
// which the COFF file header follows.
constexpr unsigned char kDosMagic[2] = {'M', 'Z'};
constexpr std::size_t kNewHeaderPointer = 0x3c;
constexpr std::size_t kDosHeaderSize = 0x40;
constexpr unsigned char kSignature[4] = {'P', 'E', 0, 0};

// The optional header: its magic, then fields at the same places in PE32 and
// PE32+ up to SizeOfHeaders; the data directories' count and array differ.
constexpr std::uint16_t kMagicPe32 = 0x10b;
constexpr std::uint16_t kMagicPe32Plus = 0x20b;
namespace optional_header {
constexpr std::size_t kMagic = 0;
constexpr std::size_t kImageBasePe32 = 28;      // 4 bytes
constexpr std::size_t kImageBasePe32Plus = 24;  // 8 bytes
constexpr std::size_t kSizeOfHeaders = 60;
constexpr std::size_t kDirectoryCountPe32 = 92;  // NumberOfRvaAndSizes
constexpr std::size_t kDirectoriesPe32 = 96;
constexpr std::size_t kDirectoryCountPe32Plus = 108;
constexpr std::size_t kDirectoriesPe32Plus = 112;
}  // namespace optional_header

// IMAGE_DATA_DIRECTORY: an RVA and a size. The export directory is the first.
constexpr std::size_t kDataDirectorySize = 8;
constexpr std::size_t kExportDirectoryEntry = 0;
constexpr std::size_t kImportDirectoryEntry = 1;
constexpr std::size_t kDelayImportDirectoryEntry = 13;

// IMAGE_SECTION_HEADER's place in the image (its file data is the COFF
// fields' SizeOfRawData and PointerToRawData).
namespace section_header {
constexpr std::size_t kVirtualSize = 8;
constexpr std::size_t kVirtualAddress = 12;
constexpr std::size_t kCharacteristics = 36;
}  // namespace section_header
// IMAGE_SCN_MEM_EXECUTE: the section's bytes may run as code. An export whose
// address lies in a section without it is data.
constexpr std::uint32_t kSectionExecute = 0x20000000;

// IMAGE_EXPORT_DIRECTORY.
namespace export_directory {
constexpr std::size_t kSize = 40;
constexpr std::size_t kName = 12;  // RVA of the DLL's name
constexpr std::size_t kOrdinalBase = 16;
constexpr std::size_t kAddressCount = 20;  // NumberOfFunctions
constexpr std::size_t kNameCount = 24;     // NumberOfNames
constexpr std::size_t kAddressTable = 28;  // AddressOfFunctions
constexpr std::size_t kNameTable = 32;     // AddressOfNames
constexpr std::size_t kOrdinalTable = 36;  // AddressOfNameOrdinals
}  // namespace export_directory

// The export address table holds an RVA per ordinal (0: no export there); an
// RVA inside the export directory's own range is a forwarder, the RVA of text
// such as "NTDLL.RtlAllocateHeap". The name pointer table holds the RVA of each
// name, and the ordinal table, in step with it, each name's index into the
// address table (the ordinal less the ordinal base).
constexpr std::size_t kAddressEntrySize = 4;
constexpr std::size_t kNamePointerSize = 4;
constexpr std::size_t kOrdinalEntrySize = 2;

// IMAGE_IMPORT_DESCRIPTOR, one per DLL. The loader stops at the first whose
// Name or FirstThunk is 0 (the linkers end the array with one all zero).
namespace import_descriptor {
constexpr std::size_t kSize = 20;
constexpr std::size_t kLookupTable = 0;    // OriginalFirstThunk: RVA, 0 in old images
constexpr std::size_t kTimeDateStamp = 4;  // 0, -1 (bound, new style) or the DLL's stamp
constexpr std::size_t kName = 12;          // RVA of the DLL's name
constexpr std::size_t kAddressTable = 16;  // FirstThunk: RVA of the IAT
}  // namespace import_descriptor

// IMAGE_DELAYLOAD_DESCRIPTOR, one per DLL; the array ends at the first whose
// DllNameRVA is 0. Attributes bit 0 set: its addresses are RVAs; clear (the
// old form, Visual C++ 6): they are VAs, the image base added.
namespace delay_descriptor {
constexpr std::size_t kSize = 32;
constexpr std::size_t kAttributes = 0;
constexpr std::size_t kName = 4;
constexpr std::size_t kAddressTable = 12;
constexpr std::size_t kNameTable = 16;  // the lookup table
constexpr std::size_t kTimeDateStamp = 28;
constexpr std::uint32_t kRvaBased = 1;
}  // namespace delay_descriptor

// A lookup table entry: pointer-sized, ending at 0. Its top bit set, the
// import is by the ordinal in its low 16 bits; else its low 31 bits are the
// RVA of a hint (2 bytes) and a zero-ended name, and the rest are 0.
constexpr std::size_t kLookupEntrySizePe32 = 4;
constexpr std::size_t kLookupEntrySizePe32Plus = 8;
constexpr std::uint64_t kOrdinalFlagPe32 = 0x80000000u;
constexpr std::uint64_t kOrdinalFlagPe32Plus = 0x8000000000000000u;
constexpr std::uint64_t kOrdinalMask = 0xffff;
constexpr std::uint64_t kHintNameRvaMask = 0x7fffffff;
constexpr std::size_t kHintSize = 2;

}  // namespace pe

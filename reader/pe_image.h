// The walk that the PE readers share: the DOS header, the PE signature, the
// COFF file header, the optional header and its data directories, and the
// section table, then RVAs mapped to the file and zero-ended texts read there.
// Each reader (exports, imports) reads its own directory through it; damage is
// a fault value that says what and where, never an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "read_result.h"

class CByteStream;

// Why a reading stopped, in the readers' one result shape: the outcome, the
// place its words begin with, and the words.
using PeFault = ReadResult;

// A section as the loader places it: `extent` bytes from `address` in memory,
// the first `fileBytes` of them from the file at `fileAt`.
struct ImageSection {
  std::string name;
  std::uint32_t address = 0;
  std::uint32_t extent = 0;
  std::uint32_t fileBytes = 0;
  std::uint32_t fileAt = 0;
  std::uint32_t characteristics = 0;  // IMAGE_SCN_*
};

// Where an RVA's bytes are in the file, and how many of the same region follow.
struct FileSpan {
  std::uint64_t at = 0;
  std::uint64_t bytes = 0;
  const ImageSection* section = nullptr;  // null: the headers

  std::string Region() const { return section ? "section " + section->name : "the headers"; }
};

// A data directory entry as the optional header gives it; rva 0: not there.
struct DataDirectory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
  std::uint64_t entryAt = 0;  // the entry's place in the file
};

class CPeImage {
 public:
  explicit CPeImage(CByteStream& file);

  // The DOS header, the signature, the COFF file header and the optional
  // header up to its first data directory entry. False with the fault set.
  bool ReadHeaders();
  // Data directory entry `index`, named `words` ("export") where its entry is
  // cut off; a directory the count leaves out is not there, as the loader sees it.
  bool ReadDirectory(std::size_t index, const char* words, DataDirectory& entry);
  // The section table, after the optional header.
  bool ReadSections();

  // The loader maps the sections over the headers, so a section is looked at
  // first; bytes it has in memory but not in the file (zeros) hold no table.
  // False with `why` ("its RVA 0x9000 lies in no section").
  bool Map(std::uint32_t rva, FileSpan& span, std::string& why) const;
  // The section the loader finds an RVA in, also past the bytes the file
  // holds of it (zeros in memory); null: no section.
  const ImageSection* SectionAt(std::uint32_t rva) const;
  // Zero-ended text at an RVA, within its region of the file. Every text read
  // counts against the file's size, so texts that all point into one long run
  // of bytes cannot cost more than one reading of the file.
  bool ReadText(const std::string& place, std::uint32_t rva, std::uint64_t fieldAt,
                std::string& text);
  // The same with no fault set: false with `why` ("its text at byte 1234 is
  // cut short by the end of the file"), for a reader that words its place
  // only when it fails.
  bool ReadText(std::uint32_t rva, std::string& text, std::string& why);
  // Exactly `size` bytes from file byte `at`.
  bool ReadAt(std::uint64_t at, unsigned char* out, std::size_t size);
  // Keeps up to `size` bytes from file byte `at` (as many as the file holds,
  // at most kMaxKeptBytes) in the stream's buffer, read in one go, for the
  // tables and texts that lie there: names and forwarders read from two
  // places in turn would cost a block each. What is read reads the same as
  // without; without memory nothing is kept.
  void Keep(std::uint64_t at, std::uint64_t size);
  static constexpr std::uint64_t kMaxKeptBytes = 4 * 1024 * 1024;

  // Each sets the fault and returns false, so a reader can `return Fail(...)`.
  // Damage: "PLACE: WHAT (at byte AT)", AT where the file holds the wrong value.
  bool Fail(const std::string& place, const std::string& what, std::uint64_t at);
  bool NotPe(const std::string& what);
  bool NoMemory(const std::string& place, std::uint64_t bytes);

  CByteStream& File() { return m_file; }
  std::uint64_t FileSize() const { return m_fileSize; }
  std::uint16_t Machine() const { return m_machine; }
  bool Pe32Plus() const { return m_pe32Plus; }
  std::uint64_t ImageBase() const { return m_imageBase; }
  const PeFault& Fault() const { return m_fault; }

 private:
  // A run of addresses and the section the loader finds them in: the first of
  // the table that holds them. The runs are disjoint and sorted, so an address
  // is looked up by a binary search, whatever the table's size or order.
  struct SectionRun {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // past the last address
    const ImageSection* section = nullptr;
  };

  bool ReadDosHeader(std::uint64_t& peAt);
  bool ReadOptionalHeader();
  void IndexSections();
  std::string CutShort(const std::string& start, const FileSpan& span, std::uint64_t limit,
                       std::size_t got) const;

  CByteStream& m_file;
  PeFault m_fault;
  std::uint64_t m_fileSize = 0;
  std::uint64_t m_textLeft = 0;  // bytes the texts may still take: the file's, at most

  std::uint16_t m_machine = 0;
  bool m_pe32Plus = false;
  std::uint16_t m_sectionCount = 0;
  std::uint16_t m_optionalSize = 0;
  std::uint64_t m_fileHeaderAt = 0;
  std::uint64_t m_optionalAt = 0;
  std::uint64_t m_imageBase = 0;
  std::uint32_t m_sizeOfHeaders = 0;
  std::uint32_t m_directoryCount = 0;
  std::size_t m_directories = 0;  // where the data directories start in the optional header
  std::vector<ImageSection> m_sections;
  std::vector<SectionRun> m_runs;  // the sections' addresses, by address
};

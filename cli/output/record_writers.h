// The record sinks that write a file's members into a block output: display
// lines, or objects and rows through the field writers.
#pragma once

#include <string>
#include <string_view>

#include "import_line.h"
#include "output/demangled_record.h"
#include "output/field_writers.h"
#include "output/record_fields.h"
#include "runner/block_output.h"

// The display lines of one file, bare or after "PATH:"; with --demangle each
// name demangled where it is a C++ name, and whole.
class CTextSink : public ImportRecordSink {
 public:
  CTextSink(std::string prefix, CBlockOutput& out, bool demangle = false)
      : m_prefix(std::move(prefix)), m_out(out), m_demangle(demangle) {}

  void OnImportRecord(const ImportRecord& record) override {
    std::string& pending = m_out.Pending();
    if (!m_prefix.empty()) pending += m_prefix;
    if (m_demangle)
      AppendDemangledLine(record, m_demangled, pending);
    else
      AppendImportLine(record, pending);
    pending += '\n';
    m_out.PassOnIfFull();
  }

 private:
  std::string m_prefix;
  CBlockOutput& m_out;
  bool m_demangle;
  std::string m_demangled;
};

// One JSON object or TSV row per record of one file.
template <class Writer>
class CFieldSink : public ImportRecordSink {
 public:
  CFieldSink(std::string_view file, CBlockOutput& out, bool demangle = false)
      : m_out(out), m_demangle(demangle) {
    Writer::EscapePath(m_file, file);
    m_line.reserve(kMaxLineChars);
  }

  void OnImportRecord(const ImportRecord& record) override {
    FormatImportLine(record, m_line);
    Writer writer(m_out.Pending(), m_demangle);
    WriteRecord(writer, m_file, record, m_line,
                m_demangle ? DemangleRecord(record, m_demangled) : DemangledField{});
    m_out.PassOnIfFull();
  }

 private:
  CBlockOutput& m_out;
  bool m_demangle;
  std::string m_file;  // the path, escaped once for every record
  std::string m_line;
  std::string m_demangled;
};

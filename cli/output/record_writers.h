// The writers of record fields, one per form, and the record sinks that write
// a file's members with them into a block output.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "import_line.h"
#include "output/demangled_record.h"
#include "output/escape.h"
#include "output/record_fields.h"
#include "runner/block_output.h"

// JSON Lines: one object per record, its fields in order, absent ones left out.
// Bytes from the library are text where they are valid UTF-8; where not, the
// field is null and FIELD_bytes beside it holds their base64, as paths are.
class CJsonWriter {
 public:
  explicit CJsonWriter(std::string& out) : m_out(out) {}

  // The path's key and value: "file" and its text where the path is valid
  // UTF-8, else "file_bytes" and the base64 of its bytes.
  static void EscapePath(std::string& out, std::string_view path) { AppendJsonPath(out, path); }

  void Begin() { m_first = true; }
  void End() { m_out += "}\n"; }
  void Text(Field field, std::string_view bytes) {
    Key(field);
    AppendJsonText(m_out, Keys().bytes[static_cast<int>(field)], bytes);
  }
  void Path(Field, std::string_view escaped) {
    m_out += m_first ? '{' : ',';
    m_first = false;
    m_out += escaped;
  }
  void Word(Field field, std::string_view word) {
    Key(field);
    m_out += '"';
    m_out.append(word.data(), word.size());
    m_out += '"';
  }
  void Number(Field field, std::uint64_t value) {
    Key(field);
    AppendNumber(m_out, value);
  }
  void Null(Field field) {
    Key(field);
    m_out += "null";
  }
  void Absent(Field) {}

 private:
  // Each field's quoted name and colon, and its _bytes twin's, made once from
  // the field list: one append a key.
  struct KeyTable {
    std::array<std::string, kFieldCount> text;
    std::array<std::string, kFieldCount> bytes;
  };
  static const KeyTable& Keys() {
    static const KeyTable kKeys = [] {
      KeyTable keys;
      for (int f = 0; f < kFieldCount; ++f) {
        const std::string name(FieldName(static_cast<Field>(f)));
        keys.text[f] = '"' + name + "\":";
        keys.bytes[f] = '"' + name + "_bytes\":";
      }
      return keys;
    }();
    return kKeys;
  }

  void Key(Field field) {
    m_out += m_first ? '{' : ',';
    m_out += Keys().text[static_cast<int>(field)];
    m_first = false;
  }

  std::string& m_out;
  bool m_first = true;
};

// Tab-separated rows: every field a cell, in order, under a header of their names.
class CTsvWriter {
 public:
  explicit CTsvWriter(std::string& out) : m_out(out) {}

  static void EscapePath(std::string& out, std::string_view path) { AppendTsvField(out, path); }
  // The header line: the field names, each after `prefix` (--diff's "old_");
  // `demangled` among them with --demangle.
  static std::string Header(std::string_view prefix = {}, bool withDemangled = false);

  void Begin() { m_first = true; }
  void End() { m_out += '\n'; }
  void Text(Field, std::string_view bytes) {
    Cell();
    AppendTsvField(m_out, bytes);
  }
  void Path(Field, std::string_view escaped) {
    Cell();
    m_out += escaped;
  }
  void Word(Field, std::string_view word) {
    Cell();
    m_out.append(word.data(), word.size());
  }
  void Number(Field, std::uint64_t value) {
    Cell();
    AppendNumber(m_out, value);
  }
  void Null(Field) { Cell(); }
  void Absent(Field) { Cell(); }

 private:
  void Cell() {
    if (!m_first) m_out += '\t';
    m_first = false;
  }

  std::string& m_out;
  bool m_first = true;
};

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
    Writer writer(m_out.Pending());
    WriteRecordFields(writer, m_file, record, m_line,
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

// The writers of fields, one per form. A mode writes an object's values field
// by field in its list's order (output/field_list.h), the same calls for every
// form; the writer decides the syntax:
//   Begin(list) ... End()              an object (JSON) or row (TSV), its line end
//   BeginObject(field) ... EndObject() a field whose value is an object of its own
//   NullObject(field)                  such a field without its object
//   Text(field, bytes)                 bytes, escaped as the form escapes them
//   Path(field, path)                  a path, escaped on the way
//   EscapedPath(field, escaped)        a path the writer's EscapePath wrote before
//   Word(field, word)                  plain ASCII
//   TextList(field, items)             a list of bytes (strings or views)
//   Number(field, n), Bool(field, b)
//   Null(field)                        no value (JSON null, an empty cell)
//   Absent(field)                      not this object's field (left out of JSON, an empty cell)
// `field` is the list's enum (Field, ChangeField, ...): its value is its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "output/escape.h"
#include "output/field_list.h"

namespace field_writers {

template <class F>
constexpr std::size_t Place(F field) {
  return static_cast<std::size_t>(field);
}

// The lists of the objects a writer is inside, innermost last.
class CObjectStack {
 public:
  void Push(const FieldList& fields) {
    m_lists[m_depth] = &fields;
    m_first[m_depth] = true;
    ++m_depth;
  }
  void Pop() { --m_depth; }
  int Depth() const { return m_depth; }
  const FieldList& Top() const { return *m_lists[m_depth - 1]; }
  // Whether nothing is written in the innermost object yet, and from now on not.
  bool TakeFirst() {
    const bool first = m_first[m_depth - 1];
    m_first[m_depth - 1] = false;
    return first;
  }

 private:
  static constexpr int kMaxDepth = 4;  // a change's member is the deepest: 2
  const FieldList* m_lists[kMaxDepth] = {};
  bool m_first[kMaxDepth] = {};
  int m_depth = 0;
};

}  // namespace field_writers

// JSON Lines: one object per line, its fields in order, absent ones left out.
// Bytes from a library are text where they are valid UTF-8; where not, the
// field is null and FIELD_bytes beside it holds their base64, as paths are.
class CJsonWriter {
 public:
  // Made as CTsvWriter is; JSON leaves out what a form does not have, so
  // `withDemangled` changes nothing here.
  explicit CJsonWriter(std::string& out, bool /*withDemangled*/ = false) : m_out(out) {}

  // The path's key and value: "file" and its text where the path is valid
  // UTF-8, else "file_bytes" and the base64 of its bytes.
  static void EscapePath(std::string& out, std::string_view path) { AppendJsonPath(out, path); }

  void Begin(const FieldList& fields) { Open(fields); }
  void End() {
    Close();
    m_out += '\n';
  }
  template <class F>
  void BeginObject(F field) {
    const FieldList& outer = m_objects.Top();
    Key(field);
    Open(*outer[field_writers::Place(field)].fields);
  }
  void EndObject() { Close(); }
  template <class F>
  void NullObject(F field) {
    Null(field);
  }

  template <class F>
  void Text(F field, std::string_view bytes) {
    Key(field);
    AppendJsonText(m_out, m_objects.Top().JsonBytesKey(field_writers::Place(field)), bytes);
  }
  template <class F, class Items>
  void TextList(F field, const Items& items) {
    Key(field);
    bool utf8 = true;
    for (const auto& item : items) utf8 = utf8 && IsUtf8(item);
    if (!utf8) {
      m_out += "null,";
      m_out += m_objects.Top().JsonBytesKey(field_writers::Place(field));
    }
    m_out += '[';
    bool first = true;
    for (const auto& item : items) {
      if (!first) m_out += ',';
      first = false;
      if (utf8) {
        AppendJsonIfUtf8(m_out, item);
      } else {
        m_out += '"';
        AppendBase64(m_out, item);
        m_out += '"';
      }
    }
    m_out += ']';
  }
  template <class F>
  void Path(F, std::string_view path) {
    Comma();
    AppendJsonPath(m_out, path);
  }
  template <class F>
  void EscapedPath(F, std::string_view escaped) {
    Comma();
    m_out += escaped;
  }
  template <class F>
  void Word(F field, std::string_view word) {
    Key(field);
    m_out += '"';
    m_out.append(word.data(), word.size());
    m_out += '"';
  }
  template <class F>
  void Number(F field, std::uint64_t value) {
    Key(field);
    AppendNumber(m_out, value);
  }
  template <class F>
  void Bool(F field, bool value) {
    Key(field);
    m_out += value ? "true" : "false";
  }
  template <class F>
  void Null(F field) {
    Key(field);
    m_out += "null";
  }
  template <class F>
  void Absent(F) {}

 private:
  void Open(const FieldList& fields) {
    m_out += '{';
    m_objects.Push(fields);
  }
  void Close() {
    m_out += '}';
    m_objects.Pop();
  }
  void Comma() {
    if (!m_objects.TakeFirst()) m_out += ',';
  }
  template <class F>
  void Key(F field) {
    Comma();
    m_out += m_objects.Top().JsonKey(field_writers::Place(field));
  }

  std::string& m_out;
  field_writers::CObjectStack m_objects;
};

// Tab-separated rows: every field a cell, in order, an object's fields cells
// of the row, under a header of their names (TsvHeader).
class CTsvWriter {
 public:
  // `withDemangled`: the form has the `demangled` cells (--demangle), also in
  // an object left empty.
  explicit CTsvWriter(std::string& out, bool withDemangled = false)
      : m_out(out), m_withDemangled(withDemangled) {}

  static void EscapePath(std::string& out, std::string_view path) { AppendTsvField(out, path); }

  void Begin(const FieldList& fields) {
    m_first = true;
    m_objects.Push(fields);
  }
  void End() {
    m_objects.Pop();
    m_out += '\n';
  }
  template <class F>
  void BeginObject(F field) {
    m_objects.Push(*m_objects.Top()[field_writers::Place(field)].fields);
  }
  void EndObject() { m_objects.Pop(); }
  template <class F>
  void NullObject(F field) {
    const FieldList& inner = *m_objects.Top()[field_writers::Place(field)].fields;
    for (std::size_t cell = inner.CellCount(m_withDemangled); cell > 0; --cell) Cell();
  }

  template <class F>
  void Text(F, std::string_view bytes) {
    Cell();
    AppendTsvField(m_out, bytes);
  }
  template <class F, class Items>
  void TextList(F, const Items& items) {
    Cell();
    bool first = true;
    for (const auto& item : items) {
      if (!first) m_out += "\\|";
      first = false;
      AppendTsvField(m_out, item);
    }
  }
  template <class F>
  void Path(F field, std::string_view path) {
    Text(field, path);
  }
  template <class F>
  void EscapedPath(F, std::string_view escaped) {
    Cell();
    m_out += escaped;
  }
  template <class F>
  void Word(F, std::string_view word) {
    Cell();
    m_out.append(word.data(), word.size());
  }
  template <class F>
  void Number(F, std::uint64_t value) {
    Cell();
    AppendNumber(m_out, value);
  }
  template <class F>
  void Bool(F, bool value) {
    Cell();
    m_out += value ? "true" : "false";
  }
  template <class F>
  void Null(F) {
    Cell();
  }
  template <class F>
  void Absent(F) {
    Cell();
  }

 private:
  void Cell() {
    if (!m_first) m_out += '\t';
    m_first = false;
  }

  std::string& m_out;
  bool m_withDemangled;
  bool m_first = true;
  field_writers::CObjectStack m_objects;
};

// A form's fields, listed once: each field's name and kind. The JSON keys, the
// TSV header and the JSON schema in docs/schema/ all follow from such a list;
// the writers (output/field_writers.h) write a mode's values field by field.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class FieldList;

// How a field's value is written.
enum class FieldKind {
  Text,    // bytes from an input: a JSON string where they are valid UTF-8, else
           // null and NAME_bytes beside it with their base64; a TSV cell escaped
  Path,    // a path, its field named "file": in JSON "file", or "file_bytes" and
           // the base64 of a path that is no UTF-8; a TSV cell escaped
  Word,    // plain ASCII of quenlark's own (a word, a number in hex, a reason)
  Number,  // an unsigned integer
  Bool,    // true or false
  Object,  // an object of its own fields (JSON), their cells prefixed NAME_ (TSV)
  // A list of Texts (names, paths): a JSON array of strings where every item is
  // valid UTF-8, else null and NAME_bytes beside it with an array of every
  // item's base64; one TSV cell, each item escaped, joined by the two
  // characters "\|" (an escape no byte of an item is written as).
  TextList,
};

// Where a field may be without its value.
enum class Presence {
  Always,    // always there, with a value of its kind
  Nullable,  // always there, its value null where there is none
  Optional,  // left out of some objects (an empty TSV cell), never null
  Either,    // left out of some objects, null in others
  Absent,    // never in this shape of the object (an empty TSV cell)
};

struct FieldSpec {
  std::string_view name;
  FieldKind kind = FieldKind::Word;
  Presence presence = Presence::Always;
  // In the object of a file not read (the listing's kind "error"), where the
  // list has that shape too: its fields there, and a Word's one value there.
  Presence failure = Presence::Absent;
  std::string_view failureWord = {};
  // Part of the form only with --demangle (the `demangled` field).
  bool demangleOnly = false;
  // An Object's fields.
  const FieldList* fields = nullptr;
  // A Word's every value, where they are few; none: any.
  std::vector<std::string_view> (*words)() = nullptr;
  // An Object that may also be its list's shape of a file not read (a --diff
  // side that could not be read is the listing's error object).
  bool orFailure = false;
  // The field's one value as JSON writes it ("1"), where it has one.
  std::string_view constant = {};
  // A Word's values, where they are many, as a regular expression.
  std::string_view pattern = {};
  // A field never in the same object as this one (an import's hint and ordinal).
  std::string_view notWith = {};
};

constexpr bool MayBeNull(Presence presence) {
  return presence == Presence::Nullable || presence == Presence::Either;
}
constexpr bool MayBeAbsent(Presence presence) {
  return presence == Presence::Optional || presence == Presence::Either;
}

// One object's fields, in the order every form writes them, with each key as
// JSON writes it made once (one append a key).
class FieldList {
 public:
  FieldList(std::string_view name, std::initializer_list<FieldSpec> fields);
  FieldList(std::string_view name, std::vector<FieldSpec> fields);

  // What the object is, in a word ("member", "change", "problem").
  std::string_view Name() const { return m_name; }
  std::size_t Size() const { return m_fields.size(); }
  const FieldSpec& operator[](std::size_t field) const { return m_fields[field]; }
  // Whether the object has a second shape, for a file not read.
  bool HasFailureShape() const;

  // `"name":` and `"name_bytes":`.
  const std::string& JsonKey(std::size_t field) const { return m_keys[field]; }
  const std::string& JsonBytesKey(std::size_t field) const { return m_bytesKeys[field]; }

  // Whether the form has the field, and how many TSV cells the object takes
  // (an Object's own fields flattened into its cells).
  bool InForm(std::size_t field, bool withDemangled) const {
    return !m_fields[field].demangleOnly || withDemangled;
  }
  std::size_t CellCount(bool withDemangled) const;

  // The TSV header's names, each after `prefix`, tab-separated, without a line end.
  void AppendTsvNames(std::string& out, std::string_view prefix, bool withDemangled) const;

 private:
  std::string_view m_name;
  std::vector<FieldSpec> m_fields;
  std::vector<std::string> m_keys;
  std::vector<std::string> m_bytesKeys;
};

// The header line of a form whose rows are `fields`.
std::string TsvHeader(const FieldList& fields, bool withDemangled);

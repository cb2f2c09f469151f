/*
 * Turns field specs into ready JSON keys and TSV column names. CellCount and AppendTsvNames walk
 * the fields alike, skipping demangle-only ones unless asked for and descending into objects, so a
 * null object's empty cells match its header names.
 */
#include "output/field_list.h"

#include <utility>

FieldList::FieldList(std::string_view name, std::initializer_list<FieldSpec> fields)
    : FieldList(name, std::vector<FieldSpec>(fields)) {}

// The name, the specs' texts and the nested lists are held by view or pointer, so what they refer
// to must outlive this list.
FieldList::FieldList(std::string_view name, std::vector<FieldSpec> fields)
    : m_name(name), m_fields(std::move(fields)) {
  for (const FieldSpec& field : m_fields) {
    const std::string quoted = '"' + std::string(field.name);
    // Names go in unescaped: symbol gives "symbol": here and "symbol_bytes": next.
    m_keys.push_back(quoted + "\":");
    m_bytesKeys.push_back(quoted + "_bytes\":");
  }
}

bool FieldList::HasFailureShape() const {
  for (const FieldSpec& field : m_fields)
    if (field.failure != Presence::Absent) return true;
  return false;
}

std::size_t FieldList::CellCount(bool withDemangled) const {
  std::size_t cells = 0;
  for (std::size_t field = 0; field < Size(); ++field) {
    if (!InForm(field, withDemangled)) continue;
    const FieldSpec& spec = m_fields[field];
    cells += spec.kind == FieldKind::Object ? spec.fields->CellCount(withDemangled) : 1;
  }
  return cells;
}

void FieldList::AppendTsvNames(std::string& out, std::string_view prefix,
                               bool withDemangled) const {
  bool first = true;
  for (std::size_t field = 0; field < Size(); ++field) {
    if (!InForm(field, withDemangled)) continue;
    if (!first) out += '\t';
    first = false;
    const FieldSpec& spec = m_fields[field];
    std::string name(prefix);
    name += spec.name;
    // An object has no column itself: against becomes against_file and against_machine.
    if (spec.kind == FieldKind::Object)
      spec.fields->AppendTsvNames(out, name + '_', withDemangled);
    else
      out += name;
  }
}

std::string TsvHeader(const FieldList& fields, bool withDemangled) {
  std::string header;
  fields.AppendTsvNames(header, {}, withDemangled);
  return header + '\n';
}

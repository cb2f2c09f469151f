// Writes the JSON schema of each mode's objects from the field lists the
// writers write them by: docs/schema/*.schema.json are this program's output,
// and schema_test.py checks that they still are.
//
//   print_schemas OUTDIR   writes OUTDIR/listing.schema.json, diff.schema.json,
//                          against.schema.json, exports.schema.json,
//                          snapshot.schema.json
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "output/change_fields.h"
#include "output/export_fields.h"
#include "output/field_list.h"
#include "output/problem_fields.h"
#include "output/record_fields.h"
#include "output/snapshot_fields.h"

namespace {

// Pretty JSON, two spaces an indent, keys in the order written.
class CSchemaText {
 public:
  void Open(std::string_view key, char bracket = '{') {
    Key(key);
    m_out += bracket;
    ++m_depth;
    m_first = true;
  }
  void Close(char bracket = '}') {
    --m_depth;
    m_out += '\n';
    Indent();
    m_out += bracket;
    m_first = false;
  }
  // A member whose value is JSON text as it is.
  void Raw(std::string_view key, std::string_view json) {
    Key(key);
    m_out += json;
  }
  void String(std::string_view key, std::string_view text) { Raw(key, Quoted(text)); }
  const std::string& Text() const { return m_out; }

  static std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return quoted + '"';
  }

 private:
  void Key(std::string_view key) {
    if (m_depth > 0) {
      if (!m_first) m_out += ',';
      m_out += '\n';
      Indent();
    }
    m_first = false;
    if (!key.empty()) m_out += Quoted(key) + ": ";
  }
  void Indent() { m_out.append(2 * m_depth, ' '); }

  std::string m_out;
  int m_depth = 0;
  bool m_first = true;
};

std::string TypeOf(const FieldSpec& field) {
  switch (field.kind) {
    case FieldKind::Number:
      return "\"integer\"";
    case FieldKind::Bool:
      return "\"boolean\"";
    default:
      return "\"string\"";
  }
}

// The two shapes of an object: its own, and that of a file not read (the
// listing's kind "error"), where its list has one.
enum class Shape { Own, Failure };

Presence PresenceIn(const FieldSpec& field, Shape shape) {
  return shape == Shape::Own ? field.presence : field.failure;
}

std::string Quoted(const std::vector<std::string_view>& words) {
  std::string list;
  for (std::string_view word : words)
    list += (list.empty() ? "" : ", ") + CSchemaText::Quoted(word);
  return "[" + list + "]";
}

// The name of a list's shape for a file not read.
std::string FailureDef(const FieldList& fields) {
  return std::string(fields.Name()) + "_failure";
}

// A field's value: its kind's type, or null where the form may write null.
// Bytes (Text) are null also where they are no UTF-8, their base64 beside.
void WriteValue(CSchemaText& out, const FieldSpec& field, Shape shape) {
  out.Open(field.name);
  const bool mayBeNull = MayBeNull(PresenceIn(field, shape)) || field.kind == FieldKind::Text;
  if (field.kind == FieldKind::Object) {
    const std::string ref = CSchemaText::Quoted("#/$defs/" + std::string(field.fields->Name()));
    // A member of a file not read (a --diff side) is the listing's error object.
    std::string shapes = "{\"$ref\": " + ref + "}";
    if (field.orFailure)
      shapes += ", {\"$ref\": " + CSchemaText::Quoted("#/$defs/" + FailureDef(*field.fields)) + "}";
    if (mayBeNull) shapes += ", {\"type\": \"null\"}";
    if (shapes.find(',') != std::string::npos)
      out.Raw("oneOf", "[" + shapes + "]");
    else
      out.Raw("$ref", ref);
  } else if (field.kind == FieldKind::TextList) {
    // Null where an item is no UTF-8, the items' base64 beside.
    out.Raw("type", "[\"array\", \"null\"]");
    out.Raw("items", "{\"type\": \"string\"}");
  } else {
    out.Raw("type", mayBeNull ? "[" + TypeOf(field) + ", \"null\"]" : TypeOf(field));
    if (!field.constant.empty()) out.Raw("const", field.constant);
    if (!field.pattern.empty()) out.String("pattern", field.pattern);
    if (field.kind == FieldKind::Number) out.Raw("minimum", "0");
    if (shape == Shape::Failure && !field.failureWord.empty())
      out.String("const", field.failureWord);
    else if (field.words)
      out.Raw("enum",
              mayBeNull ? Quoted(field.words()).insert(1, "null, ") : Quoted(field.words()));
  }
  out.Close();
}

void WriteBase64(CSchemaText& out, std::string_view key) {
  out.Open(key);
  out.Raw("type", "\"string\"");
  out.String("contentEncoding", "base64");
  out.Close();
}

void WriteBase64List(CSchemaText& out, std::string_view key) {
  out.Open(key);
  out.Raw("type", "\"array\"");
  out.Raw("items", "{\"type\": \"string\", \"contentEncoding\": \"base64\"}");
  out.Close();
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
  return joined;
}

// One shape of an object: every field it has, those always there required,
// no other; a path is "file" or "file_bytes", never both.
void WriteObject(CSchemaText& out, std::string_view name, const FieldList& fields, Shape shape) {
  out.Open(name);
  out.String("type", "object");
  out.Open("properties");
  std::vector<std::string_view> required;
  bool hasPath = false;
  for (std::size_t i = 0; i < fields.Size(); ++i) {
    const FieldSpec& field = fields[i];
    const Presence presence = PresenceIn(field, shape);
    if (presence == Presence::Absent) continue;
    const std::string bytesKey = std::string(field.name) + "_bytes";
    if (field.kind == FieldKind::Path) {
      hasPath = true;
      WriteValue(out, FieldSpec{field.name}, shape);
      WriteBase64(out, bytesKey);
      continue;
    }
    WriteValue(out, field, shape);
    if (field.kind == FieldKind::Text) WriteBase64(out, bytesKey);
    if (field.kind == FieldKind::TextList) WriteBase64List(out, bytesKey);
    // --demangle adds `demangled`: the schema has it, never required.
    if (!MayBeAbsent(presence) && !field.demangleOnly) required.push_back(field.name);
  }
  out.Close();
  out.Raw("required", Quoted(required));
  // A path is "file" or "file_bytes", never both; a field and the one it
  // never goes with, not both.
  const std::string path = "[{\"required\": [\"file\"]}, {\"required\": [\"file_bytes\"]}]";
  std::vector<std::string> rules;
  if (hasPath) rules.push_back("{\"oneOf\": " + path + "}");
  for (std::size_t i = 0; i < fields.Size(); ++i) {
    const FieldSpec& field = fields[i];
    if (field.notWith.empty() || PresenceIn(field, shape) == Presence::Absent) continue;
    rules.push_back("{\"not\": {\"required\": " + Quoted({field.name, field.notWith}) + "}}");
  }
  if (rules.size() == 1 && hasPath)
    out.Raw("oneOf", path);
  else if (!rules.empty())
    out.Raw("allOf", "[" + Joined(rules) + "]");
  out.Raw("additionalProperties", "false");
  out.Close();
}

// Whether a field of `top` may hold `list`'s failure shape.
bool AnyOrFailure(const FieldList& top, const FieldList& list) {
  for (std::size_t i = 0; i < top.Size(); ++i)
    if (top[i].kind == FieldKind::Object && top[i].fields == &list && top[i].orFailure) return true;
  return false;
}

// Every object list reachable from `top`, each once, `top` first.
void Collect(const FieldList& top, std::vector<const FieldList*>& lists) {
  for (const FieldList* seen : lists)
    if (seen == &top) return;
  lists.push_back(&top);
  for (std::size_t i = 0; i < top.Size(); ++i)
    if (top[i].kind == FieldKind::Object) Collect(*top[i].fields, lists);
}

std::string Ref(const FieldList& list) {
  return "{\"$ref\": " + CSchemaText::Quoted("#/$defs/" + std::string(list.Name())) + "}";
}

void WriteHead(CSchemaText& out, std::string_view title) {
  out.Open({});
  out.String("$schema", "https://json-schema.org/draft/2020-12/schema");
  out.String("title", title);
  out.String("description",
             "One object a line (JSON Lines). The fields are written in this order; a name "
             "that is no UTF-8 is null, its bytes in base64 in NAME_bytes. Written by "
             "tests/cli/print_schemas from quenlark-dump's field lists.");
}

// A form of several kinds of object, each on lines of its own (a snapshot's).
std::string KindsSchema(std::string_view title, const std::vector<const FieldList*>& kinds) {
  CSchemaText out;
  WriteHead(out, title);
  std::vector<std::string> refs;
  for (const FieldList* kind : kinds) refs.push_back(Ref(*kind));
  out.Raw("oneOf", "[" + Joined(refs) + "]");
  out.Open("$defs");
  for (const FieldList* kind : kinds) WriteObject(out, kind->Name(), *kind, Shape::Own);
  out.Close();
  out.Close();
  return out.Text() + '\n';
}

// `also`: a second object the mode writes on its lines (--against's problem
// of a program's whole load beside a library's).
std::string Schema(std::string_view title, const FieldList& top, const FieldList* also = nullptr) {
  CSchemaText out;
  WriteHead(out, title);
  const std::string ref = CSchemaText::Quoted("#/$defs/" + std::string(top.Name()));
  // Only the objects a mode writes on their own lines have a failure's shape.
  if (also) {
    out.Raw("oneOf", "[" + Ref(top) + ", " + Ref(*also) + "]");
  } else if (top.HasFailureShape()) {
    out.Raw("oneOf", "[{\"$ref\": " + ref + "}, {\"$ref\": " +
                         CSchemaText::Quoted("#/$defs/" + FailureDef(top)) + "}]");
  } else {
    out.Raw("$ref", ref);
  }
  out.Open("$defs");
  std::vector<const FieldList*> lists;
  Collect(top, lists);
  if (also) Collect(*also, lists);
  for (const FieldList* list : lists) {
    WriteObject(out, list->Name(), *list, Shape::Own);
    if (list->HasFailureShape() && (list == &top || AnyOrFailure(top, *list)))
      WriteObject(out, FailureDef(*list), *list, Shape::Failure);
  }
  out.Close();
  out.Close();
  return out.Text() + '\n';
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: print_schemas OUTDIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  struct Mode {
    const char* file;
    const char* title;
    const FieldList& fields;
    const FieldList* also;
  };
  const Mode modes[] = {
      {"listing.schema.json", "quenlark-dump --json: a member of a library, or a file not read",
       RecordFields(), nullptr},
      {"diff.schema.json", "quenlark-dump --diff --json: a change between two libraries",
       ChangeFields(), nullptr},
      {"against.schema.json",
       "quenlark-dump --against --json: an import a DLL does not answer, or a problem of a "
       "program's whole load",
       ProblemFields(), &LoadProblemFields()},
      {"exports.schema.json",
       "quenlark-dump --exports --json: an export of a PE image, or a file not read",
       ExportFields(), nullptr},
  };
  for (const Mode& mode : modes) {
    if (!WriteFile(dir + "/" + mode.file, Schema(mode.title, mode.fields, mode.also))) {
      std::fprintf(stderr, "print_schemas: cannot write %s/%s\n", dir.c_str(), mode.file);
      return 1;
    }
  }
  const std::string snapshot = KindsSchema(
      "quenlark-dump --snapshot: a line of a snapshot of a DLL set",
      {&ModuleFields(), &ExportFields(), &RecordFields(), &ApiSetFields(), &SnapshotEndFields()});
  if (!WriteFile(dir + "/snapshot.schema.json", snapshot)) {
    std::fprintf(stderr, "print_schemas: cannot write %s/snapshot.schema.json\n", dir.c_str());
    return 1;
  }
  return 0;
}

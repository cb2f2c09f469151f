// The output layer on a small list of its own: one description, written as
// JSON and TSV by the same calls, an object inside an object and one left
// null, and the TSV header the list gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/field_list.h"
#include "output/field_writers.h"

namespace {

// Enumerators stand for positions in the field lists below, so both must keep the same order:
// Inner::Name is 1, and "name" is the second field. The compiler does not check this.
enum class Inner { File, Name, Extra };
enum class Outer { Word, Count, Flag, Missing, Gone, Inside, Empty };

const FieldList& InnerFields() {
  // A function-local static is built on first use and lives until the program ends, so OuterFields
  // can keep a pointer to this list. The last `true` marks "extra" as a field for demangled output
  // alone.
  static const FieldList kFields(
      "inner", {
                   {"file", FieldKind::Path},
                   {"name", FieldKind::Text},
                   {"extra", FieldKind::Text, Presence::Nullable, Presence::Absent, {}, true},
               });
  return kFields;
}

const FieldList& OuterFields() {
  // "inside" and "empty" share one inner list. In TSV they stay apart through the outer name put
  // before each inner one, as in inside_file and empty_file.
  static const FieldList kFields("outer", {
                                              {"word", FieldKind::Word},
                                              {"count", FieldKind::Number},
                                              {"flag", FieldKind::Bool},
                                              {"missing", FieldKind::Number, Presence::Nullable},
                                              {"gone", FieldKind::Text, Presence::Optional},
                                              {"inside",
                                               FieldKind::Object,
                                               Presence::Always,
                                               Presence::Absent,
                                               {},
                                               false,
                                               &InnerFields()},
                                              {"empty",
                                               FieldKind::Object,
                                               Presence::Nullable,
                                               Presence::Absent,
                                               {},
                                               false,
                                               &InnerFields()},
                                          });
  return kFields;
}

// One object by the calls every form gets; `name` is a library's bytes.
template <class Writer>
std::string Write(const std::string& name, bool withDemangled) {
  // The string is declared before the writer that fills it, so it is destroyed after it.
  std::string out;
  Writer writer(out, withDemangled);
  writer.Begin(OuterFields());
  writer.Word(Outer::Word, "plain");
  writer.Number(Outer::Count, 42);
  writer.Bool(Outer::Flag, true);
  // Null and Absent differ in JSON alone: "missing" is written as null and "gone" leaves no key.
  // In TSV both are an empty cell, which keeps the later columns in place.
  writer.Null(Outer::Missing);
  writer.Absent(Outer::Gone);
  writer.BeginObject(Outer::Inside);
  writer.Path(Inner::File, "a\tb.lib");
  writer.Text(Inner::Name, name);
  // The call is made under the same condition as the column exists, so values and header stay
  // aligned.
  if (withDemangled) writer.Null(Inner::Extra);
  writer.EndObject();
  // JSON gets one null, while TSV needs an empty cell for each inner field: two without the
  // demangled field and three with it.
  writer.NullObject(Outer::Empty);
  writer.End();
  return out;
}

TEST(FieldWriters, OneDescriptionEveryForm) {
  struct Case {
    const char* label;
    std::string name;
    bool withDemangled;
    std::string json;
    std::string tsv;
  };
  // In the second case the bytes e9 74 e9 are not UTF-8, so JSON writes null for the name and
  // their base64, 6XTp, under name_bytes. TSV passes the same bytes through unchanged.
  const Case cases[] = {
      {"text", "Open\\Widget", false,
       R"({"word":"plain","count":42,"flag":true,"missing":null,"inside":{"file":"a\tb.lib",)"
       R"("name":"Open\\Widget"},"empty":null})"
       "\n",
       "plain\t42\ttrue\t\t\ta\\tb.lib\tOpen\\\\Widget\t\t\n"},
      {"bytes that are no UTF-8", "\xe9t\xe9", false,
       R"({"word":"plain","count":42,"flag":true,"missing":null,"inside":{"file":"a\tb.lib",)"
       R"("name":null,"name_bytes":"6XTp"},"empty":null})"
       "\n",
       "plain\t42\ttrue\t\t\ta\\tb.lib\t\xe9t\xe9\t\t\n"},
      // The field of --demangle only: in the object, and an empty object's
      // cells one more.
      {"with the demangled field", "x", true,
       R"({"word":"plain","count":42,"flag":true,"missing":null,"inside":{"file":"a\tb.lib",)"
       R"("name":"x","extra":null},"empty":null})"
       "\n",
       "plain\t42\ttrue\t\t\ta\\tb.lib\tx\t\t\t\t\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Write<CJsonWriter>(c.name, c.withDemangled), c.json);
    EXPECT_EQ(Write<CTsvWriter>(c.name, c.withDemangled), c.tsv);
  }
}

TEST(FieldWriters, TsvHeaderFromTheList) {
  EXPECT_EQ(TsvHeader(OuterFields(), false),
            "word\tcount\tflag\tmissing\tgone\tinside_file\tinside_name\tempty_file\tempty_name\n");
  EXPECT_EQ(TsvHeader(OuterFields(), true),
            "word\tcount\tflag\tmissing\tgone\tinside_file\tinside_name\tinside_extra\t"
            "empty_file\tempty_name\tempty_extra\n");
  // Five plain fields and two objects of two cells make 9. The demangled field adds one cell to
  // each object, which makes 11.
  EXPECT_EQ(OuterFields().CellCount(false), 9u);
  EXPECT_EQ(OuterFields().CellCount(true), 11u);
}

TEST(FieldWriters, KeysMadeFromTheNames) {
  // The key text includes its quotes and the colon, ready to be written before a value. The second
  // form holds the bytes of a text that is not UTF-8.
  EXPECT_EQ(InnerFields().JsonKey(static_cast<std::size_t>(Inner::Name)), "\"name\":");
  EXPECT_EQ(InnerFields().JsonBytesKey(static_cast<std::size_t>(Inner::Name)), "\"name_bytes\":");
}

}  // namespace

namespace {

enum class Listed { Steps };

const FieldList& ListedFields() {
  static const FieldList kFields("listed", {{"steps", FieldKind::TextList}});
  return kFields;
}

template <class Writer>
std::string WriteList(const std::vector<std::string>& items) {
  std::string out;
  // The demangled flag is left to the constructor's default, as this list has no such field.
  Writer writer(out);
  writer.Begin(ListedFields());
  writer.TextList(Listed::Steps, items);
  writer.End();
  return out;
}

}  // namespace

// A list of names: a JSON array where every item is UTF-8, else null and the
// base64 of every item beside it; one TSV cell, the items escaped and joined
// by "\|", which no item's bytes are written as.
TEST(FieldWriters, ListsOfTexts) {
  struct Case {
    const char* label;
    std::vector<std::string> items;
    std::string json;
    std::string tsv;
  };
  // An empty list is [] in JSON, not null, and an empty cell in TSV. In the last case the item's
  // own backslash is doubled, giving a\\|b, and the join adds \| before c. A reader going from the
  // left takes the doubled backslash as one character, so the bar after it does not separate.
  const Case cases[] = {
      {"none", {}, "{\"steps\":[]}\n", "\n"},
      {"one",
       {"NTDLL.RtlAllocateHeap"},
       "{\"steps\":[\"NTDLL.RtlAllocateHeap\"]}\n",
       "NTDLL.RtlAllocateHeap\n"},
      {"two, one with a quote and a tab",
       {"a\"b", "c\td"},
       "{\"steps\":[\"a\\\"b\",\"c\\td\"]}\n",
       "a\"b\\|c\\td\n"},
      {"an item that is no UTF-8: every item in base64",
       {"ok", "\xff"},
       "{\"steps\":null,\"steps_bytes\":[\"b2s=\",\"/w==\"]}\n",
       "ok\\|\xff\n"},
      {"an item that holds the separator's bytes stays apart from it",
       {"a\\|b", "c"},
       "{\"steps\":[\"a\\\\|b\",\"c\"]}\n",
       "a\\\\|b\\|c\n"},
  };
  // Both writers get the same items, so a row shows how one list looks in each form.
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(WriteList<CJsonWriter>(row.items), row.json);
    EXPECT_EQ(WriteList<CTsvWriter>(row.items), row.tsv);
  }
}

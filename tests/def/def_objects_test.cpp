// --def's object members: which are the descriptor objects every import library
// carries for its DLLs (rebuilt by the command, so not skipped work), and the
// collector that tells them apart while the walk reads the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builder.h"
#include "byte_stream.h"
#include "def/def_import.h"
#include "def/def_objects.h"
#include "gnu_archive_builder.h"
#include "inputs/read_input.h"

namespace {

constexpr std::int16_t kUndefined = 0;
constexpr std::uint8_t kStatic = 3;

CoffSection Section(const std::string& name) {
  CoffSection section;
  section.name = name;
  section.data = std::string(8, '\0');
  return section;
}

// `section` is the 1-based position in the object's `sections`, with 0 for a name the object
// refers to but does not define. Storage class 2, the default, is COFF's external class: other
// objects can see the name.
CoffSymbol Symbol(const std::string& name, std::int16_t section, std::uint8_t storage = 2) {
  CoffSymbol symbol;
  symbol.name = name;
  symbol.section = section;
  symbol.storageClass = storage;
  return symbol;
}

// The three objects llvm-dlltool and llvm-lib write for widgets.dll.
CoffObjectBuilder ImportDescriptor() {
  CoffObjectBuilder object;
  object.sections = {Section(".idata$2"), Section(".idata$6")};
  // Section 1 is .idata$2 and 2 is .idata$6, by the order of the line above. The last two symbols
  // are undefined here; NullDescriptor and NullThunk define them, which is how a linker that takes
  // this object pulls in the other two.
  object.symbols = {Symbol("__IMPORT_DESCRIPTOR_widgets", 1), Symbol(".idata$6", 2, kStatic),
                    Symbol("__NULL_IMPORT_DESCRIPTOR", kUndefined),
                    Symbol("\x7fwidgets_NULL_THUNK_DATA", kUndefined)};
  return object;
}

CoffObjectBuilder NullDescriptor() {
  CoffObjectBuilder object;
  object.sections = {Section(".idata$3")};
  object.symbols = {Symbol("__NULL_IMPORT_DESCRIPTOR", 1)};
  return object;
}

CoffObjectBuilder NullThunk() {
  CoffObjectBuilder object;
  object.sections = {Section(".idata$5"), Section(".idata$4")};
  // The hex escape ends at the 'w', which is no hex digit. A DLL name starting with a to f would
  // be read into the escape, so its literal would have to be split after the mark.
  object.symbols = {Symbol("\x7fwidgets_NULL_THUNK_DATA", 1)};
  return object;
}

// Apart from the plain code object, each row expecting false is an accepted object with one point
// changed, so a failing label names the rule that broke.
TEST(DescriptorObjects, TheThreeAndNothingElse) {
  CoffObjectBuilder debugInfo = NullDescriptor();  // as the Microsoft tools write it
  debugInfo.sections.insert(debugInfo.sections.begin(), Section(".debug$S"));
  // The inserted section takes number 1 and moves .idata$3 to 2; left at 1, the symbol would be
  // defined in .debug$S.
  debugInfo.symbols[0].section = 2;
  CoffObjectBuilder code = StaticObject(0x8664, "OpenWidget");
  CoffObjectBuilder moreDefined = NullDescriptor();
  moreDefined.symbols.push_back(Symbol("widget_count", 1));
  CoffObjectBuilder otherSection = NullDescriptor();
  otherSection.sections.push_back(Section(".text"));
  CoffObjectBuilder nothingDefined = NullDescriptor();
  nothingDefined.symbols[0].section = kUndefined;
  CoffObjectBuilder staticOnly = NullDescriptor();
  staticOnly.symbols[0].storageClass = kStatic;
  CoffObjectBuilder thunkWithoutMark = NullThunk();
  thunkWithoutMark.symbols[0].name = "widgets_NULL_THUNK_DATA";
  CoffObjectBuilder damaged = NullDescriptor();
  // At COFF's 18 bytes a symbol record, 1000 of them need 18,000 bytes, far more than this
  // one-section object has.
  damaged.symbolCount = 1000;  // runs past the object's end
  const struct {
    const char* label;
    CoffObjectBuilder object;
    bool descriptor;
  } cases[] = {
      {"the import descriptor", ImportDescriptor(), true},
      {"the null import descriptor", NullDescriptor(), true},
      {"the null thunk", NullThunk(), true},
      {"with a .debug$S section, as the Microsoft tools write it", debugInfo, true},
      {"code", code, false},
      {"a descriptor that defines something more", moreDefined, false},
      {"a section that is no import section", otherSection, false},
      {"nothing defined", nothingDefined, false},
      {"a static symbol only", staticOnly, false},
      {"a thunk's name without its 0x7f mark", thunkWithoutMark, false},
      {"a damaged object", damaged, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    // Kept in a variable because the call below gets a bare pointer into these bytes.
    const std::string bytes = row.object.Build();
    EXPECT_EQ(IsImportDescriptorObject(reinterpret_cast<const unsigned char*>(bytes.data()),
                                       bytes.size()),
              row.descriptor);
  }
}

ShortImport Named(const std::string& name) {
  ShortImport import;
  import.importName = name;
  import.machine = 0x8664;
  return import;
}

// A whole library read as --def reads it: the objects looked at while the
// walk runs, and the walk goes on where it was.
TEST(DescriptorObjects, CountedWhileTheWalkReadsTheLibrary) {
  // Three descriptor objects, one code object and two imports. Both imports stand after objects,
  // so they are found only if the walk resumes at the right place once an object has been looked
  // into.
  ArchiveBuilder library;
  library.members.push_back(ObjectMember(ImportDescriptor().Build()));
  library.members.push_back(ObjectMember(NullDescriptor().Build()));
  library.members.push_back(ObjectMember(NullThunk().Build()));
  library.members.push_back(ImportMember(Named("OpenWidget")));
  library.members.push_back(ObjectMember(StaticObject(0x8664, "Helper").Build()));
  library.members.push_back(ImportMember(Named("CloseWidget")));
  const std::string bytes = library.Build();
  const struct {
    const char* label;
    std::string padding;  // after the archive: a file read whole or in blocks
  } files[] = {
      {"read whole", ""},
      {"read in blocks", std::string(2 * 1024 * 1024, '\0')},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.label);
    CTempFile temp(bytes + file.padding);
    DumpInput input;
    input.shown = input.text = "lib.lib";
    input.path = temp.Path();
    // ReadInput walks the archive on this stream and `descriptors` is built on it too, so looking
    // into an object must not disturb the walk. Locals are destroyed in reverse order, so the
    // collector, which is given a pointer to `descriptors`, goes first.
    CByteStream stream;
    CDescriptorObjects descriptors(stream);
    CDefCollector collector(&descriptors);
    const InputResult read = ReadInput(input, stream, collector);
    ASSERT_TRUE(read.Ok());
    EXPECT_EQ(collector.ObjectCount(), 1u);  // the code object
    std::vector<std::string> symbols;
    for (const DefImport& import : collector.Imports()) symbols.push_back(import.symbol);
    EXPECT_EQ(symbols, (std::vector<std::string>{"OpenWidget", "CloseWidget"}));
  }
}

}  // namespace

/*
 * Reads one line of a snapshot into a SnapshotObject. ReadObject has the parser split the line
 * into fields, ReadHead settles the kind, version and format, and ReadBody passes the rest to the
 * reader of that kind. They share one CFieldCheck, which marks each field it takes and keeps the
 * first fault in the object's error; once a fault is there, further reads return false at once. At
 * the end, a field nobody took is a fault too. Parser and object are reused from line to line, so
 * Reset comes first, and text is swapped out of the parser's fields instead of copied.
 */
#include "snapshot/snapshot_object.h"

#include "coff_format.h"
#include "output/export_fields.h"
#include "output/record_fields.h"
#include "output/snapshot_fields.h"

namespace sk = snapshot::kind;

namespace {

// The keys, as the field lists name them.
std::string_view Key(ModuleField field) {
  // The enum's type chooses the field list, so ModuleField::Dll and Field::Dll are looked up in
  // different lists.
  return KeyOf(ModuleFields(), field);
}
std::string_view Key(ExportField field) {
  return KeyOf(ExportFields(), field);
}
std::string_view Key(Field field) {
  return KeyOf(RecordFields(), field);
}
std::string_view Key(ApiSetField field) {
  return KeyOf(ApiSetFields(), field);
}
std::string_view Key(SnapshotEndField field) {
  return KeyOf(SnapshotEndFields(), field);
}

// Standard base64 with padding, as the JSON writers give bytes that are no
// UTF-8. False for anything else.
bool DecodeBase64(std::string_view text, std::string& bytes) {
  // Four characters carry three bytes, so padded base64 comes in whole groups of four. Empty text
  // passes and gives no bytes.
  if (text.size() % 4 != 0) return false;
  // A bad character further on leaves the bytes decoded so far in here, so a caller must go by the
  // return value.
  bytes.clear();
  std::uint32_t group = 0;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    int value = 0;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else if (c == '=' && i + 2 >= text.size() && (padding > 0 || i % 4 >= 2))
      ++padding;
    else
      return false;
    // Once padding has begun only more of it may follow: in "QQ=A" the third character counts as
    // padding, and the "A" is refused here.
    if (padding > 0 && c != '=') return false;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (i % 4 != 3) continue;
    // "TWE=" has the values 19, 22, 4 and 0, which make the group 0x4d6100. Its bytes are 0x4d,
    // 0x61 and 0, and with one padding character only the first two are kept: "Ma".
    const char three[] = {static_cast<char>(group >> 16), static_cast<char>(group >> 8),
                          static_cast<char>(group)};
    bytes.append(three, 3 - padding);
    group = 0;
  }
  return true;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The checks of one line's fields against what its kind has; the first
// fault is kept, worded.
class CFieldCheck {
 public:
  // Both are held by reference and must outlive the check. The error must be empty at the start,
  // or every read would be refused as if a fault had come before it.
  CFieldCheck(CSnapshotLine& line, std::string& error) : m_line(line), m_error(error) {}

  bool Ok() const { return m_error.empty(); }

  // Text, or null with "NAME_bytes" beside it: the bytes either way.
  bool Text(std::string_view key, std::string& out) {
    bool isNull = false;
    if (!TextOrNull(key, out, isNull)) return false;
    // Null with its bytes beside it comes back as not null, so only a bare null goes on to the
    // fault below.
    if (!isNull) return true;
    return Fail("field " + Quoted(key) + " is null, where text is wanted");
  }
  // Text, null, or null with "NAME_bytes" beside it (that is text).
  bool TextOrNull(std::string_view key, std::string& out, bool& isNull);
  // A path: "file" as text, or "file_bytes" in its place.
  bool Path(std::string& out);
  bool Count(std::string_view key, std::uint64_t max, std::uint64_t& out);
  // On null `out` keeps the value it had, so a caller sets it beforehand or looks at isNull.
  bool CountOrNull(std::string_view key, std::uint64_t max, std::uint64_t& out, bool& isNull);
  // Whether the field is there at all.
  bool Has(std::string_view key) { return m_line.Find(key) != nullptr; }
  // After the checks: every field was one its kind has.
  bool NoOthers(std::string_view kind) {
    // A check that failed stopped early and left fields untaken that the kind does have; naming
    // one of those as unknown would mislead.
    if (!Ok()) return false;
    const LineField* other = m_line.Unused();
    if (!other) return true;
    return Fail("unknown field " + Quoted(other->key) + " in an object of kind " + Quoted(kind));
  }
  // Returns false so that a check can end with it. Later words are dropped, since they may only
  // follow from the first fault.
  bool Fail(std::string words) {
    if (m_error.empty()) m_error = std::move(words);
    return false;
  }

 private:
  // A field that is absent is a fault here, even for the readers that allow null: a value that is
  // not there has to be written as null. Taking the field marks it used, which is what NoOthers
  // goes by.
  LineField* Take(std::string_view key) {
    LineField* field = m_line.Find(key);
    if (!field && Ok()) Fail("no field " + Quoted(key));
    if (field) field->used = true;
    return field;
  }

  CSnapshotLine& m_line;
  std::string& m_error;
  // A member so that the names built for one line share a buffer; the fault messages quote it too.
  std::string m_bytesKey;
};

// Text gives itself; null with base64 beside it gives the decoded bytes and isNull false; null
// alone empties `out` and sets isNull. Anything else is a fault.
bool CFieldCheck::TextOrNull(std::string_view key, std::string& out, bool& isNull) {
  if (!Ok()) return false;
  LineField* field = Take(key);
  if (!field) return false;
  LineField* bytes = nullptr;
  // Skips building a second name and searching for it, for every text field of a line that has no
  // such keys.
  if (m_line.HasBytesKeys()) {
    m_bytesKey.assign(key.data(), key.size());
    m_bytesKey += snapshot::kBytesSuffix;
    bytes = m_line.Find(m_bytesKey);
    // Without this NoOthers would refuse the companion field as unknown.
    if (bytes) bytes->used = true;
  }
  isNull = false;
  if (field->type == JsonValueType::Text) {
    // Two values for one field: nothing would tell which of them counts.
    if (bytes) return Fail("field " + Quoted(m_bytesKey) + " beside text in " + Quoted(key));
    // The parser's field gets the old buffer of `out` in exchange, so a key can be read this way
    // only once per line.
    out.swap(field->text);
    return true;
  }
  if (field->type != JsonValueType::Null)
    return Fail("field " + Quoted(key) + " is neither text nor null");
  if (!bytes) {
    out.clear();
    isNull = true;
    return true;
  }
  if (bytes->type != JsonValueType::Text || !DecodeBase64(bytes->text, out))
    return Fail("field " + Quoted(m_bytesKey) + " is not base64 text");
  return true;
}

bool CFieldCheck::Path(std::string& out) {
  if (!Ok()) return false;
  m_bytesKey.assign(Key(ModuleField::File).data(), Key(ModuleField::File).size());
  m_bytesKey += snapshot::kBytesSuffix;
  // Find and not Take, because a missing "file" is no fault while its bytes stand in its place.
  // Here the bytes replace the field, where TextOrNull wants them beside a null.
  LineField* text = m_line.Find(Key(ModuleField::File));
  LineField* bytes = m_line.HasBytesKeys() ? m_line.Find(m_bytesKey) : nullptr;
  if (text && bytes) return Fail("fields \"file\" and " + Quoted(m_bytesKey) + " both given");
  if (!text && !bytes) return Fail("no field \"file\"");
  LineField& field = text ? *text : *bytes;
  field.used = true;
  // Null is refused here as well: a path has no null form.
  if (field.type != JsonValueType::Text) return Fail("field " + Quoted(field.key) + " is not text");
  if (text) {
    out.swap(field.text);
    return true;
  }
  if (!DecodeBase64(field.text, out)) return Fail("field " + Quoted(m_bytesKey) + " is not base64");
  return true;
}

bool CFieldCheck::CountOrNull(std::string_view key, std::uint64_t max, std::uint64_t& out,
                              bool& isNull) {
  if (!Ok()) return false;
  LineField* field = Take(key);
  if (!field) return false;
  isNull = field->type == JsonValueType::Null;
  if (isNull) return true;
  // The bound is inclusive: with kMax16, 65535 passes and 65536 does not. The type is tested
  // first, as only a Count field has a meaningful count.
  if (field->type != JsonValueType::Count || field->count > max)
    return Fail("field " + Quoted(key) + " is not a whole number from 0 to " + std::to_string(max));
  out = field->count;
  return true;
}

bool CFieldCheck::Count(std::string_view key, std::uint64_t max, std::uint64_t& out) {
  bool isNull = false;
  if (!CountOrNull(key, max, out, isNull)) return false;
  if (!isNull) return true;
  return Fail("field " + Quoted(key) + " is null, where a number is wanted");
}

// Because values are held to these bounds first, the readers' casts to 16 and 32 bits lose
// nothing.
constexpr std::uint64_t kMax16 = 0xffff;
constexpr std::uint64_t kMax32 = 0xffffffff;
// A count no snapshot reaches; past it, a count is damage, not a size.
constexpr std::uint64_t kMaxCount = std::uint64_t{1} << 40;

bool CheckVersion(CFieldCheck& check) {
  std::uint64_t version = 0;
  // A module and the end both give their version under this key. Only the very version read here
  // passes; an older and a newer one are told apart just in the wording.
  if (!check.Count(Key(ModuleField::Version), kMaxCount, version)) return false;
  const std::string reads = std::to_string(snapshot::kVersion);
  if (version > snapshot::kVersion)
    return check.Fail("snapshot version " + std::to_string(version) +
                      " is newer than this quenlark-dump reads (" + reads + ")");
  if (version < snapshot::kVersion)
    return check.Fail("snapshot version " + std::to_string(version) +
                      " is none that quenlark-dump wrote (it reads " + reads + ")");
  return true;
}

// The fields of a record that repeat its module's.
bool ReadEcho(CFieldCheck& check, SnapshotObject& object, bool withDll, bool withMachine) {
  // The flags say which of these fields the kind has. One it lacks is not asked for, so if the
  // line gives it, NoOthers refuses it.
  if (!check.Path(object.file)) return false;
  if (withDll && !check.TextOrNull(Key(ModuleField::Dll), object.dll, object.dllNull)) return false;
  return !withMachine ||
         check.TextOrNull(Key(ModuleField::Machine), object.machine, object.machineNull);
}

bool ReadModule(CFieldCheck& check, SnapshotObject& object) {
  // Not looked at afterwards: null leaves the failure text empty, and an empty text means no
  // failure.
  bool isNull = false;
  if (!ReadEcho(check, object, true, true) ||
      !check.Count(Key(ModuleField::Exports), kMaxCount, object.exports) ||
      !check.Count(Key(ModuleField::Imports), kMaxCount, object.imports) ||
      !check.Count(Key(ModuleField::ApiSets), kMaxCount, object.apiSets) ||
      !check.TextOrNull(Key(ModuleField::Error), object.failure, isNull) ||
      !check.TextOrNull(Key(ModuleField::ImportsError), object.importsFailure, isNull) ||
      !check.TextOrNull(Key(ModuleField::ApiSetsError), object.apiSetsFailure, isNull))
    return false;
  // Also sets machineNumber, which stays 0 from Reset where the machine is null.
  if (!object.machineNull && !coff::MachineOfName(object.machine, object.machineNumber))
    return check.Fail(
        "field \"machine\" is no machine's name (\"i386\", \"x86-64\", \"arm64\", "
        "..., or \"0x\" and the number in lower-case hex)");
  // Only the module's own error excuses a missing machine; a failure of its imports or API sets
  // does not.
  if (object.machineNull && object.failure.empty())
    return check.Fail("field \"machine\" is null for a module read without an error");
  return true;
}

bool ReadExport(CFieldCheck& check, SnapshotObject& object) {
  // Read at 64 bits and narrowed once checked. A forwarded export has a null RVA and so keeps the
  // 0 given here.
  std::uint64_t ordinal = 0, rva = 0;
  bool nameNull = false, rvaNull = false, forwardNull = false, typeNull = false;
  std::string type;
  if (!check.Count(Key(ExportField::Ordinal), kMax32, ordinal) ||
      !check.TextOrNull(Key(ExportField::ExportName), object.name, nameNull) ||
      !check.CountOrNull(Key(ExportField::Rva), kMax32, rva, rvaNull) ||
      !check.TextOrNull(Key(ExportField::ForwardedTo), object.forwarder, forwardNull) ||
      !check.TextOrNull(Key(ExportField::Type), type, typeNull))
    return false;
  // The word is checked and then dropped: the object has no place for it.
  if (!typeNull && type != snapshot::word::kCode && type != snapshot::word::kData)
    return check.Fail("field \"type\" is " + Quoted(type) +
                      ", where \"code\", \"data\" or null is wanted");
  // An export has either a forward or an RVA, never both. An RVA of 4096 with a null type passes,
  // as does a forward with both null; a forward with an RVA of 4096 fails here, and all three null
  // fails below.
  if (!forwardNull && (!rvaNull || !typeNull))
    return check.Fail("a forwarded export with an RVA or a type");
  if (forwardNull && rvaNull) return check.Fail("an export with neither an RVA nor a forward");
  object.ordinal = static_cast<std::uint32_t>(ordinal);
  object.rva = static_cast<std::uint32_t>(rva);
  object.forwarded = !forwardNull;
  return ReadEcho(check, object, true, true);
}

// An import's name: by name its hint, symbol and import name (the same
// name); by ordinal its ordinal, and neither name.
bool ReadImportName(CFieldCheck& check, SnapshotObject& object) {
  ModuleImport& import = object.import;
  // Borrowed only until this returns: ReadImport next reads the line's text into the same string.
  std::string& nameType = object.scratch;
  bool symbolNull = false, nameNull = false;
  if (!check.Text(Key(Field::NameType), nameType) ||
      !check.TextOrNull(Key(Field::Symbol), object.symbol, symbolNull) ||
      !check.TextOrNull(Key(Field::ImportName), import.name, nameNull))
    return false;
  import.byOrdinal = nameType == snapshot::word::kByOrdinal;
  if (!import.byOrdinal && nameType != snapshot::word::kByName)
    return check.Fail("field \"name_type\" is " + Quoted(nameType) +
                      ", where \"name\" or \"ordinal\" is wanted");
  std::uint64_t number = 0;
  if (import.byOrdinal) {
    if (!nameNull || !symbolNull) return check.Fail("an import by ordinal with a name");
    // The hint has to be absent, not null. NoOthers would refuse it too, but only as an unknown
    // field.
    if (check.Has(Key(Field::Hint))) return check.Fail("an import by ordinal with a hint");
    // A PE import holds an ordinal in 16 bits, so the bound is tighter than the one for an
    // export's ordinal.
    if (!check.Count(Key(Field::Ordinal), kMax16, number)) return false;
    import.ordinal = static_cast<std::uint32_t>(number);
    return true;
  }
  if (nameNull || symbolNull) return check.Fail("an import by name without a name");
  // The writer gives the name twice, and the two must agree byte for byte.
  if (object.symbol != import.name)
    return check.Fail("an import by name whose symbol is not its import name");
  if (check.Has(Key(Field::Ordinal))) return check.Fail("an import by name with an ordinal");
  if (!check.Count(Key(Field::Hint), kMax16, number)) return false;
  import.hint = static_cast<std::uint16_t>(number);
  return true;
}

// An import as a program's listing writes it: the listing's record, of a PE
// image (no type). Its member and offset are kept for the record a whole
// load's problem names; its line is the listing's, not read.
bool ReadImport(CFieldCheck& check, SnapshotObject& object) {
  ModuleImport& import = object.import;
  import.table =
      object.kind == SnapshotKind::DelayImport ? ImportTable::DelayImport : ImportTable::Import;
  std::uint64_t member = 0;
  bool typeNull = false;
  // The type and the line go into scratch and are not kept, but they must still be taken, or
  // NoOthers would refuse them.
  if (!check.Count(Key(Field::Member), kMax32, member) ||
      !check.Count(Key(Field::Offset), kMaxCount, import.offset) ||
      !check.TextOrNull(Key(Field::Type), object.scratch, typeNull) ||
      !ReadImportName(check, object) || !check.Text(Key(Field::Dll), import.dll) ||
      !check.Text(Key(Field::Line), object.scratch))
    return false;
  if (!typeNull) return check.Fail("field \"type\" of a PE image's import is not null");
  import.index = static_cast<std::uint32_t>(member);
  // Without the DLL: an import's own Dll field has been read into import.dll, and object.dll stays
  // null.
  return ReadEcho(check, object, false, true);
}

bool ReadApiSet(CFieldCheck& check, SnapshotObject& object) {
  bool importerNull = false, hostNull = false;
  if (!check.Count(Key(ApiSetField::Set), kMaxCount, object.set) ||
      !check.Text(Key(ApiSetField::Name), object.setName) ||
      !check.Text(Key(ApiSetField::Compared), object.compared) ||
      !check.TextOrNull(Key(ApiSetField::Importer), object.host.importer, importerNull) ||
      !check.TextOrNull(Key(ApiSetField::Host), object.host.host, hostNull) ||
      !ReadEcho(check, object, false, false))
    return false;
  // Each object gives one host with its importer; a set without hosts gives null for both.
  if (importerNull != hostNull)
    return check.Fail("one of \"importer\" and \"host\" is null, the other not");
  const std::string& name = object.setName;
  // "api-ms-win-core-file-l1-2" passes for the name "api-ms-win-core-file-l1-2-0". The whole name
  // passes as well, and so does an empty text.
  if (object.compared.size() > name.size() ||
      name.compare(0, object.compared.size(), object.compared) != 0)
    return check.Fail("field \"compared\" is not the start of field \"name\"");
  // Kept as a flag because null and an empty host name both leave the text empty.
  object.noHost = hostNull;
  return true;
}

SnapshotKind KindOf(std::string_view word) {
  if (word == sk::kModule) return SnapshotKind::Module;
  if (word == sk::kExport) return SnapshotKind::Export;
  if (word == sk::kImport) return SnapshotKind::Import;
  if (word == sk::kDelayImport) return SnapshotKind::DelayImport;
  if (word == sk::kApiSet) return SnapshotKind::ApiSet;
  if (word == sk::kEnd) return SnapshotKind::End;
  // Also the answer for an unknown word, which ReadHead turns into a fault.
  return SnapshotKind::Blank;
}

// The kind, and what must be known before it is: the version, the format.
bool ReadHead(CFieldCheck& check, SnapshotObject& object) {
  if (!check.Text(Key(ModuleField::Kind), object.kindWord)) return false;
  object.kind = KindOf(object.kindWord);
  // Only these two kinds carry a version. It is checked before the format and the other fields, so
  // a snapshot of another version is reported as that and not by some field that differs.
  if ((object.kind == SnapshotKind::Module || object.kind == SnapshotKind::End) &&
      !CheckVersion(check))
    return false;
  std::string format;
  if (!check.Text(Key(ModuleField::Format), format)) return false;
  if (format != snapshot::kFormatPe)
    return check.Fail("format " + Quoted(format) + " where \"pe\" is wanted");
  // The error has to be set here: CSequence::Take passes over a Blank object without one as an
  // empty line.
  if (object.kind == SnapshotKind::Blank)
    return check.Fail("unknown kind " + Quoted(object.kindWord));
  return true;
}

bool ReadBody(CFieldCheck& check, SnapshotObject& object) {
  switch (object.kind) {
    case SnapshotKind::Module:
      return ReadModule(check, object);
    case SnapshotKind::Export:
      return ReadExport(check, object);
    case SnapshotKind::Import:
    case SnapshotKind::DelayImport:
      return ReadImport(check, object);
    case SnapshotKind::ApiSet:
      return ReadApiSet(check, object);
    case SnapshotKind::End:
      // The version and the format were taken by ReadHead, so the count is all that is left.
      return check.Count(Key(SnapshotEndField::Modules), kMaxCount, object.modules);
    case SnapshotKind::Blank:
      break;
  }
  return false;
}

// Clears the object for its next line, keeping its buffers: a line costs no
// allocation where the one before it was as long.
void Reset(SnapshotObject& object) {
  // Some of these strings were moved from when the sequence took the object, and clearing gives
  // them a known state again. A field added to SnapshotObject must be reset in this function too,
  // or an earlier line's value would stay in it.
  std::string* texts[] = {
      &object.kindWord, &object.error,     &object.file,           &object.dll,
      &object.machine,  &object.failure,   &object.importsFailure, &object.apiSetsFailure,
      &object.name,     &object.forwarder, &object.import.dll,     &object.import.name,
      &object.setName,  &object.compared,  &object.host.importer,  &object.host.host,
      &object.symbol,   &object.scratch};
  for (std::string* text : texts) text->clear();
  object.kind = SnapshotKind::Blank;
  object.errorFirst = false;
  object.tooLong = false;
  object.dllNull = object.machineNull = true;
  object.sameFile = object.sameDll = object.sameMachine = false;
  object.machineNumber = 0;
  object.exports = object.imports = object.apiSets = 0;
  object.ordinal = object.rva = 0;
  object.forwarded = false;
  object.import.byOrdinal = false;
  object.import.hint = 0;
  object.import.ordinal = 0;
  object.import.index = 0;
  object.import.offset = 0;
  object.import.table = ImportTable::Import;
  object.set = object.modules = 0;
  object.noHost = false;
}

}  // namespace

void ReadObject(CSnapshotLine& parser, std::string_view line, SnapshotObject& object) {
  Reset(object);
  // An empty line stays Blank with no error, which the sequence counts but otherwise skips.
  if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
  if (!parser.Parse(line)) {
    object.kind = SnapshotKind::Blank;
    object.kindWord.clear();
    object.error = parser.Error();
    object.errorFirst = true;
    return;
  }
  CFieldCheck check(parser, object.error);
  // A fault from here on down leaves errorFirst false, so the sequence first says whether a record
  // of this kind is due at all.
  if (!ReadHead(check, object)) {
    object.errorFirst = true;
    return;
  }
  if (ReadBody(check, object)) check.NoOthers(object.kindWord);
}

void MarkTooLong(SnapshotObject& object) {
  Reset(object);
  // The kind is Blank and the error empty, just as for an empty line, so this flag must be tested
  // before those two.
  object.tooLong = true;
}

void CompareEchoes(const SnapshotObject& before, SnapshotObject& object) {
  // `before` must still hold its strings, so this runs before the sequence takes either object.
  // The first line of a part has no line before it there; its flags stay false and the sequence
  // compares the fields itself.
  object.sameFile = object.file == before.file;
  // The null flags are compared as well, since null and "" both leave the text empty.
  object.sameDll = object.dllNull == before.dllNull && object.dll == before.dll;
  object.sameMachine = object.machineNull == before.machineNull && object.machine == before.machine;
}

#include "snapshot/snapshot_reader.h"

#include <new>
#include <unordered_map>

#include "coff_format.h"
#include "snapshot/snapshot_fields.h"
#include "snapshot/snapshot_line.h"

namespace sf = snapshot::field;
namespace sk = snapshot::kind;

namespace {

// Standard base64 with padding, as the JSON writers give bytes that are no
// UTF-8. False for anything else.
bool DecodeBase64(std::string_view text, std::string& bytes) {
  if (text.size() % 4 != 0) return false;
  bytes.clear();
  std::uint32_t group = 0;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    int value = 0;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '=' && i + 2 >= text.size() && (padding > 0 || i % 4 >= 2)) ++padding;
    else return false;
    if (padding > 0 && c != '=') return false;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (i % 4 != 3) continue;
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
  CFieldCheck(CSnapshotLine& line, std::string& error) : m_line(line), m_error(error) {}

  bool Ok() const { return m_error.empty(); }

  // Text, or null with "NAME_bytes" beside it: the bytes either way.
  bool Text(std::string_view key, std::string& out) {
    bool isNull = false;
    if (!TextOrNull(key, out, isNull)) return false;
    if (!isNull) return true;
    return Fail("field " + Quoted(key) + " is null, where text is wanted");
  }
  // Text, null, or null with "NAME_bytes" beside it (that is text).
  bool TextOrNull(std::string_view key, std::string& out, bool& isNull);
  // A path: "file" as text, or "file_bytes" in its place.
  bool Path(std::string& out);
  bool Count(std::string_view key, std::uint64_t max, std::uint64_t& out);
  bool CountOrNull(std::string_view key, std::uint64_t max, std::uint64_t& out, bool& isNull);
  // Whether the field is there at all.
  bool Has(std::string_view key) { return m_line.Find(key) != nullptr; }
  // After the checks: every field was one its kind has.
  bool NoOthers(std::string_view kind) {
    if (!Ok()) return false;
    const LineField* other = m_line.Unused();
    if (!other) return true;
    return Fail("unknown field " + Quoted(other->key) + " in an object of kind " + Quoted(kind));
  }
  bool Fail(std::string words) {
    if (m_error.empty()) m_error = std::move(words);
    return false;
  }

 private:
  LineField* Take(std::string_view key) {
    LineField* field = m_line.Find(key);
    if (!field && Ok()) Fail("no field " + Quoted(key));
    if (field) field->used = true;
    return field;
  }

  CSnapshotLine& m_line;
  std::string& m_error;
  std::string m_bytesKey;
};

bool CFieldCheck::TextOrNull(std::string_view key, std::string& out, bool& isNull) {
  if (!Ok()) return false;
  LineField* field = Take(key);
  if (!field) return false;
  m_bytesKey.assign(key.data(), key.size());
  m_bytesKey += snapshot::kBytesSuffix;
  LineField* bytes = m_line.Find(m_bytesKey);
  if (bytes) bytes->used = true;
  isNull = false;
  if (field->type == JsonValueType::Text) {
    if (bytes) return Fail("field " + Quoted(m_bytesKey) + " beside text in " + Quoted(key));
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
  m_bytesKey.assign(sf::kFile.data(), sf::kFile.size());
  m_bytesKey += snapshot::kBytesSuffix;
  LineField* text = m_line.Find(sf::kFile);
  LineField* bytes = m_line.Find(m_bytesKey);
  if (text && bytes) return Fail("fields \"file\" and " + Quoted(m_bytesKey) + " both given");
  if (!text && !bytes) return Fail("no field \"file\"");
  LineField& field = text ? *text : *bytes;
  field.used = true;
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

// What a record repeats of its module: its file, and (exports) the DLL name
// and machine.
struct ModuleEcho {
  std::string file;
  std::string dll;
  bool dllNull = true;
  std::string machine;
  bool machineNull = true;
};

constexpr std::uint64_t kMax16 = 0xffff;
constexpr std::uint64_t kMax32 = 0xffffffff;
// A count no snapshot reaches; past it, a count is damage, not a size.
constexpr std::uint64_t kMaxCount = std::uint64_t{1} << 40;

}  // namespace

std::string_view SnapshotModule::FileName() const {
  const std::size_t slash = file.find_last_of("/\\");
  return slash == std::string::npos ? std::string_view(file)
                                    : std::string_view(file).substr(slash + 1);
}

// The walk over the lines: which record is due, and the module it belongs to.
class CSnapshotReader::CState {
 public:
  bool Line(std::string_view line);
  bool LongLine() {
    ++m_lineNumber;
    return Fail("longer than " + std::to_string(kMaxLineBytes) +
                " bytes, more than any snapshot line needs");
  }
  bool NoMemory() { return Fail("not enough memory"); }
  SnapshotResult Finish();
  std::deque<SnapshotModule>& Modules() { return m_modules; }

 private:
  bool Fail(const std::string& words) {
    if (m_error.empty()) m_error = "line " + std::to_string(m_lineNumber) + ": " + words;
    return false;
  }
  bool CheckVersion(CFieldCheck& check);
  bool CheckDue(std::string_view kind);
  std::string Due() const;
  bool OnModule(CFieldCheck& check);
  bool ModuleCounts(CFieldCheck& check);
  bool ModuleFailures(CFieldCheck& check, SnapshotModule& module);
  bool OnExport(CFieldCheck& check);
  bool OnImport(CFieldCheck& check, ImportTable table);
  bool OnApiSet(CFieldCheck& check);
  bool ApiSetOfHost(std::uint64_t set, const std::string& name, const std::string& compared,
                    bool noHost, ApiSetHost host);
  bool OnEnd(CFieldCheck& check);
  bool Echo(CFieldCheck& check, bool withDll, bool withMachine);
  void EndModule();

  CSnapshotLine m_line;
  std::uint64_t m_lineNumber = 0;
  std::string m_error;
  std::deque<SnapshotModule> m_modules;
  std::unordered_map<std::string, std::uint64_t> m_lineOfFile;
  SnapshotModule* m_module = nullptr;  // the last one begun
  ModuleEcho m_echo;                   // its fields, as its records repeat them
  std::uint64_t m_exports = 0, m_imports = 0, m_apiSets = 0;  // its counts
  std::uint64_t m_exportsRead = 0, m_importsRead = 0, m_apiSetsRead = 0;
  std::uint32_t m_lastOrdinal = 0;
  bool m_setNoHost = false;  // the last API set's object said it has no host
  std::uint64_t m_endLine = 0;
  // Reused from line to line.
  std::string m_text, m_other;
};

std::string CSnapshotReader::CState::Due() const {
  const std::string of = " that the module of line " + std::to_string(m_module ? m_module->line : 0);
  if (m_exportsRead < m_exports)
    return "export " + std::to_string(m_exportsRead + 1) + " of the " + std::to_string(m_exports) +
           of + " gives";
  if (m_importsRead < m_imports)
    return "import " + std::to_string(m_importsRead + 1) + " of the " + std::to_string(m_imports) +
           of + " gives";
  if (m_apiSetsRead < m_apiSets)
    return "api-set " + std::to_string(m_apiSetsRead + 1) + " of the " +
           std::to_string(m_apiSets) + of + " gives";
  return "a module or the snapshot's end";
}

bool CSnapshotReader::CState::CheckDue(std::string_view kind) {
  const bool exportDue = m_exportsRead < m_exports;
  const bool importDue = !exportDue && m_importsRead < m_imports;
  const bool apiSetDue = !exportDue && !importDue && m_apiSetsRead < m_apiSets;
  const bool moduleDue = !exportDue && !importDue && !apiSetDue;
  bool due = false;
  if (kind == sk::kExport) due = exportDue;
  if (kind == sk::kImport || kind == sk::kDelayImport) due = importDue;
  if (kind == sk::kApiSet) due = apiSetDue;
  if (kind == sk::kModule || kind == sk::kEnd) due = moduleDue;
  if (due) return true;
  return Fail("an object of kind " + Quoted(kind) + " where " + Due() + " is due");
}

bool CSnapshotReader::CState::CheckVersion(CFieldCheck& check) {
  std::uint64_t version = 0;
  if (!check.Count(sf::kVersion, kMaxCount, version)) return false;
  if (version > kVersion)
    return check.Fail("snapshot version " + std::to_string(version) +
                      " is newer than this quenlark-dump reads (" + std::to_string(kVersion) + ")");
  if (version < kVersion)
    return check.Fail("snapshot version " + std::to_string(version) +
                      " is none that quenlark-dump wrote (it reads " + std::to_string(kVersion) +
                      ")");
  return true;
}

bool CSnapshotReader::CState::Line(std::string_view line) {
  ++m_lineNumber;
  if (!m_error.empty()) return false;
  if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
  if (m_endLine != 0)
    return Fail("a line after the snapshot's end (line " + std::to_string(m_endLine) + ")");
  if (!m_line.Parse(line)) return Fail(m_line.Error());
  std::string words;
  CFieldCheck check(m_line, words);
  std::string kind, format;
  bool ok = check.Text(sf::kKind, kind);
  const bool versioned = ok && (kind == sk::kModule || kind == sk::kEnd);
  if (versioned) ok = CheckVersion(check);
  ok = ok && check.Text(sf::kFormat, format);
  if (ok && format != snapshot::kFormatPe)
    ok = check.Fail("format " + Quoted(format) + " where \"pe\" is wanted");
  const bool known = kind == sk::kModule || kind == sk::kExport || kind == sk::kImport ||
                     kind == sk::kDelayImport || kind == sk::kApiSet || kind == sk::kEnd;
  if (ok && !known) ok = check.Fail("unknown kind " + Quoted(kind));
  if (!ok) return Fail(words);
  if (!CheckDue(kind)) return false;
  if (kind == sk::kModule) ok = OnModule(check);
  if (kind == sk::kExport) ok = OnExport(check);
  if (kind == sk::kImport) ok = OnImport(check, ImportTable::Import);
  if (kind == sk::kDelayImport) ok = OnImport(check, ImportTable::DelayImport);
  if (kind == sk::kApiSet) ok = OnApiSet(check);
  if (kind == sk::kEnd) ok = OnEnd(check);
  if (!ok || !check.NoOthers(kind)) return Fail(words);
  return true;
}

bool CSnapshotReader::CState::ModuleCounts(CFieldCheck& check) {
  return check.Count(sf::kExports, kMaxCount, m_exports) &&
         check.Count(sf::kImports, kMaxCount, m_imports) &&
         check.Count(sf::kApiSets, kMaxCount, m_apiSets);
}

bool CSnapshotReader::CState::ModuleFailures(CFieldCheck& check, SnapshotModule& module) {
  bool isNull = false;
  return check.TextOrNull(sf::kError, module.failure, isNull) &&
         check.TextOrNull(sf::kImportsError, module.importsFailure, isNull) &&
         check.TextOrNull(sf::kApiSetsError, module.apiSetsFailure, isNull);
}

bool CSnapshotReader::CState::OnModule(CFieldCheck& check) {
  EndModule();
  m_modules.emplace_back();
  SnapshotModule& module = m_modules.back();
  module.line = m_lineNumber;
  m_module = &module;
  m_exports = m_imports = m_apiSets = 0;
  m_exportsRead = m_importsRead = m_apiSetsRead = 0;
  m_lastOrdinal = 0;
  m_setNoHost = false;
  if (!check.Path(m_echo.file) ||
      !check.TextOrNull(sf::kDll, m_echo.dll, m_echo.dllNull) ||
      !check.TextOrNull(sf::kMachine, m_echo.machine, m_echo.machineNull) ||
      !ModuleCounts(check) || !ModuleFailures(check, module))
    return false;
  module.file = m_echo.file;
  module.hasMachine = !m_echo.machineNull;
  if (module.hasMachine && !coff::MachineOfName(m_echo.machine, module.machine))
    return check.Fail("field \"machine\" is no machine's name (\"i386\", \"x86-64\", \"arm64\", "
                      "..., or \"0x\" and the number in lower-case hex)");
  if (!module.hasMachine && module.failure.empty())
    return check.Fail("field \"machine\" is null for a module read without an error");
  const auto [first, added] = m_lineOfFile.emplace(module.file, m_lineNumber);
  if (!added)
    return check.Fail("the module of file " + Quoted(module.file) +
                      " is there twice (first at line " + std::to_string(first->second) + ")");
  return true;
}

bool CSnapshotReader::CState::Echo(CFieldCheck& check, bool withDll, bool withMachine) {
  if (!check.Path(m_text)) return false;
  if (m_text != m_echo.file) return check.Fail("its file is not its module's");
  bool isNull = false;
  if (withDll) {
    if (!check.TextOrNull(sf::kDll, m_text, isNull)) return false;
    if (isNull != m_echo.dllNull || m_text != m_echo.dll)
      return check.Fail("its DLL name is not its module's");
  }
  if (!withMachine) return true;
  if (!check.TextOrNull(sf::kMachine, m_text, isNull)) return false;
  if (isNull != m_echo.machineNull || m_text != m_echo.machine)
    return check.Fail("its machine is not its module's");
  return true;
}

bool CSnapshotReader::CState::OnExport(CFieldCheck& check) {
  ++m_exportsRead;
  std::uint64_t ordinal = 0, rva = 0;
  bool nameNull = false, rvaNull = false, forwardNull = false, typeNull = false;
  std::string type;
  if (!check.Count(sf::kOrdinal, kMax32, ordinal) ||
      !check.TextOrNull(sf::kExportName, m_text, nameNull) ||
      !check.CountOrNull(sf::kRva, kMax32, rva, rvaNull) ||
      !check.TextOrNull(sf::kForwardedTo, m_other, forwardNull) ||
      !check.TextOrNull(sf::kType, type, typeNull))
    return false;
  if (!typeNull && type != snapshot::word::kCode && type != snapshot::word::kData)
    return check.Fail("field \"type\" is " + Quoted(type) + ", where \"code\", \"data\" or null is wanted");
  if (!forwardNull && (!rvaNull || !typeNull))
    return check.Fail("a forwarded export with an RVA or a type");
  if (forwardNull && rvaNull) return check.Fail("an export with neither an RVA nor a forward");
  if (ordinal < m_lastOrdinal) return check.Fail("ordinal " + std::to_string(ordinal) +
                                                 " after " + std::to_string(m_lastOrdinal) +
                                                 ": the exports are not in ordinal order");
  m_lastOrdinal = static_cast<std::uint32_t>(ordinal);
  // Fields are taken before they are compared: the record's own come first.
  const std::string name = std::move(m_text);
  const std::string forwarder = std::move(m_other);
  if (!Echo(check, true, true)) return false;
  ExportRecord record;
  record.ordinal = static_cast<std::uint32_t>(ordinal);
  record.address = static_cast<std::uint32_t>(rva);
  record.name = name;
  record.forwarded = !forwardNull;
  record.forwarder = forwarder;
  m_module->exports.OnExportRecord(record);
  return true;
}

bool CSnapshotReader::CState::OnImport(CFieldCheck& check, ImportTable table) {
  ++m_importsRead;
  ModuleImport import;
  import.table = table;
  std::string nameType;
  bool nameNull = false;
  if (!check.Text(sf::kDll, import.dll) || !check.Text(sf::kNameType, nameType) ||
      !check.TextOrNull(sf::kImportName, import.name, nameNull))
    return false;
  import.byOrdinal = nameType == snapshot::word::kByOrdinal;
  if (!import.byOrdinal && nameType != snapshot::word::kByName)
    return check.Fail("field \"name_type\" is " + Quoted(nameType) +
                      ", where \"name\" or \"ordinal\" is wanted");
  std::uint64_t number = 0;
  if (import.byOrdinal) {
    if (!nameNull) return check.Fail("an import by ordinal with a name");
    if (check.Has(sf::kHint)) return check.Fail("an import by ordinal with a hint");
    if (!check.Count(sf::kOrdinal, kMax16, number)) return false;
    import.ordinal = static_cast<std::uint32_t>(number);
  } else {
    if (nameNull) return check.Fail("an import by name without a name");
    if (check.Has(sf::kOrdinal)) return check.Fail("an import by name with an ordinal");
    if (!check.Count(sf::kHint, kMax16, number)) return false;
    import.hint = static_cast<std::uint16_t>(number);
  }
  if (!Echo(check, false, true)) return false;
  m_module->imports.push_back(std::move(import));
  return true;
}

bool CSnapshotReader::CState::OnApiSet(CFieldCheck& check) {
  ++m_apiSetsRead;
  std::uint64_t set = 0;
  std::string name, compared;
  ApiSetHost host;
  bool importerNull = false, hostNull = false;
  if (!check.Count(sf::kSet, kMaxCount, set) || !check.Text(sf::kName, name) ||
      !check.Text(sf::kCompared, compared) ||
      !check.TextOrNull(sf::kImporter, host.importer, importerNull) ||
      !check.TextOrNull(sf::kHost, host.host, hostNull) || !Echo(check, false, false))
    return false;
  if (importerNull != hostNull)
    return check.Fail("one of \"importer\" and \"host\" is null, the other not");
  if (compared.size() > name.size() || name.compare(0, compared.size(), compared) != 0)
    return check.Fail("field \"compared\" is not the start of field \"name\"");
  if (!ApiSetOfHost(set, name, compared, hostNull, std::move(host))) return check.Fail(m_other);
  return true;
}

bool CSnapshotReader::CState::ApiSetOfHost(std::uint64_t set, const std::string& name,
                                           const std::string& compared, bool noHost,
                                           ApiSetHost host) {
  std::vector<ApiSet>& sets = m_module->apiSets;
  const bool same = !sets.empty() && set == sets.size() - 1;
  if (!same && set != sets.size()) {
    m_other = "set " + std::to_string(set) + " where set " + std::to_string(sets.size()) +
              (sets.empty() ? "" : " or " + std::to_string(sets.size() - 1)) + " is due";
    return false;
  }
  if (same && (noHost || m_setNoHost)) {
    m_other = "a second object of set " + std::to_string(set) + ", which has no host";
    return false;
  }
  if (same && (sets.back().name != name || sets.back().compared != compared)) {
    m_other = "set " + std::to_string(set) + " named otherwise than before";
    return false;
  }
  if (!same) {
    sets.emplace_back();
    sets.back().name = name;
    sets.back().compared = compared;
  }
  m_setNoHost = noHost;
  if (!noHost) sets.back().hosts.push_back(std::move(host));
  return true;
}

bool CSnapshotReader::CState::OnEnd(CFieldCheck& check) {
  EndModule();
  std::uint64_t modules = 0;
  if (!check.Count(sf::kModules, kMaxCount, modules)) return false;
  if (modules != m_modules.size())
    return check.Fail("the end counts " + std::to_string(modules) +
                      " modules, where the snapshot holds " + std::to_string(m_modules.size()));
  m_endLine = m_lineNumber;
  return true;
}

void CSnapshotReader::CState::EndModule() {
  if (m_module) m_module->exports.Freeze();
  m_module = nullptr;
}

SnapshotResult CSnapshotReader::CState::Finish() {
  SnapshotResult result;
  if (m_error.empty() && m_endLine == 0) {
    ++m_lineNumber;
    if (m_module && (m_exportsRead < m_exports || m_importsRead < m_imports ||
                     m_apiSetsRead < m_apiSets))
      Fail("the file ends where " + Due() + " is due: it is cut");
    else
      Fail("the file ends without the snapshot's end: it is cut");
  }
  result.ok = m_error.empty();
  result.error = m_error;
  if (!result.ok) m_modules.clear();
  return result;
}

CSnapshotReader::CSnapshotReader() : m_state(std::make_unique<CState>()) {}
CSnapshotReader::~CSnapshotReader() = default;

bool CSnapshotReader::Line(std::string_view line) {
  try {
    return m_state->Line(line);
  } catch (const std::bad_alloc&) {
    return m_state->NoMemory();
  }
}

bool CSnapshotReader::LongLine() {
  return m_state->LongLine();
}

SnapshotResult CSnapshotReader::Finish() {
  return m_state->Finish();
}

std::deque<SnapshotModule>& CSnapshotReader::Modules() {
  return m_state->Modules();
}

namespace {

// Feeds the reader line by line from a source of blocks; a line past the
// bound is not gathered, and the reading stops at the first fault.
class CLineSplitter {
 public:
  explicit CLineSplitter(CSnapshotReader& reader) : m_reader(reader) {}

  bool Feed(std::string_view block) {
    while (!block.empty()) {
      const std::size_t end = block.find('\n');
      const std::string_view part = block.substr(0, end);
      if (m_line.size() + part.size() > CSnapshotReader::kMaxLineBytes) return m_reader.LongLine();
      if (end == std::string_view::npos) {
        m_line.append(part.data(), part.size());
        return true;
      }
      bool ok = true;
      if (m_line.empty()) {
        ok = m_reader.Line(part);
      } else {
        m_line.append(part.data(), part.size());
        ok = m_reader.Line(m_line);
        m_line.clear();
      }
      if (!ok) return false;
      block.remove_prefix(end + 1);
    }
    return true;
  }
  // The last line, where the file does not end with a line end.
  bool End() { return m_line.empty() || m_reader.Line(m_line); }

 private:
  CSnapshotReader& m_reader;
  std::string m_line;
};

SnapshotResult Taken(CSnapshotReader& reader, std::deque<SnapshotModule>& modules) {
  SnapshotResult result = reader.Finish();
  if (result.ok) modules.swap(reader.Modules());
  return result;
}

}  // namespace

SnapshotResult ReadSnapshot(std::FILE* file, std::deque<SnapshotModule>& modules) {
  try {
    CSnapshotReader reader;
    CLineSplitter lines(reader);
    std::string block(std::size_t{1} << 16, '\0');
    bool ok = true;
    while (ok) {
      const std::size_t got = std::fread(&block[0], 1, block.size(), file);
      if (got == 0) break;
      ok = lines.Feed(std::string_view(block.data(), got));
    }
    if (ok && std::ferror(file)) return {false, "the file could not be read to its end"};
    if (ok) lines.End();
    return Taken(reader, modules);
  } catch (const std::bad_alloc&) {
    modules.clear();
    return {false, "not enough memory"};
  }
}

SnapshotResult ReadSnapshot(std::string_view bytes, std::deque<SnapshotModule>& modules) {
  try {
    CSnapshotReader reader;
    CLineSplitter lines(reader);
    if (lines.Feed(bytes)) lines.End();
    return Taken(reader, modules);
  } catch (const std::bad_alloc&) {
    modules.clear();
    return {false, "not enough memory"};
  }
}

DllPathKind KindOfDllPath(std::FILE* file) {
  DllPathKind kind = DllPathKind::Other;
  int c = std::fgetc(file);
  if (c == 0xff || c == 0xfe) {
    const int next = std::fgetc(file);
    if ((c == 0xff && next == 0xfe) || (c == 0xfe && next == 0xff)) kind = DllPathKind::Utf16Text;
  } else {
    // A UTF-8 byte order mark may lead, as some Windows editors write one.
    if (c == 0xef && std::fgetc(file) == 0xbb && std::fgetc(file) == 0xbf) c = std::fgetc(file);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = std::fgetc(file);
    if (c == '{') kind = DllPathKind::Snapshot;
  }
  std::rewind(file);
  return kind;
}

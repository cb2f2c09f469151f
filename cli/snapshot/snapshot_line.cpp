#include "snapshot/snapshot_line.h"

// Debian's nlohmann-json parses the JSON: a well kept, widely used parser
// that checks UTF-8 and the grammar. Its SAX interface hands each value over
// without building a tree, and without exceptions. Debian's rapidjson reads
// the lines first, about twice as fast: where it takes a line whole, the
// line is sound JSON; every line it refuses is read again by nlohmann-json,
// which words the fault as ever (where it stopped, whether the line is cut).
#include <rapidjson/reader.h>
#include <nlohmann/json.hpp>

#include "output/snapshot_fields.h"

namespace {

// A snapshot object holds a dozen fields; more is damage, refused before it grows.
constexpr std::size_t kMaxFields = 32;

// A key's size and its last byte: a field is compared whole only where they match.
std::uint32_t KeyTag(std::string_view key) {
  const std::uint32_t last = key.empty() ? 0 : static_cast<unsigned char>(key.back());
  return static_cast<std::uint32_t>(key.size()) << 8 | last;
}

// The parser's events, passed on to the line.
class CSax {
 public:
  explicit CSax(CSnapshotLine& line) : m_line(line) {}

  bool null() { return m_line.OnValue(JsonValueType::Null); }
  bool boolean(bool) { return m_line.OnValue(JsonValueType::Boolean); }
  bool number_integer(std::int64_t value) {
    if (value < 0) return m_line.OnValue(JsonValueType::OtherNumber);
    return m_line.OnCount(static_cast<std::uint64_t>(value));
  }
  bool number_unsigned(std::uint64_t value) { return m_line.OnCount(value); }
  bool number_float(double, const std::string&) {
    return m_line.OnValue(JsonValueType::OtherNumber);
  }
  bool string(const std::string& value) { return m_line.OnText(value); }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(std::size_t) { return m_line.OnStartObject(); }
  bool key(const std::string& key) { return m_line.OnKey(key); }
  bool end_object() { return m_line.OnEndObject(); }
  bool start_array(std::size_t) { return m_line.OnStartArray(); }
  bool end_array() { return false; }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    return m_line.OnParseError(position);
  }

 private:
  CSnapshotLine& m_line;
};

// rapidjson's events, passed on to the line the same way.
class CFastSax : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CFastSax> {
 public:
  explicit CFastSax(CSnapshotLine& line) : m_line(line) {}

  bool Null() { return m_line.OnValue(JsonValueType::Null); }
  bool Bool(bool) { return m_line.OnValue(JsonValueType::Boolean); }
  bool Int(int value) { return Int64(value); }
  bool Uint(unsigned value) { return m_line.OnCount(value); }
  bool Int64(std::int64_t value) {
    if (value < 0) return m_line.OnValue(JsonValueType::OtherNumber);
    return m_line.OnCount(static_cast<std::uint64_t>(value));
  }
  bool Uint64(std::uint64_t value) { return m_line.OnCount(value); }
  bool Double(double) { return m_line.OnValue(JsonValueType::OtherNumber); }
  bool String(const char* text, rapidjson::SizeType size, bool) {
    return m_line.OnText(std::string_view(text, size));
  }
  bool StartObject() { return m_line.OnStartObject(); }
  bool Key(const char* text, rapidjson::SizeType size, bool) {
    return m_line.OnKey(std::string_view(text, size));
  }
  bool EndObject(rapidjson::SizeType) { return m_line.OnEndObject(); }
  bool StartArray() { return m_line.OnStartArray(); }
  bool EndArray(rapidjson::SizeType) { return false; }

 private:
  CSnapshotLine& m_line;
};

}  // namespace

// rapidjson reads a copy of the line in place: its texts are the copy's
// bytes, so that it needs no buffer of its own (nor grows one).
struct CSnapshotLine::CFastParser {
  rapidjson::Reader reader;
  std::string copy;
};

CSnapshotLine::CSnapshotLine() : m_fast(std::make_unique<CFastParser>()) {}
CSnapshotLine::~CSnapshotLine() = default;
CSnapshotLine::CSnapshotLine(CSnapshotLine&&) noexcept = default;
CSnapshotLine& CSnapshotLine::operator=(CSnapshotLine&&) noexcept = default;

void CSnapshotLine::Clear(std::string_view line) {
  m_count = 0;
  m_found = 0;
  m_depth = 0;
  m_ended = false;
  m_bytesKeys = false;
  m_tagBits = 0;
  m_size = line.size();
  m_error.clear();
}

bool CSnapshotLine::ParseFast(std::string_view line) {
  // The two parsers differ on a "\u" escape of half a surrogate pair
  // (rapidjson takes a lone low half), and a NUL byte would end rapidjson's
  // copy of the line: such a line is nlohmann-json's alone, read as ever.
  if (line.find('\0') != std::string_view::npos || line.find("\\u") != std::string_view::npos)
    return false;
  Clear(line);
  CFastSax sax(*this);
  m_fast->copy.assign(line.data(), line.size());
  rapidjson::InsituStringStream stream(&m_fast->copy[0]);
  const bool parsed =
      !m_fast->reader
           .Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseInsituFlag>(stream, sax)
           .IsError();
  return parsed && m_error.empty() && m_ended;
}

bool CSnapshotLine::Parse(std::string_view line) {
  if (ParseFast(line)) return true;
  Clear(line);
  CSax sax(*this);
  const bool parsed = nlohmann::json::sax_parse(line.begin(), line.end(), &sax,
                                                nlohmann::json::input_format_t::json, true);
  if (!parsed && m_error.empty()) m_error = "not valid JSON";
  return parsed && m_error.empty();
}

LineField* CSnapshotLine::Find(std::string_view key) {
  const std::uint32_t tag = KeyTag(key);
  for (std::size_t n = 0, i = m_found; n < m_count; ++n, ++i) {
    if (i >= m_count) i = 0;
    LineField& field = m_fields[i];
    if (field.tag == tag && field.key == key) {
      m_found = i + 1;
      return &field;
    }
  }
  return nullptr;
}

const LineField* CSnapshotLine::Unused() const {
  for (std::size_t i = 0; i < m_count; ++i)
    if (!m_fields[i].used) return &m_fields[i];
  return nullptr;
}

LineField* CSnapshotLine::Current() {
  return m_count == 0 ? nullptr : &m_fields[m_count - 1];
}

bool CSnapshotLine::OnValue(JsonValueType type) {
  if (m_depth == 0) {
    m_error = "not a JSON object";
    return false;
  }
  Current()->type = type;
  return true;
}

bool CSnapshotLine::OnCount(std::uint64_t value) {
  if (!OnValue(JsonValueType::Count)) return false;
  Current()->count = value;
  return true;
}

bool CSnapshotLine::OnText(std::string_view value) {
  if (!OnValue(JsonValueType::Text)) return false;
  Current()->text.assign(value.data(), value.size());
  return true;
}

bool CSnapshotLine::OnKey(std::string_view key) {
  // A key whose tag no key before has is no second one: most are not looked for.
  const std::uint64_t tagBit = std::uint64_t{1} << (KeyTag(key) % 64);
  const bool seen = (m_tagBits & tagBit) != 0;
  m_tagBits |= tagBit;
  if (seen && Find(key)) {
    m_error = "field \"" + std::string(key) + "\" given twice";
    return false;
  }
  if (m_count == kMaxFields) {
    m_error =
        "more than " + std::to_string(kMaxFields) + " fields, more than any snapshot object has";
    return false;
  }
  const std::string_view suffix = snapshot::kBytesSuffix;
  if (key.size() >= suffix.size() && key.substr(key.size() - suffix.size()) == suffix)
    m_bytesKeys = true;
  if (m_count == m_fields.size()) m_fields.emplace_back();
  LineField& field = m_fields[m_count++];
  field.key.assign(key.data(), key.size());
  field.tag = KeyTag(key);
  field.type = JsonValueType::Null;
  field.used = false;
  return true;
}

bool CSnapshotLine::OnStartObject() {
  if (m_depth == 0 && !m_ended) {
    m_depth = 1;
    return true;
  }
  const LineField* field = Current();
  m_error = field ? "field \"" + field->key + "\" holds an object; a snapshot's objects are flat"
                  : "not a JSON object";
  return false;
}

bool CSnapshotLine::OnEndObject() {
  m_depth = 0;
  m_ended = true;
  return true;
}

bool CSnapshotLine::OnStartArray() {
  const LineField* field = m_depth == 0 ? nullptr : Current();
  m_error = field ? "field \"" + field->key + "\" holds an array; a snapshot's objects are flat"
                  : "not a JSON object";
  return false;
}

bool CSnapshotLine::OnParseError(std::size_t position) {
  // The parser counts the character it stopped at; past the line's end, the
  // line was cut.
  if (position > m_size)
    m_error = "the line ends inside its JSON object: it is cut";
  else
    m_error = "not valid JSON at byte " + std::to_string(position) + " of the line";
  return false;
}

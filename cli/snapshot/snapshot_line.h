// One line of a snapshot, parsed into its fields: a flat JSON object whose
// values are null, true or false, numbers or text. A nested value is refused
// as it begins, so no line builds more than its own fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class JsonValueType { Null, Boolean, Count, OtherNumber, Text };

struct LineField {
  std::string key;
  std::uint32_t tag = 0;  // KeyTag(key): most keys differ in it
  JsonValueType type = JsonValueType::Null;
  std::uint64_t count = 0;  // a whole number from 0 up
  std::string text;
  bool used = false;  // taken by the check of its object
};

class CSnapshotLine {
 public:
  CSnapshotLine();
  ~CSnapshotLine();
  CSnapshotLine(CSnapshotLine&&) noexcept;
  CSnapshotLine& operator=(CSnapshotLine&&) noexcept;

  // False, with Error() worded ("not valid JSON at byte 12 of the line"),
  // where the line is no flat JSON object.
  bool Parse(std::string_view line);
  const std::string& Error() const { return m_error; }

  // The field of that name, or null. A check asks for the fields about in
  // the order the writer gives them, so the search starts after the last found.
  LineField* Find(std::string_view key);
  // Whether any key ends in "_bytes": where none does, no text field has
  // its bytes beside it.
  bool HasBytesKeys() const { return m_bytesKeys; }
  // The first field no check took, or null.
  const LineField* Unused() const;

  // Called by the JSON parser.
  bool OnValue(JsonValueType type);
  bool OnCount(std::uint64_t value);
  bool OnText(std::string_view value);
  bool OnKey(std::string_view key);
  bool OnStartObject();
  bool OnEndObject();
  bool OnStartArray();
  bool OnParseError(std::size_t position);

 private:
  LineField* Current();
  void Clear(std::string_view line);
  // The fast parser's answer: true only where it took the line whole and
  // every field was one the line keeps.
  bool ParseFast(std::string_view line);

  struct CFastParser;
  std::unique_ptr<CFastParser> m_fast;  // kept from line to line, for its buffer

  std::vector<LineField> m_fields;  // kept from line to line, for their buffers
  std::size_t m_count = 0;
  std::size_t m_found = 0;      // after the last found
  std::uint64_t m_tagBits = 0;  // a bit for each key's tag, modulo 64
  int m_depth = 0;
  bool m_ended = false;
  bool m_bytesKeys = false;
  std::size_t m_size = 0;
  std::string m_error;
};

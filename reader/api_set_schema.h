// The API set schema reader: reads the namespace of apisetschema.dll (its
// section ".apiset", version 6) and resolves an API set name to its host DLL
// as the loader does. Damage is a value that says where, as the other
// readers': every offset, length and count is checked against the section's
// bytes before it is used, and the names read may take no more than four
// times the namespace, so a hostile schema costs little more than its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "read_result.h"

class CByteStream;

// One host of an API set: for the module named `importer` (case aside), or
// a default host where `importer` is empty (the first such is the default).
// Names as UTF-8.
struct ApiSetHost {
  std::string importer;
  std::string host;  // may be empty: no host
};

// One API set as the schema gives it.
struct ApiSet {
  std::string name;      // whole: "api-ms-win-core-file-l1-2-0"
  std::string compared;  // its first HashedLength bytes' worth: "api-ms-win-core-file-l1-2"
  std::vector<ApiSetHost> hosts;
};

// The reader's one result shape. `error` says what and where, e.g. "entry 3:
// its name (offset 0x9000, 40 bytes) lies past the namespace's 4096 bytes (at
// byte 1234)", the byte being where the file holds the value that is wrong;
// `place` is where its words begin ("entry 3", "section .apiset").
struct ApiSetLoadResult : ReadResult {
  // Where the file holds no schema to read (NotOfFormat): what it lacks.
  enum Lack {
    None,          // any other outcome
    NotPe,         // no PE image
    NoSchema,      // a PE image without a section ".apiset"
    OtherVersion,  // a namespace of a version other than 6
  };
  Lack lack = None;
};

// What a name resolves to.
struct ApiSetResolution {
  enum Kind {
    Host,     // `host` names the DLL
    Unknown,  // the schema has no API set of that name
    NoHost,   // the API set has no host (no values, or an empty one)
  };
  Kind kind = Unknown;
  std::string_view host;  // lasts as long as the schema
};

class CApiSetSchema {
 public:
  // Reads the schema of a PE image from the stream's start. NoSchema for an
  // image without a section ".apiset".
  static ApiSetLoadResult Load(CByteStream& file, CApiSetSchema& schema);
  // Reads a namespace from its bytes; `fileAt` is where they stand in their
  // file, for the places in the messages.
  static ApiSetLoadResult Parse(const unsigned char* bytes, std::size_t size, std::uint64_t fileAt,
                                CApiSetSchema& schema);

  // A schema of sets read elsewhere (a snapshot of a DLL set keeps them).
  static CApiSetSchema Of(std::vector<ApiSet> sets);

  // Whether the loader resolves `dllName` through the schema: it starts with
  // "api-ms-win-" or "ext-ms-win-", in any case.
  static bool IsApiSetName(std::string_view dllName);
  // The name as it is compared, case folded: up to its last '-'.
  static std::string ComparedPart(std::string_view dllName);

  // The host of `dllName` for the module whose file name is `importer`: the
  // first host named for that module (case aside), else the first default
  // one. NoHost where there is neither, or the one chosen is empty.
  ApiSetResolution Resolve(std::string_view dllName, std::string_view importer) const;

  const std::vector<ApiSet>& Sets() const { return m_sets; }  // in the schema's order

 private:
  void Index();

  std::vector<ApiSet> m_sets;
  // Each set's compared part, case folded, with its index in m_sets; sorted.
  std::vector<std::pair<std::string, std::size_t>> m_byCompared;
};

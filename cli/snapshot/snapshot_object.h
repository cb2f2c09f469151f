// One line of a snapshot read as the object of its kind, with every field
// checked that the line alone can tell (its type, its range, the fields its
// kind has). What depends on the lines before it (its module, the counts,
// the order) is the sequence's business (snapshot_reader.cpp). Lines are
// read so on several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api_set_schema.h"
#include "load/load_module.h"
#include "snapshot/snapshot_line.h"

enum class SnapshotKind { Blank, Module, Export, Import, DelayImport, ApiSet, End };

// Its fields in the order the order's check reads them: what it reads of
// every line (and of an export's, the most lines) first, so that taking a
// line reads few cache lines of an object another thread wrote.
struct SnapshotObject {
  SnapshotKind kind = SnapshotKind::Blank;
  // The fault was found before the kind was known (the JSON, the kind, the
  // version, the format): it is said before whether the kind is due.
  bool errorFirst = false;
  // The line is longer than the reader's bound: it is not read.
  bool tooLong = false;
  // Whether each of file, dll and machine is the line before's (read on the
  // same thread, just before): set by CompareEchoes, so that the order's
  // check need not.
  bool sameFile = false, sameDll = false, sameMachine = false;
  bool dllNull = true;
  bool machineNull = true;
  bool forwarded = false;  // an export's
  bool noHost = false;     // an API set host's: the set has none
  // An export's.
  std::uint32_t ordinal = 0;
  std::uint32_t rva = 0;
  std::string name;
  std::string forwarder;
  // The first fault of the line's own fields, or "".
  std::string error;

  std::string kindWord;  // as the line spells it
  // What a record repeats of its module, and what a module gives.
  std::string file;
  std::string dll;
  std::string machine;

  // A module's.
  std::uint16_t machineNumber = 0;
  std::uint64_t exports = 0, imports = 0, apiSets = 0;
  std::string failure, importsFailure, apiSetsFailure;
  // An import's, and its symbol (its import name again).
  ModuleImport import;
  std::string symbol;
  // What a field is read into that nothing keeps (a word checked, a line).
  std::string scratch;
  // An API set host's: its set, and a host.
  std::uint64_t set = 0;
  std::string setName, compared;
  ApiSetHost host;
  // The end's.
  std::uint64_t modules = 0;
};

// Reads `line` into `object` with `parser` (one per thread).
void ReadObject(CSnapshotLine& parser, std::string_view line, SnapshotObject& object);
// Makes `object` that of a line too long to read.
void MarkTooLong(SnapshotObject& object);
// Sets `object`'s same* from `before`, the line before it.
void CompareEchoes(const SnapshotObject& before, SnapshotObject& object);

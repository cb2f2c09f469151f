// The DLLs --against checks libraries against: each PATH a DLL, a folder
// whose files are DLLs by their names, as the loader finds a DLL by its file
// name in any case, or a snapshot of DLLs (told by its content), whose
// modules stand for the files it records. A DLL's exports are read once, by
// the first library that needs them, and kept for every library after it, on
// any thread; a snapshot is read whole, and checked whole, at the start.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "against/export_table.h"
#include "pe_exports.h"
#include "shared/ready_locks.h"
#include "snapshot/snapshot_reader.h"

class CDllFile;
class CByteStream;

// What more is read of a DLL in the opening that reads its exports, so that
// each DLL is opened once (a whole load's import tables, say).
class CDllAlsoRead {
 public:
  // `stream` holds the file, at no position in particular.
  virtual void OnDllOpened(CDllFile& file, CByteStream& stream) = 0;

 protected:
  ~CDllAlsoRead() = default;
};

// A file among the PATHs: a file PATH, or one of a folder PATH's files (every
// file, not below it), as messages and lines show it, as JSON and TSV name
// it, its own name as the loader looks it up, and its path.
struct ListedDll {
  std::string shown;
  std::string text;
  std::string name;
  std::filesystem::path path;
  bool inFolder = false;
};

// Lists the PATHs in order, each folder's files in byte-wise order of their
// names; a PATH that names nothing, or a folder that cannot be listed, is
// worded in `failures`.
void ListDlls(const std::vector<std::string>& arguments, std::vector<ListedDll>& files,
              std::string& failures);

class CDllFile {
 public:
  CDllFile(std::string shown, std::string text, std::filesystem::path path)
      : m_shown(std::move(shown)), m_text(std::move(text)), m_path(std::move(path)) {
    MakeReady(m_reading);
  }
  // A module of a snapshot: read, as the snapshot recorded it.
  explicit CDllFile(const SnapshotModule& recorded);

  const std::string& Shown() const { return m_shown; }          // as messages and lines name it
  const std::string& Text() const { return m_text; }            // as JSON and TSV name it
  const std::filesystem::path& Path() const { return m_path; }  // empty for a snapshot's module

  // Reads the exports on the first call; later calls, on any thread, wait for
  // it and find them read. `also` reads more of the file in that opening.
  void Read(CDllAlsoRead* also = nullptr);
  // After Read: whether it could be read, why not, its machine and exports.
  bool Ok() const { return m_failure.empty(); }
  const std::string& Failure() const { return m_failure; }
  std::uint16_t Machine() const { return m_machine; }
  const CExportTable& Exports() const { return m_recorded ? m_recorded->exports : m_exports; }
  // The snapshot's module it stands for, or null for a file.
  const SnapshotModule* Recorded() const { return m_recorded; }

 private:
  std::string m_shown;
  std::string m_text;
  std::filesystem::path m_path;
  std::mutex m_reading;  // held by the thread that reads the exports
  bool m_read = false;
  std::string m_failure;
  std::uint16_t m_machine = 0;
  CExportTable m_exports;
  const SnapshotModule* m_recorded = nullptr;
};

// Where an import's DLL was found: the file of its machine to check it
// against; failing that, a file that could not be read (where the search
// stopped, as the loader's would) or one of another machine.
struct DllChoice {
  CDllFile* file = nullptr;
  CDllFile* unreadable = nullptr;
  CDllFile* otherMachine = nullptr;
};

class CDllSet {
 public:
  // Lists the folders among the PATHs and reads the DLLs named as files; a
  // PATH that names nothing, a folder that cannot be listed, or a DLL named
  // as a file that cannot be read, is worded in Failures().
  explicit CDllSet(const std::vector<std::string>& arguments);
  CDllSet(const CDllSet&) = delete;
  CDllSet& operator=(const CDllSet&) = delete;

  const std::string& Failures() const { return m_failures; }

  // The DLL an import of `machine` from `dllName` is bound to: the first file
  // of that name, in the order of the PATHs, that is of its machine. A name
  // without an extension is looked up with ".dll" added, as the loader does.
  DllChoice Find(std::string_view dllName, std::uint16_t machine);
  // From now on each DLL read for the first time is handed to `also` too.
  void AlsoRead(CDllAlsoRead* also) { m_also.store(also); }

  // The name files are looked up by: letters folded to lower case, and ".dll"
  // added to a name with no '.'.
  static std::string Key(std::string_view dllName);

 private:
  void Add(const std::string& key, std::string shown, std::string text, std::filesystem::path path);
  // A file PATH: a DLL, or a snapshot read whole (a failure is worded in m_failures).
  void AddFile(const std::string& shown, const std::string& text,
               const std::filesystem::path& path);
  void AddSnapshot(const std::string& shown, std::FILE* file);

  std::deque<CDllFile> m_files;  // CDllFile holds a mutex: it stays where it is made
  std::unordered_map<std::string, std::vector<CDllFile*>> m_byKey;
  std::deque<SnapshotModule> m_recorded;  // the snapshots' modules, which their files stand for
  std::string m_failures;
  std::atomic<CDllAlsoRead*> m_also{nullptr};
};

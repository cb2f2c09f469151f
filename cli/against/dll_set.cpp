#include "against/dll_set.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "byte_stream.h"
#include "inputs/stream_pool.h"
#include "output/messages.h"
#include "platform/platform.h"
#include "shared/ascii_case.h"

namespace fs = std::filesystem;

void CDllFile::Read(CDllAlsoRead* also) {
  std::lock_guard<std::mutex> lock(m_reading);
  if (m_read) return;
  m_read = true;
  try {
    std::string reason;
    native::CFile file = native::OpenForReading(m_path, reason);
    // In blocks, never whole: the export tables are a small part of a DLL,
    // and Wine's reach 26 MB.
    CPooledStream blocks(0);
    CByteStream& stream = *blocks;
    if (!file) {
      m_failure = reason;
      return;
    }
    // The stream does the buffering; a second buffer in the C stream would only copy.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    if (!stream.Open(file.release())) {
      m_failure = stream.OutOfMemory() ? "not enough memory" : native::FolderReason();
      return;
    }
    const PeLoadResult result = CPeExportReader::Load(stream, m_exports);
    m_machine = result.image.machine;
    if (!result.Ok()) m_failure = result.error;
    m_exports.Freeze();
    if (also && result.Ok()) also->OnDllOpened(*this, stream);
  } catch (const std::bad_alloc&) {
    m_failure = "not enough memory";
  }
}

CDllFile::CDllFile(const SnapshotModule& recorded)
    : m_shown(native::ShownArgument(recorded.file)),
      m_text(recorded.file),
      m_read(true),
      m_failure(recorded.failure),
      m_machine(recorded.machine),
      m_recorded(&recorded) {
  MakeReady(m_reading);
}

std::string CDllSet::Key(std::string_view dllName) {
  std::string key = FoldAscii(dllName);
  if (key.find('.') == std::string::npos) key += ".dll";
  return key;
}

void ListDlls(const std::vector<std::string>& arguments, std::vector<ListedDll>& files,
              std::string& failures) {
  for (const std::string& argument : arguments) {
    const std::string shown = native::ShownArgument(argument);
    const std::string text = native::TextOfArgument(argument);
    fs::path path;
    if (!native::PathOf(argument, path)) {
      failures += MessageLine(shown, "the name is not valid Unicode text");
      continue;
    }
    if (!native::IsFolder(path)) {
      files.push_back({shown, text, native::TextOfName(path.filename()), path, false});
      continue;
    }
    std::vector<native::FolderEntry> entries;
    std::string reason;
    if (!native::ListFolder(path, entries, reason)) {
      failures += MessageLine(shown, reason);
      continue;
    }
    // Listed in byte-wise order, so that of two names that differ only in
    // case the same one is taken on every system.
    std::vector<std::pair<std::string, const native::FolderEntry*>> found;
    for (const native::FolderEntry& entry : entries)
      if (entry.kind == native::FolderEntry::File)
        found.emplace_back(native::TextOfName(entry.name), &entry);
    std::sort(found.begin(), found.end());
    for (const auto& [name, entry] : found)
      files.push_back({native::ShownIn(shown, native::ShownName(entry->name)),
                       native::ShownIn(text, name), name, path / entry->name, true});
  }
}

CDllSet::CDllSet(const std::vector<std::string>& arguments) {
  // PATH by PATH, so that the failures are worded in the PATHs' order.
  for (const std::string& argument : arguments) {
    std::vector<ListedDll> files;
    ListDlls({argument}, files, m_failures);
    for (ListedDll& file : files) {
      if (file.inFolder)
        Add(Key(file.name), std::move(file.shown), std::move(file.text), std::move(file.path));
      else
        AddFile(file.shown, file.text, file.path);
    }
  }
}

void CDllSet::AddFile(const std::string& shown, const std::string& text, const fs::path& path) {
  std::string reason;
  native::CFile file = native::OpenForReading(path, reason);
  if (!file) {
    m_failures += MessageLine(shown, reason);
    return;
  }
  switch (KindOfDllPath(file.get())) {
    case DllPathKind::Snapshot:
      AddSnapshot(shown, file.get());
      return;
    case DllPathKind::Utf16Text:
      // PowerShell 5's > writes UTF-16.
      m_failures += MessageLine(shown,
                                "UTF-16 text, where a snapshot is UTF-8: write it with cmd.exe's "
                                "> or PowerShell's Out-File -Encoding utf8");
      return;
    case DllPathKind::Other: {
      Add(Key(native::TextOfName(path.filename())), shown, text, path);
      // A DLL named on its own is read even where no import names it: one
      // that is no DLL is a mistake of the command line, said whatever the
      // libraries import. A folder's files wait for an import to name them.
      CDllFile& named = m_files.back();
      named.Read();
      if (!named.Ok()) m_failures += MessageLine(shown, named.Failure());
      return;
    }
  }
}

void CDllSet::AddSnapshot(const std::string& shown, std::FILE* file) {
  std::deque<SnapshotModule> modules;
  const SnapshotResult read = ReadSnapshot(file, modules);
  if (!read.ok) {
    m_failures += MessageLine(shown, read.error);
    return;
  }
  // Nothing of it is used before all of it was found sound.
  for (SnapshotModule& module : modules) {
    m_recorded.push_back(std::move(module));
    const SnapshotModule& kept = m_recorded.back();
    m_files.emplace_back(kept);
    m_byKey[Key(kept.FileName())].push_back(&m_files.back());
  }
}

void CDllSet::Add(const std::string& key, std::string shown, std::string text, fs::path path) {
  m_files.emplace_back(std::move(shown), std::move(text), std::move(path));
  m_byKey[key].push_back(&m_files.back());
}

DllChoice CDllSet::Find(std::string_view dllName, std::uint16_t machine) {
  DllChoice choice;
  const auto found = m_byKey.find(Key(dllName));
  if (found == m_byKey.end()) return choice;
  for (CDllFile* file : found->second) {
    file->Read(m_also.load());
    if (!file->Ok()) {
      choice.unreadable = file;
      break;
    }
    if (file->Machine() == machine) {
      choice.file = file;
      break;
    }
    if (!choice.otherMachine) choice.otherMachine = file;
  }
  return choice;
}

/*
 * Answers the load walk's requests for modules and schemas from a CDllSet, keeping each answer,
 * failures included. A module's slot is filled by whichever comes first, Find by way of Module, or
 * the set's callback OnDllOpened while the DLL is open; the slot's read flag turns the later one
 * away. Slot lets go of m_lock before its callers take the slot's own lock, so reading one
 * module's imports does not block the maps.
 */
#include "load/folder_modules.h"

#include <cstdio>
#include <new>

#include "byte_stream.h"
#include "output/messages.h"
#include "platform/platform.h"

namespace {

// "PATH: TEXT", for the caller to write as a message.
std::string Words(const std::string& shown, const std::string& text) {
  return shown + ": " + text;
}

}  // namespace

// The map owns each slot through a pointer, so the reference returned outlives the lock and any
// rehash. Callers lock the slot's `reading` before they look inside.
CFolderModules::ModuleRead& CFolderModules::Slot(const CDllFile& file) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::unique_ptr<ModuleRead>& made = m_modules[&file];
  if (!made) made = std::make_unique<ModuleRead>();
  return *made;
}

void CFolderModules::Fill(ModuleRead& slot, const CDllFile& file) const {
  // Set before the outcome is known: a module whose imports fail to read keeps that failure and is
  // not tried again.
  slot.read = true;
  LoadModule& module = slot.module;
  module.shown = file.Shown();
  module.text = file.Text();
  module.machine = file.Machine();
  module.exports = &file.Exports();
  const SnapshotModule* recorded = file.Recorded();
  module.fileName =
      recorded ? std::string(recorded->FileName()) : native::TextOfName(file.Path().filename());
}

// The caller uses the result without the slot's lock, which holds because nothing changes a slot
// once its read is finished.
const CFolderModules::ModuleRead& CFolderModules::Module(CDllFile& file) {
  ModuleRead& slot = Slot(file);
  std::lock_guard<std::mutex> lock(slot.reading);
  if (slot.read) return slot;
  Fill(slot, file);
  if (const SnapshotModule* recorded = file.Recorded()) {
    // A snapshot's module: its imports as it recorded them, or why not.
    slot.module.imports = recorded->imports;
    slot.ok = recorded->importsFailure.empty();
    slot.failure = recorded->importsFailure;
    return slot;
  }
  slot.ok = m_imports.ReadImports(file.Path(), slot.module.imports, slot.failure);
  return slot;
}

// Called with the file's own lock held, its exports read: the imports from
// the same opening.
void CFolderModules::OnDllOpened(CDllFile& file, CByteStream& stream) {
  ModuleRead& slot = Slot(file);
  std::lock_guard<std::mutex> lock(slot.reading);
  if (slot.read) return;
  try {
    Fill(slot, file);
    slot.ok = m_imports.ReadImportsOf(file.Path(), stream, slot.module.imports, slot.failure);
  } catch (const std::bad_alloc&) {
    // Fill has already marked the slot read, so the failure must be recorded here, and imports
    // read so far are dropped.
    slot.module.imports.clear();
    slot.ok = false;
    slot.failure = kNotEnoughMemory;
  }
}

// At most one of module, unreadable and otherMachine is set; none set means no file of that name
// was found.
ModuleChoice CFolderModules::Find(std::string_view dllName, std::uint16_t machine) {
  const DllChoice found = m_dlls.Find(dllName, machine);
  ModuleChoice choice;
  if (found.unreadable) {
    choice.unreadable = true;
    choice.unreadableShown = found.unreadable->Shown();
    choice.failure = found.unreadable->Failure();
    return choice;
  }
  if (found.file) {
    const ModuleRead& read = Module(*found.file);
    if (read.ok) {
      choice.module = &read.module;
      return choice;
    }
    // Its imports could not be read: the file is not read, as for its exports.
    choice.unreadable = true;
    choice.unreadableShown = found.file->Shown();
    choice.failure = read.failure;
    return choice;
  }
  if (found.otherMachine) {
    choice.otherMachine = true;
    choice.otherMachineShown = found.otherMachine->Shown();
    choice.otherMachineText = found.otherMachine->Text();
    choice.otherMachineType = found.otherMachine->Machine();
  }
  return choice;
}

CFolderModules::SchemaRead CFolderModules::ReadSchema(const CDllFile& file) const {
  SchemaRead read;
  if (const SnapshotModule* recorded = file.Recorded()) {
    if (!recorded->apiSetsFailure.empty()) {
      read.failure = Words(file.Shown(), recorded->apiSetsFailure);
      return read;
    }
    read.schema = std::make_unique<CApiSetSchema>(CApiSetSchema::Of(recorded->apiSets));
    return read;
  }
  std::string reason;
  native::CFile handle = native::OpenForReading(file.Path(), reason);
  CByteStream stream;
  if (!handle) {
    read.failure = Words(file.Shown(), reason);
    return read;
  }
  if (!stream.Open(handle.release())) {
    read.failure =
        Words(file.Shown(), stream.OutOfMemory() ? kNotEnoughMemory : native::FolderReason());
    return read;
  }
  read.schema = std::make_unique<CApiSetSchema>();
  const ApiSetLoadResult result = CApiSetSchema::Load(stream, *read.schema);
  if (!result.Ok()) {
    // Load fills the schema in place, so one that failed halfway is discarded and the caller sees
    // null with the reason.
    read.schema.reset();
    read.failure = Words(file.Shown(), result.error);
  }
  return read;
}

const CApiSetSchema* CFolderModules::Schema(std::uint16_t machine, std::string& failure) {
  // Asked before m_lock is taken: a DLL opened during the search may call OnDllOpened, whose Slot
  // takes m_lock, and a std::mutex cannot be locked twice by one thread.
  const DllChoice found = m_dlls.Find(SchemaFileName(), machine);
  std::lock_guard<std::mutex> lock(m_lock);
  const auto known = m_schemas.find(machine);
  if (known != m_schemas.end()) {
    failure = known->second.failure;
    return known->second.schema.get();
  }
  SchemaRead read;
  const CDllFile* file = found.file ? found.file : found.otherMachine;
  if (found.unreadable)
    read.failure = Words(found.unreadable->Shown(), found.unreadable->Failure());
  else if (file)
    read = ReadSchema(*file);
  failure = read.failure;
  // Kept even when null, with an empty failure where no schema file was found. Two machines
  // falling back on one file each get their own entry.
  return m_schemas.emplace(machine, std::move(read)).first->second.schema.get();
}

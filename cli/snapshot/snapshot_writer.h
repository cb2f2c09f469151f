// quenlark-dump --snapshot PATH...: a DLL set in one file, for --against to
// check against where the DLLs are not (docs/schema/snapshot.schema.json).
// The PATHs are taken as --against takes them (against/dll_set.h: a file,
// or a folder's every file in byte-wise name order); each file gives its
// module object, its exports, its imports and, for an apisetschema.dll, its
// API sets, in the PATHs' order whatever the threads; an end object last.
#pragma once

#include <string>
#include <vector>

// Writes the snapshot to standard output on `threads` threads. 0; 1 where a
// PATH names nothing or a folder could not be listed (said on standard
// error: the snapshot is written without it), or the output not written.
int WriteSnapshot(const std::vector<std::string>& paths, unsigned threads);

// Why a load failed, in plain words, for a message that names the file; the
// fixed message of the result (LoadResultMessage) is shown as well.
#pragma once

#include <cstdint>
#include <string>

#include "archive_kind.h"
#include "import_lib_reader.h"

// `kind` is what the archive's first bytes said (DetectArchiveKind);
// `membersListed` is how many members reached the sink. Empty for Complete;
// CannotOpen has the system's reason, which only the opener knows, so it gets
// a general one here. The walk words its own results with it, as a
// Microsoft-format library's.
std::string LoadFailureReason(const LoadResult& result, ArchiveKind kind,
                              std::uint32_t membersListed);

// The member a result's parse error is about, "member 5 of the member table";
// empty for a fault before the members.
std::string LoadFailurePlace(const LoadResult& result, std::uint32_t membersListed);

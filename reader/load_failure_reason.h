// Why a load failed, in plain words, for a message that names the file; the
// fixed message of the result (LoadResultMessage) is shown as well.
#pragma once

#include <cstdint>
#include <string>

#include "import_lib_reader.h"

class CByteStream;

// `file` is the stream the load read (it is read again from its start to tell
// an archive of another format from a damaged one); `membersListed` is how many
// members reached the sink. Empty for LoadOk; LoadCannotOpen has the system's
// reason, which only the opener knows, so it gets a general one here.
std::string LoadFailureReason(CByteStream& file, const LoadResult& result,
                              std::uint32_t membersListed);

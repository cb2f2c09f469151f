// A forwarder's text as the loader reads it: "NTDLL.RtlAllocateHeap" is the
// export RtlAllocateHeap of ntdll.dll, "DLL.#12" the export of ordinal 12.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ForwardTarget {
  std::string dll;  // ".dll" added where the text gives no extension
  bool byOrdinal = false;
  std::string name;
  std::uint32_t ordinal = 0;
};

// Splits at the last '.': a DLL name may hold dots, an export name does not.
// A "#" with anything but 1 to 10 decimal digits up to 0xffffffff after it is
// a name. False for a text without a '.', or with nothing before or after it.
bool ParseForwarder(std::string_view text, ForwardTarget& target);

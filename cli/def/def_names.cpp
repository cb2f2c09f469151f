#include "def/def_names.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "coff_format.h"
#include "shared/ascii_case.h"

std::string CDefFileNames::Claim(const std::string& dll, std::uint16_t machine) {
  std::string stem = dll.substr(0, dll.rfind('.'));
  for (char& c : stem) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-' || c == '+' || c == '@';
    if (!safe) c = '_';
  }
  if (stem.size() > kMaxStemBytes) stem.resize(kMaxStemBytes);
  if (stem.empty()) stem = "_";
  // Not hidden, not an option, and not "." or "..": no leading '.' or '-';
  // Windows drops a trailing '.'.
  if (stem.front() == '.' || stem.front() == '-') stem.front() = '_';
  if (stem.back() == '.') stem.back() = '_';
  // Windows opens a device for these names, whatever follows a '.'.
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  const std::string_view base = std::string_view(stem).substr(0, stem.find('.'));
  bool device = std::any_of(std::begin(kDevices), std::end(kDevices),
                            [&](const char* name) { return EqualsNoCase(base, name); });
  if (base.size() == 4 &&
      (EqualsNoCase(base.substr(0, 3), "COM") || EqualsNoCase(base.substr(0, 3), "LPT"))) {
    device = device || (base[3] >= '0' && base[3] <= '9');
  }
  if (device) stem.insert(0, "_");

  if (Take(stem, machine)) return stem;
  if (m_taken[FoldAscii(stem)] != machine) {
    const std::string withMachine = stem + '-' + coff::MachineName(machine);
    if (Take(withMachine, machine)) return withMachine;
  }
  for (unsigned n = 2;; ++n) {
    const std::string numbered = stem + '-' + std::to_string(n);
    if (Take(numbered, machine)) return numbered;
  }
}

bool CDefFileNames::Take(const std::string& stem, std::uint16_t machine) {
  return m_taken.emplace(FoldAscii(stem), machine).second;
}

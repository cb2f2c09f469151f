/*
 * Chooses names for .def files and rebuilt libraries that clash neither with each other nor with
 * the run's inputs. The inputs' identities are gathered once; Claim then turns a DLL name into a
 * stem and offers variants of it to Take, which records each stem and tests both resulting paths.
 * The record of taken stems lasts as long as the object, so one object has to serve the whole run.
 * It holds the inputs by reference, so they must outlive it.
 */
#include "def/def_names.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "coff_format.h"
#include "shared/ascii_case.h"

namespace fs = std::filesystem;

CInputFiles::CInputFiles(CInputWalker inputs) {
  DumpInput input;
  while (inputs.Next(input)) {
    if (input.unnamable || !input.folderError.empty() || input.noLibFiles) continue;
    const std::optional<native::FileIdentity> identity =
        input.standardInput ? native::IdentityOfStandardInput() : native::IdentityOf(input.path);
    // An input whose identity cannot be had is left out, so Holds does not recognise it.
    if (identity) m_files.insert(*identity);
  }
}

bool CInputFiles::Holds(const fs::path& path) const {
  if (m_files.empty()) return false;
  const std::optional<native::FileIdentity> identity = native::IdentityOf(path);
  return identity && m_files.count(*identity) > 0;
}

namespace {

// Read from the native name: on Windows a wide one, which may not convert.
bool NamedAsGnu(const fs::path& source) {
  // The length test comes first because size() - 2 would wrap on a shorter name. An empty path, as
  // for standard input, is not GNU and leads to ".lib".
  const auto& name = source.native();
  return name.size() >= 2 && name[name.size() - 2] == '.' &&
         (name.back() == 'a' || name.back() == 'A');
}

}  // namespace

DefFileName CDefFileNames::Claim(const std::string& dll, std::uint16_t machine,
                                 const fs::path& source) {
  m_extension = NamedAsGnu(source) ? ".a" : ".lib";
  // Only the last extension goes: "a.b.dll" gives "a.b". With no '.', rfind returns npos and the
  // whole name stays; ".dll" leaves an empty stem, which becomes "_" below.
  std::string stem = dll.substr(0, dll.rfind('.'));
  for (char& c : stem) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-' || c == '+' || c == '@';
    if (!safe) c = '_';
  }
  // The loop above left only ASCII, so the cut cannot split a character. It comes before the check
  // of the last byte because it can leave a '.' at the end.
  if (stem.size() > kMaxStemBytes) stem.resize(kMaxStemBytes);
  if (stem.empty()) stem = "_";
  // Not hidden, not an option, and not "." or "..": no leading '.' or '-';
  // Windows drops a trailing '.'.
  if (stem.front() == '.' || stem.front() == '-') stem.front() = '_';
  if (stem.back() == '.') stem.back() = '_';
  // Windows opens a device for these names, whatever follows a '.'.
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  // The base ends at the first '.', so "con.x" is caught and becomes "_con.x", while "console" is
  // not.
  const std::string_view base = std::string_view(stem).substr(0, stem.find('.'));
  bool device = std::any_of(std::begin(kDevices), std::end(kDevices),
                            [&](const char* name) { return EqualsNoCase(base, name); });
  if (base.size() == 4 &&
      (EqualsNoCase(base.substr(0, 3), "COM") || EqualsNoCase(base.substr(0, 3), "LPT"))) {
    device = device || (base[3] >= '0' && base[3] <= '9');
  }
  if (device) stem.insert(0, "_");

  DefFileName name;
  if (Take(stem, machine, name)) return name;
  // The failed Take left an entry for this stem, so [] finds one and adds none. It differs when
  // another machine took the stem first: the second "foo" becomes "foo-" and its machine's name.
  // The numbers below follow the plain stem: "foo-2", "foo-3".
  if (m_taken[FoldAscii(stem)] != machine) {
    if (Take(stem + '-' + coff::MachineName(machine), machine, name)) return name;
  }
  for (unsigned n = 2;; ++n) {
    if (Take(stem + '-' + std::to_string(n), machine, name)) return name;
  }
}

// A stem whose files would be inputs stays taken, for this machine: the next
// try is numbered.
bool CDefFileNames::Take(const std::string& stem, std::uint16_t machine, DefFileName& name) {
  // `name` is filled in even when the last line returns false, so it counts only on true.
  if (!m_taken.emplace(FoldAscii(stem), machine).second) return false;
  name.stem = stem;
  name.def = stem + ".def";
  name.library = stem + ".rebuilt" + m_extension;
  return !m_inputs.Holds(m_folder / name.def) && !m_inputs.Holds(m_folder / name.library);
}

// Writes the images the CLI's tests of programs read, each from named fields
// of a sound image with one thing changed, into the folder named first:
//
//   kernel.exe                    sound: KERNEL32.dll and USER32.dll, comdlg32.dll delayed
//   mangled.dll                   sound: imports a C++ name (MSVC-mangled) by name
//   mz-only.exe                   "MZ" and nothing more
//   dos-header-only.exe           a DOS header whose e_lfanew points past the file
//   pe-signature-cut.exe          the file ends inside the PE signature
//   import-table-past-file.exe    the file ends inside the first import descriptor
//   lookup-in-no-section.exe      descriptor 1's lookup table RVA 0x9000 in no section
//   lookup-without-end.exe        descriptor 1's lookup table runs to its section's end
//
// and places.txt: for each damaged image, "NAME BYTE" where BYTE is the file
// byte that holds the value found wrong, as the layout puts it.
#include <cstdio>
#include <fstream>
#include <string>

#include "import_image_builder.h"

namespace {

// A DOS header of 64 bytes whose e_lfanew (at 0x3c) is 0x40, then `after`.
std::string DosHeader(const std::string& after) {
  std::string bytes = "MZ" + std::string(0x3a, '\0');
  bytes += std::string("\x40\0\0\0", 4);
  return bytes + after;
}

bool Write(const std::string& folder, const std::string& name, const std::string& bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_cli_programs FOLDER\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  std::ofstream places(folder + "/places.txt");
  bool ok = Write(folder, "kernel.exe", MakeImportingImage(KernelImports()).Build());

  ImportTables mangled;
  mangled.imports = {{"widgets.dll", {{"?Draw@Widget@@QEAAXH@Z", 3}}, 0}};
  ok = ok && Write(folder, "mangled.dll", MakeImportingImage(mangled).Build());

  ok = ok && Write(folder, "mz-only.exe", "MZ");
  ok = ok && Write(folder, "dos-header-only.exe", DosHeader(""));
  ok = ok && Write(folder, "pe-signature-cut.exe", DosHeader(std::string("PE\0", 3)));

  ImportingImage past = MakeImportingImage(KernelImports());
  const std::uint64_t firstDescriptorAt = past.layout.FileAt(past.layout.descriptors[0]);
  past.image.truncateAt = firstDescriptorAt + 10;
  ok = ok && Write(folder, "import-table-past-file.exe", past.Build());
  places << "import-table-past-file.exe " << firstDescriptorAt << "\n";

  ImportingImage nowhere = MakeImportingImage(KernelImports());
  nowhere.Set32(nowhere.layout.descriptors[1], 0x9000);  // OriginalFirstThunk
  ok = ok && Write(folder, "lookup-in-no-section.exe", nowhere.Build());
  places << "lookup-in-no-section.exe " << nowhere.layout.FileAt(nowhere.layout.descriptors[1])
         << "\n";

  // One ordinal entry, then the end of a section of its own.
  ImportingImage endless = MakeImportingImage(KernelImports());
  endless.AddSection(".lt", 0x8000, std::string("\x05\0\0\0\0\0\0\x80", 8));
  endless.Set32(endless.layout.descriptors[1], 0x8000);
  ok = ok && Write(folder, "lookup-without-end.exe", endless.Build());
  places << "lookup-without-end.exe " << endless.layout.FileAt(endless.layout.descriptors[1])
         << "\n";

  places.close();
  if (!ok || !places) {
    std::fputs("make_cli_programs: cannot write the images\n", stderr);
    return 1;
  }
  return 0;
}

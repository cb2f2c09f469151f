"""llvm-readobj's decoding, for the tests (and benchmarks) that hold quenlark's
reading against an independent reader of the same format: an archive's members,

    members = coff_imports(run(command(readobj, lib)).decode("latin-1"))

in file order, the linker members and the long-names member left out; and a PE
image's imports (pe_imports), each File: block of its output (file_blocks).
"""

import re
import struct


def command(readobj, lib):
    """The command that lists every member of `lib` (COFF import files decoded)."""
    return [str(readobj), "--coff-imports", str(lib)]


class Member:
    """One member as llvm-readobj lists it. `file` is the rest of its "File:" line
    (a short import's DLL name); `fields` holds the first value of every other
    key, `symbols` every "Symbol:" value in order."""

    def __init__(self, file, fields, symbols):
        self.file, self.fields, self.symbols = file, fields, symbols

    @property
    def is_short_import(self):
        return self.fields.get("Format", "").startswith("COFF-import-file")

    @property
    def type(self):
        return self.fields["Type"]

    @property
    def name_type(self):
        return self.fields["Name type"]

    @property
    def export_name(self):
        return self.fields.get("Export name")

    @property
    def stored_name(self):
        """The name stored in the member, as its __imp_ symbol spells it (not the
        __imp_aux_ one of ARM64EC); None where it has none."""
        for symbol in self.symbols:
            if symbol.startswith("__imp_") and not symbol.startswith("__imp_aux_"):
                return symbol[len("__imp_"):]
        return None


def coff_imports(text):
    """The members of `llvm-readobj --coff-imports` output, in file order."""
    members = []
    for block in re.split(r"^File: ", text, flags=re.M)[1:]:
        lines = block.split("\n")
        fields = {}
        symbols = []
        for line in lines[1:]:
            key, _, value = line.partition(": ")
            if key == "Symbol":
                symbols.append(value)
            elif key not in fields:
                fields[key] = value
        members.append(Member(lines[0], fields, symbols))
    return members


def file_blocks(text):
    """(path, format, the block's text) for each File: block of llvm-readobj's
    output, in its order; format is its Format: line's word (COFF-x86-64)."""
    for block in re.split(r"^File: ", text, flags=re.M)[1:]:
        path, _, rest = block.partition("\n")
        form = re.search(r"^Format: (.*)$", rest, flags=re.M)
        yield path, form.group(1) if form else None, rest


def pe_imports(text):
    """{path: (format, imports)} of `llvm-readobj --coff-imports` over PE images:
    each import and delay import as (table, DLL, name, number), table "import" or
    "delay", name "" for an import by ordinal, number its hint or ordinal, in the
    order llvm-readobj lists them."""
    listed = {}
    for path, form, rest in file_blocks(text):
        imports = []
        table = dll = None
        for line in rest.split("\n"):
            if line in ("Import {", "DelayImport {"):
                table = "import" if line == "Import {" else "delay"
            elif line.startswith("  Name: "):
                dll = line[len("  Name: "):]
            else:
                symbol = re.match(r"^ *Symbol: (.*) \((\d+)\)$", line)
                if symbol:
                    imports.append((table, dll, symbol.group(1), int(symbol.group(2))))
        listed[path] = (form, imports)
    return listed


def load_imports(imports):
    """pe_imports' imports of a file as the load walk's tests name them: (Import or
    DelayImport, DLL, the name or "#" and the ordinal)."""
    return [("Import" if table == "import" else "DelayImport", dll,
             name if name else "#%d" % number) for table, dll, name, number in imports]


def is_pe(path):
    """Whether the file at `path` (a pathlib.Path) starts with an MZ header whose
    e_lfanew leads to a PE signature."""
    with path.open("rb") as f:
        dos = f.read(0x40)
        if len(dos) < 0x40 or dos[:2] != b"MZ":
            return False
        f.seek(struct.unpack_from("<I", dos, 0x3C)[0])
        return f.read(4) == b"PE\0\0"


def hexed(text):
    """A name as the fixtures' tables write it: its bytes in hex, - for none."""
    return text.encode("latin-1").hex() if text else "-"

"""llvm-readobj's decoding of an archive's members, for the tests that hold
quenlark's reading against an independent reader of the same format:

    members = coff_imports(run(command(readobj, lib)).decode("latin-1"))

It lists the members in file order and leaves out the linker members and the
long-names member.
"""

import re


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

"""Import libraries written from named fields, for quenlark-dump's tests.

Written here in Python, apart from the C++ archive builder, so that the tests'
libraries and expected lines come from a second reading of the format:

    lib = Library([Import("OpenWidget", hint=0x1a)])
    lib.bytes()          # the archive
    lib.lines()          # what quenlark-dump prints for it, by the line's rules
"""

import struct

TYPE_TAGS = ["[code] ", "[data] ", "[const] ", "[???] "]
NAME_TYPE_TAGS = ["[ordinal] ", "[name] ", "[noprefix] ", "[undecorate] "] + ["[???] "] * 4


def member_header(size, name=b"/"):
    """A 60-byte archive member header: blank-padded text fields."""
    return (name.ljust(16) + b"0".ljust(12) + b"".ljust(6) + b"".ljust(6) + b"0".ljust(8)
            + str(size).encode().ljust(10) + b"`\n")


class Import:
    """A short import member: IMPORT_OBJECT_HEADER, the name, the DLL name and, for
    the export-as name type, the name stored after the DLL name."""

    def __init__(self, symbol, dll="widgets.dll", hint=0, type=0, name_type=1, machine=0x14c,
                 export_name=None, sig1=0, sig2=0xffff, version=0):
        self.symbol = symbol.encode("latin-1") if isinstance(symbol, str) else symbol
        self.dll = dll.encode("latin-1") if isinstance(dll, str) else dll
        self.hint, self.type, self.name_type, self.machine = hint, type, name_type, machine
        self.export_name = export_name.encode("latin-1") if isinstance(export_name, str) \
            else export_name
        self.sig1, self.sig2, self.version = sig1, sig2, version

    def data(self):
        names = self.symbol + b"\0" + self.dll + b"\0"
        if self.export_name is not None:
            names += self.export_name + b"\0"
        header = struct.pack("<HHHHIIHH", self.sig1, self.sig2, self.version, self.machine, 0,
                             len(names), self.hint, self.type | (self.name_type << 2))
        return header + names

    def line(self):
        """The display line, for names shorter than the 500-byte field."""
        return (TYPE_TAGS[self.type].encode() + NAME_TYPE_TAGS[self.name_type].encode()
                + b"[%x] " % self.hint + self.symbol + b" (" + self.dll + b")")


class Raw:
    """A member holding the given data bytes (an ordinary object, say)."""

    def __init__(self, data, line=None):
        self._data, self._line = data, line

    def data(self):
        return self._data

    def line(self):
        return self._line


class Library:
    """signature | first linker member (no symbols) | second linker member
    (member count, offsets, symbol count 0) | the members, each on an even position.
    `order` lists the members in the member table in another order (indices)."""

    def __init__(self, members, order=None):
        self.members = members
        self.order = list(range(len(members))) if order is None else order

    def layout(self):
        """The archive's bytes and the position of every member's header."""
        first = member_header(4) + b"\0" * 4
        table_size = 4 + 4 * len(self.order) + 4
        position = 8 + len(first) + 60 + table_size
        positions, body = [], []
        for member in self.members:
            data = member.data()
            positions.append(position)
            body.append(member_header(len(data)) + data + (b"\n" if len(data) % 2 else b""))
            position += len(body[-1])
        offsets = b"".join(struct.pack("<I", positions[i]) for i in self.order)
        second = member_header(table_size) + struct.pack("<I", len(self.order)) + offsets \
            + struct.pack("<I", 0)
        return b"!<arch>\n" + first + second + b"".join(body), [positions[i] for i in self.order]

    # Where the second linker member's member count and offsets stand.
    COUNT_POSITION = 8 + 64 + 60
    OFFSETS_POSITION = COUNT_POSITION + 4

    def bytes(self):
        return self.layout()[0]

    def offsets(self):
        """The member table: each listed member's header position, in table order."""
        return self.layout()[1]

    def lines(self):
        return [self.members[i].line() for i in self.order]

    def text(self, prefix=b""):
        return b"".join(prefix + line + b"\n" for line in self.lines())


def gnu_archive():
    """An archive as GNU ar writes it: one symbol table "/", then "//" (long names)
    and an object. Its "//" stands where a Microsoft library's second linker member
    does; its first four bytes, read as a member count, ask for a 6 GiB table."""
    symbols = b"\0\0\0\0"
    names = b"abcdefghij_long_name.o/\n"
    obj = b"\0" * 20
    out = b"!<arch>\n" + member_header(len(symbols)) + symbols
    out += member_header(len(names), b"//") + names
    out += member_header(len(obj), b"/0") + obj
    return out

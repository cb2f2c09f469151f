"""Import libraries written from named fields, for the tests.

Written in Python, apart from the C++ archive builder, so that the tests'
libraries and expected lines come from a second reading of the format. Every
field has a name and a default; a test changes the one thing it is about:

    archive([short_import(b"OpenWidget", b"widgets.dll", hint=0x1A)], member_count=1000)
    lib = Library([Import("OpenWidget", hint=0x1a)])
    lib.bytes()          # the archive
    lib.lines()          # what quenlark-dump prints for it, by the line's rules
"""

import struct

SIGNATURE = b"!<arch>\n"
MEMBER_HEADER_SIZE = 60
IMAGE_FILE_MACHINE_I386 = 0x14C
IMPORT_CODE, IMPORT_DATA, IMPORT_CONST = 0, 1, 2
NAME_ORDINAL, NAME_NAME, NAME_NOPREFIX, NAME_UNDECORATE, NAME_EXPORTAS = 0, 1, 2, 3, 4

# Where the second linker member's member count and offsets stand when the first
# linker member holds 4 bytes (archive's default).
COUNT_POSITION = len(SIGNATURE) + MEMBER_HEADER_SIZE + 4 + MEMBER_HEADER_SIZE
OFFSETS_POSITION = COUNT_POSITION + 4

TYPE_TAGS = ["[code] ", "[data] ", "[const] ", "[???] "]
NAME_TYPE_TAGS = ["[ordinal] ", "[name] ", "[noprefix] ", "[undecorate] "] + ["[???] "] * 4


def member_header(size, name=b"/", end=b"`\n"):
    """A 60-byte archive member header: blank-padded text fields. `size` is a
    number, or the Size field's own bytes; only Size matters to the reader."""
    size_field = size if isinstance(size, bytes) else str(size).encode()
    return (name.ljust(16) + b"0".ljust(12) + b"".ljust(6) + b"".ljust(6) + b"0".ljust(8)
            + size_field.ljust(10) + end)


def short_import(symbol, dll, type_=IMPORT_CODE, name_type=NAME_NAME, hint=0, *,
                 machine=IMAGE_FILE_MACHINE_I386, export_name=None, sig1=0, sig2=0xFFFF,
                 version=0):
    """IMPORT_OBJECT_HEADER followed by the name, the DLL name and, when given,
    the name stored after the DLL name (the export-as name type's)."""
    names = symbol + b"\0" + dll + b"\0"
    if export_name is not None:
        names += export_name + b"\0"
    header = struct.pack("<HHHHIIHH", sig1, sig2, version, machine, 0, len(names), hint,
                         type_ | (name_type << 2))
    return header + names


def _latin1(text):
    return text.encode("latin-1") if isinstance(text, str) else text


class Import:
    """A short import member from named fields (text or bytes), with its line."""

    def __init__(self, symbol, dll="widgets.dll", hint=0, type=IMPORT_CODE, name_type=NAME_NAME,
                 machine=IMAGE_FILE_MACHINE_I386, export_name=None, sig1=0, sig2=0xFFFF,
                 version=0):
        self.symbol = _latin1(symbol)
        self.dll = _latin1(dll)
        self.hint, self.type, self.name_type, self.machine = hint, type, name_type, machine
        self.export_name = _latin1(export_name)
        self.sig1, self.sig2, self.version = sig1, sig2, version

    def data(self):
        return short_import(self.symbol, self.dll, self.type, self.name_type, self.hint,
                            machine=self.machine, export_name=self.export_name, sig1=self.sig1,
                            sig2=self.sig2, version=self.version)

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


def layout(members, *, first_size=4, member_count=None, offsets=None, order=None,
           symbol_count=0, symbol_indices=None, end_header=b"`\n"):
    """signature | first linker member (zero bytes) | second linker member
    (member count, offsets, symbol count, symbol indices) | the members, each on
    an even position. Returns the archive and each member's header position.

    `members` are data bytes or objects with data(). The offset table lists the
    members in file order, or in `order` (indices), or is `offsets` itself, which
    may be longer or shorter than the member list. `member_count`, `symbol_count`
    and `first_size` (a number, or the Size field's bytes) override one field
    each; `end_header` ends the headers of the members after the linker members.
    """
    datas = [m if isinstance(m, bytes) else m.data() for m in members]
    if offsets is None and order is None:
        order = range(len(datas))
    first_data = b"\0" * (first_size if isinstance(first_size, int) and first_size > 0 else 0)
    out = bytearray(SIGNATURE)
    out += member_header(first_size) + first_data
    if len(out) % 2:
        out += b"\n"
    table_len = len(order) if offsets is None else len(offsets)
    count = table_len if member_count is None else member_count
    indices = symbol_indices if symbol_indices is not None else [1] * symbol_count
    second_size = 4 + 4 * table_len + 4 + 2 * len(indices)
    members_at = len(out) + MEMBER_HEADER_SIZE + second_size + (second_size % 2)
    positions = []
    at = members_at
    for data in datas:
        positions.append(at)
        at += MEMBER_HEADER_SIZE + len(data) + (len(data) % 2)
    table = [positions[i] for i in order] if offsets is None else offsets
    out += member_header(second_size)
    out += struct.pack("<I", count)
    out += b"".join(struct.pack("<I", p) for p in table)
    out += struct.pack("<I", symbol_count)
    out += b"".join(struct.pack("<H", i) for i in indices)
    if len(out) % 2:
        out += b"\n"
    for data in datas:
        out += member_header(len(data), end=end_header) + data
        if len(out) % 2:
            out += b"\n"
    return bytes(out), positions


def archive(members, *, cut=None, **fields):
    """The archive of layout(); `cut` keeps only that many bytes."""
    data = layout(members, **fields)[0]
    return data if cut is None else data[:cut]


class Library:
    """A sound library of Import and Raw members, listed in file order or in
    `order` (indices), with its lines."""

    COUNT_POSITION = COUNT_POSITION
    OFFSETS_POSITION = OFFSETS_POSITION

    def __init__(self, members, order=None):
        self.members = members
        self.order = list(range(len(members))) if order is None else order

    def layout(self):
        """The archive's bytes and the position of every listed member's header."""
        data, positions = layout(self.members, order=self.order)
        return data, [positions[i] for i in self.order]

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
    obj = b"\x64\x86" + b"\0" * 18  # a COFF header for x86-64, of no sections
    out = SIGNATURE + member_header(len(symbols)) + symbols
    out += member_header(len(names), b"//") + names
    out += member_header(len(obj), b"/0") + obj
    return out

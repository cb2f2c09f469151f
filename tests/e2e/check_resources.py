#!/usr/bin/env python3
"""Reads the built Windows programs back and checks them: quenlark.exe's main
dialog template, icon images, version block and manifest, and that quenlark.exe
and quenlark-dump.exe are static programs of the build's machine and kind that
import only Windows' own DLLs. Nothing is run, so this holds on hosts that
cannot execute the programs too.

check_resources.py --machine x86|AMD64 QUENLARK_EXE QUENLARK_DUMP_EXE
"""
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

PE32, PE32_PLUS = 0x10B, 0x20B
# The build's CMAKE_SYSTEM_PROCESSOR: (PE kind, COFF machine).
MACHINES = {"x86": (PE32, 0x14C), "AMD64": (PE32_PLUS, 0x8664)}
SUBSYSTEM_GUI, SUBSYSTEM_CONSOLE = 2, 3
# What Windows itself ships: a static program needs no runtime DLL of the toolchain.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "ole32.dll", "msvcrt.dll", "shell32.dll",
               "comdlg32.dll", "advapi32.dll", "comctl32.dll", "shlwapi.dll", "oleaut32.dll"}
RT_ICON, RT_DIALOG, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 14, 16, 24

WS_POPUP, WS_VISIBLE, WS_CAPTION, WS_SYSMENU = 0x80000000, 0x10000000, 0x00C00000, 0x00080000
WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_THICKFRAME = 0x00020000, 0x00010000, 0x00040000
WS_CHILD, WS_BORDER, WS_VSCROLL, WS_HSCROLL = 0x40000000, 0x00800000, 0x00200000, 0x00100000
WS_GROUP, WS_TABSTOP = 0x00020000, 0x00010000
DS_MODALFRAME, DS_SETFONT, DS_FIXEDSYS, DS_CENTER = 0x80, 0x40, 0x8, 0x800
WS_EX_APPWINDOW = 0x40000
BS_TYPEMASK, BS_PUSHBUTTON, BS_DEFPUSHBUTTON, BS_GROUPBOX = 0xF, 0x0, 0x1, 0x7
SS_TYPEMASK, SS_LEFT = 0x1F, 0x0
LBS_NOTIFY, LBS_SORT, LBS_MULTIPLESEL, LBS_NOINTEGRALHEIGHT = 0x1, 0x2, 0x8, 0x100
LBS_EXTENDEDSEL, LBS_DISABLENOSCROLL = 0x800, 0x1000
BUTTON, STATIC, LISTBOX = 0x80, 0x82, 0x83
VOS__WINDOWS32, VFT_APP = 0x4, 0x1


class Image:
    """The parts of a PE file the checks read: its kind, machine, subsystem, the
    DLLs it imports from, and every resource as {(type, name, language): bytes}."""

    def __init__(self, path):
        with open(path, "rb") as f:
            image = f.read()
        pe = struct.unpack_from("<I", image, 0x3C)[0]
        if image[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        self.machine, sections_count = struct.unpack_from("<HH", image, pe + 4)
        optional_size = struct.unpack_from("<H", image, pe + 20)[0]
        optional = pe + 24
        self.magic = struct.unpack_from("<H", image, optional)[0]
        self.subsystem = struct.unpack_from("<H", image, optional + 68)[0]
        directories = optional + {PE32: 96, PE32_PLUS: 112}[self.magic]
        import_rva = struct.unpack_from("<I", image, directories + 1 * 8)[0]
        resource_rva = struct.unpack_from("<I", image, directories + 2 * 8)[0]
        sections = []
        for i in range(sections_count):
            size, rva, raw_size, raw = struct.unpack_from("<IIII", image, optional + optional_size + 40 * i + 8)
            sections.append((rva, max(size, raw_size), raw))

        def offset(rva):
            for start, size, raw in sections:
                if start <= rva < start + size:
                    return raw + rva - start
            raise ValueError("RVA %#x is in no section" % rva)

        self.dlls = []
        at = offset(import_rva)
        while any(image[at:at + 20]):
            name = offset(struct.unpack_from("<I", image, at + 12)[0])
            self.dlls.append(image[name:image.index(b"\0", name)].decode("ascii"))
            at += 20

        self.resources = {}
        if not resource_rva:
            return
        base = offset(resource_rva)

        def walk(directory, path):
            named, ids = struct.unpack_from("<12xHH", image, base + directory)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * i)
                if name & 0x80000000:
                    at = base + (name & 0x7FFFFFFF)
                    length = struct.unpack_from("<H", image, at)[0]
                    name = image[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, path + (name,))
                else:
                    rva, size = struct.unpack_from("<II", image, base + target)
                    self.resources[path + (name,)] = image[offset(rva):offset(rva) + size]

        walk(0, ())


def only(resources, type_, name):
    found = [data for (t, n, _), data in resources.items() if t == type_ and n == name]
    if len(found) != 1:
        raise AssertionError("%d resources of type %d named %r" % (len(found), type_, name))
    return found[0]


class Reader:
    """Little-endian fields of a resource, read in order."""

    def __init__(self, data, at=0):
        self.data, self.at = data, at

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def text(self):
        end = self.at
        while self.data[end:end + 2] != b"\0\0":
            end += 2
        value = self.data[self.at:end].decode("utf-16-le")
        self.at = end + 2
        return value

    def text_or_ordinal(self):
        if struct.unpack_from("<H", self.data, self.at)[0] == 0xFFFF:
            self.at += 4
            return struct.unpack_from("<H", self.data, self.at - 2)[0]
        return self.text()

    def align(self, to=4):
        self.at = (self.at + to - 1) // to * to


def parse_dialog_ex(data):
    r = Reader(data)
    version, signature, _, ex_style, style, count, x, y, cx, cy = r.take("HHIIIHhhhh")
    dialog = dict(version=version, signature=signature, ex_style=ex_style, style=style,
                  rect=(x, y, cx, cy), menu=r.text_or_ordinal(), window_class=r.text_or_ordinal(),
                  caption=r.text())
    if style & DS_SETFONT:
        dialog["font"] = r.take("HHBB") + (r.text(),)
    dialog["controls"] = []
    for _ in range(count):
        r.align()
        _, ex_style, style, x, y, cx, cy, id_ = r.take("IIIhhhhi")
        control = dict(ex_style=ex_style, style=style, rect=(x, y, cx, cy), id=id_,
                       window_class=r.text_or_ordinal(), text=r.text_or_ordinal())
        extra = r.take("H")
        r.at += extra
        dialog["controls"].append(control)
    return dialog


def parse_version_node(data, at):
    """(key, value bytes, value type, children) of one version-block node."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, at)
    r = Reader(data, at + 6)
    key = r.text()
    r.align()
    value_size = value_length * 2 if value_type == 1 else value_length
    value = data[r.at:r.at + value_size]
    r.at += value_size
    r.align()
    children = []
    while r.at < at + length:
        child = parse_version_node(data, r.at)
        children.append(child)
        r.at += struct.unpack_from("<H", data, r.at)[0]
        r.align()
    return key, value, value_type, children


class Programs(unittest.TestCase):
    machine = exe = dump_exe = None

    def test_kind_machine_and_dlls(self):
        kind, machine = MACHINES[self.machine]
        for path, subsystem in ((self.exe, SUBSYSTEM_GUI), (self.dump_exe, SUBSYSTEM_CONSOLE)):
            with self.subTest(path):
                image = Image(path)
                self.assertEqual((image.magic, image.machine), (kind, machine))
                self.assertEqual(image.subsystem, subsystem)
                self.assertIn("kernel32.dll", [d.lower() for d in image.dlls])
                self.assertEqual({d.lower() for d in image.dlls} - SYSTEM_DLLS, set(),
                                 "DLLs that Windows does not ship")


class Resources(unittest.TestCase):
    exe = None

    @classmethod
    def setUpClass(cls):
        cls.resources = Image(cls.exe).resources

    def test_main_dialog_template(self):
        dialog = parse_dialog_ex(only(self.resources, RT_DIALOG, 102))
        self.assertEqual((dialog["version"], dialog["signature"]), (1, 0xFFFF), "an extended template")
        self.assertEqual(dialog["style"], DS_SETFONT | DS_FIXEDSYS | DS_MODALFRAME | WS_POPUP |
                         WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)
        self.assertEqual(dialog["ex_style"], WS_EX_APPWINDOW)
        self.assertEqual(dialog["rect"], (0, 0, 320, 222))
        self.assertEqual(dialog["menu"], "")
        self.assertEqual(dialog["window_class"], "")
        self.assertEqual(dialog["caption"], "quenlark")
        self.assertEqual(dialog["font"], (8, 0, 0, 1, "MS Shell Dlg"))

        # label, class, id, text (None: any non-empty; str ending in "- ": a prefix),
        # position and size, style bits required, style bits forbidden
        rows = [
            ("Open Lib", BUTTON, 1001, "Open Lib", (263, 179, 50, 14),
             WS_CHILD | WS_VISIBLE | WS_TABSTOP, BS_TYPEMASK),
            ("Exit", BUTTON, 1002, "Exit", (263, 201, 50, 14),
             WS_CHILD | WS_VISIBLE | WS_TABSTOP, BS_TYPEMASK),
            ("group box", BUTTON, -1, "", (7, 176, 248, 39),
             WS_CHILD | WS_VISIBLE | BS_GROUPBOX, WS_TABSTOP | (BS_TYPEMASK & ~BS_GROUPBOX)),
            ("import list", LISTBOX, 1003, "", (7, 7, 306, 163),
             WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP |
             LBS_DISABLENOSCROLL | LBS_NOINTEGRALHEIGHT | LBS_SORT | LBS_NOTIFY,
             LBS_MULTIPLESEL | LBS_EXTENDEDSEL),
            ("product line", STATIC, -1, "Quenlark 1.2 - ", (24, 188, 214, 8),
             WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, WS_TABSTOP | SS_TYPEMASK),
            ("attribution line", STATIC, -1, None, (78, 199, 116, 8),
             WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, WS_TABSTOP | SS_TYPEMASK),
        ]
        self.assertEqual(len(dialog["controls"]), len(rows))
        for (label, class_, id_, text, rect, required, forbidden), control in zip(rows, dialog["controls"]):
            with self.subTest(label):
                self.assertEqual(control["window_class"], class_)
                self.assertEqual(control["id"], id_)
                self.assertEqual(control["rect"], rect)
                self.assertEqual(control["style"] & required, required, hex(control["style"]))
                self.assertEqual(control["style"] & forbidden, 0, hex(control["style"]))
                if text is None:
                    self.assertTrue(control["text"])
                elif text.endswith("- "):
                    self.assertTrue(control["text"].startswith(text), control["text"])
                    self.assertGreater(len(control["text"]), len(text))
                else:
                    self.assertEqual(control["text"], text)

    def test_icon_images(self):
        group = Reader(only(self.resources, RT_GROUP_ICON, 128))
        reserved, type_, count = group.take("HHH")
        self.assertEqual((reserved, type_), (0, 1))
        images = []
        for _ in range(count):
            width, height, _, _, _, _, _, image_id = group.take("BBBBHHIH")
            header = only(self.resources, RT_ICON, image_id)
            size, image_width, image_height, _, bits = struct.unpack_from("<IiiHH", header)
            self.assertEqual(size, 40, "image %d is a device-independent bitmap" % image_id)
            self.assertEqual((image_width, image_height), (width, 2 * height),
                             "image %d: the group and the bitmap agree on its size" % image_id)
            images.append((width, height, bits))
        self.assertEqual(sorted(images), sorted((size, size, bits) for size in (48, 32, 16)
                                                for bits in (4, 8, 24)))

    def test_version_block(self):
        key, fixed, _, children = parse_version_node(only(self.resources, RT_VERSION, 1), 0)
        self.assertEqual(key, "VS_VERSION_INFO")
        (signature, _, file_ms, file_ls, product_ms, product_ls, _, flags, os_, type_) = \
            struct.unpack_from("<10I", fixed)
        self.assertEqual(signature, 0xFEEF04BD)
        self.assertEqual((file_ms, file_ls), (0x00010000, 0x00000001), "file version 1.0.0.1")
        self.assertEqual((product_ms, product_ls), (0x00010000, 0x00000001), "product version 1.0.0.1")
        self.assertEqual(flags, 0)
        self.assertEqual(os_, VOS__WINDOWS32)
        self.assertEqual(type_, VFT_APP)

        blocks = {child[0]: child for child in children}
        self.assertEqual(sorted(blocks), ["StringFileInfo", "VarFileInfo"])
        tables = blocks["StringFileInfo"][3]
        self.assertEqual([table[0] for table in tables], ["040904e4"])
        strings = [(node[0], node[1].decode("utf-16-le").rstrip("\0")) for node in tables[0][3]]
        self.assertEqual([name for name, _ in strings],
                         ["CompanyName", "FileDescription", "FileVersion", "InternalName",
                          "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"])
        values = dict(strings)
        expected = {"FileDescription": "Quenlark", "FileVersion": "1.0",
                    "InternalName": "quenlark.exe", "OriginalFilename": "quenlark.exe",
                    "ProductName": "Quenlark", "ProductVersion": "1.0"}
        for name, value in expected.items():
            with self.subTest(name):
                self.assertEqual(values[name], value)
        for name in ("CompanyName", "LegalCopyright"):
            with self.subTest(name):
                self.assertTrue(values[name])

        translations = blocks["VarFileInfo"][3]
        self.assertEqual([var[0] for var in translations], ["Translation"])
        self.assertEqual(struct.unpack("<HH", translations[0][1]), (0x0409, 1252))

    def test_manifest(self):
        root = ET.fromstring(only(self.resources, RT_MANIFEST, 1))

        def elements(name):
            return [e for e in root.iter() if e.tag.split("}")[-1] == name]

        levels = elements("requestedExecutionLevel")
        self.assertEqual(len(levels), 1)
        self.assertEqual(levels[0].get("level"), "asInvoker")
        self.assertEqual(levels[0].get("uiAccess"), "false")
        aware = elements("dpiAware")
        self.assertEqual(len(aware), 1)
        self.assertEqual(aware[0].text.strip(), "true")
        self.assertEqual(elements("dependency"), [], "no dependent assembly (no common controls 6)")


if __name__ == "__main__":
    if len(sys.argv) < 5 or sys.argv[1] != "--machine" or sys.argv[2] not in MACHINES:
        sys.exit("usage: check_resources.py --machine x86|AMD64 QUENLARK_EXE QUENLARK_DUMP_EXE")
    Programs.machine = sys.argv[2]
    Programs.exe = Resources.exe = sys.argv[3]
    Programs.dump_exe = sys.argv[4]
    del sys.argv[1:5]
    unittest.main(verbosity=2)

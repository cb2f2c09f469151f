#!/usr/bin/env python3
"""quenlark-dump on several files, folders, pipes and threads, and its JSON and TSV.

    dump_many_test.py --dump PROGRAM [--emulator A|B|...] --workdir DIR --version X.Y.Z.W

The libraries are written here (libwriter.py) and the expected output comes from
their fields by the line's rules, or is spelled out. With --emulator (the Windows
build under Wine) the rows that need Unix file names (symbolic links, bytes that
are no UTF-8, FIFOs, /dev/stdin, 10,000 arguments) are left out.
"""

import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from libwriter import Import, Library, Raw, gnu_archive  # noqa: E402
import dump_options  # noqa: E402  (in tests/support, put on the path by libwriter)
from archive_writer import member_header  # noqa: E402  (the path libwriter puts first)
from same_run import RunTestCase  # noqa: E402  (the same)

ARGS = None
PARSE = "Problem with parsing the lib file"
CANNOT_OPEN = "Cannot open the selected lib file"


def run(*args, stdin=None, merge=False, feed=None):
    """(status, stdout, stderr) of quenlark-dump with `args`, run in the work folder.
    `feed` is written to its standard input (a pipe) by a thread, a piece at a time."""
    argv = ARGS.emulator + [ARGS.dump] + list(args)
    read_end = None
    if feed is not None:  # a pipe of our own: communicate() would close its writing end
        read_end, write_end = os.pipe()
        stdin = read_end
    process = subprocess.Popen(argv, cwd=ARGS.workdir, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT if merge else subprocess.PIPE,
                               stdin=stdin)
    writer = None
    if feed is not None:
        os.close(read_end)
        writer = threading.Thread(target=feed_slowly, args=(os.fdopen(write_end, "wb"), feed))
        writer.start()
    out, err = process.communicate()
    if writer:
        writer.join()
    err = err or b""
    if ARGS.emulator:  # a Windows console stream ends lines in CR LF
        err = err.replace(b"\r\n", b"\n")
        if merge:
            out = out.replace(b"\r\n", b"\n")
    return process.returncode, out, err


def feed_slowly(pipe, data):
    """Writes in pieces with pauses, as a slow producer does; then closes."""
    try:
        piece = 24 * 1024
        for start in range(0, len(data), piece):
            pipe.write(data[start:start + piece])
            pipe.flush()
            if start < 4 * piece:
                time.sleep(0.02)
    except BrokenPipeError:
        pass
    finally:
        pipe.close()


def put(name, data):
    return dump_options.put(ARGS.workdir, name, data)


def one(symbol, **fields):
    return Library([Import(symbol, **fields)])


def many(count, tag):
    """A library of `count` imports whose lines tell it apart from others."""
    return Library([Import("%s_%05d" % (tag, i), dll=tag + ".dll", hint=i & 0xffff,
                           type=i % 3, name_type=1 + i % 3) for i in range(count)])


def cut_in_member(lib, member, into=30):
    """The library's bytes cut `into` bytes after member `member`'s header starts."""
    return lib.bytes()[:lib.offsets()[member] + into]


def emulated():
    return bool(ARGS.emulator)


def sep():
    return "\\" if emulated() else "/"


class SeveralFiles(unittest.TestCase):
    def test_each_line_after_its_path_in_the_order_given(self):
        a = Library([Import("OpenWidget", hint=0x1a), Import("widget_count", type=1, hint=0x2b)])
        put("several/a.lib", a.bytes())
        put("several/empty.lib", Library([]).bytes())
        put("several/b.lib", one("Other", dll="other.dll", hint=7).bytes())
        status, out, err = run("several/b.lib", "several/a.lib", "several/empty.lib",
                               "several/b.lib")
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out, b"several/b.lib:[code] [name] [7] Other (other.dll)\n"
                              b"several/a.lib:[code] [name] [1a] OpenWidget (widgets.dll)\n"
                              b"several/a.lib:[data] [name] [2b] widget_count (widgets.dll)\n"
                              b"several/b.lib:[code] [name] [7] Other (other.dll)\n")

    def test_a_failure_in_the_middle_loses_nothing(self):
        good = Library([Import("First", hint=1), Import("Second", hint=2)])
        put("middle/good.lib", good.bytes())
        put("middle/broken.lib", cut_in_member(good, 1))
        os.makedirs(os.path.join(ARGS.workdir, "middle/folder.lib"), exist_ok=True)
        put("middle/last.lib", one("Last", hint=3).bytes())
        files = ["middle/good.lib", "middle/broken.lib", "middle/missing.lib",
                 "middle/folder.lib", "middle/last.lib"]
        status, out, err = run(*files)
        self.assertEqual(status, 1)
        self.assertEqual(out, b"middle/good.lib:[code] [name] [1] First (widgets.dll)\n"
                              b"middle/good.lib:[code] [name] [2] Second (widgets.dll)\n"
                              b"middle/broken.lib:[code] [name] [1] First (widgets.dll)\n"
                              b"middle/last.lib:[code] [name] [3] Last (widgets.dll)\n")
        if emulated():  # the C runtime's words for a folder differ; the rest is the same
            err = err.replace(b"Permission denied", b"Is a directory")
        # Several files: one line each, the dialog's message is for one file.
        self.assertEqual(err.decode(), (
            "quenlark-dump: middle/broken.lib: member 1 of the member table: "
            "its header is cut short\n"
            "quenlark-dump: middle/missing.lib: No such file or directory\n"
            "quenlark-dump: middle/folder.lib: Is a directory; "
            "add -r to read the libraries below it\n"))
        # On one stream, each file's messages follow its lines.
        status, merged, _ = run(*files, merge=True)
        if emulated():
            merged = merged.replace(b"Permission denied", b"Is a directory")
        lines = merged.decode().splitlines()
        self.assertEqual(lines[2:5], [
            "middle/broken.lib:[code] [name] [1] First (widgets.dll)",
            "quenlark-dump: middle/broken.lib: member 1 of the member table: "
            "its header is cut short",
            "quenlark-dump: middle/missing.lib: No such file or directory"])
        self.assertEqual(lines[-1], "middle/last.lib:[code] [name] [3] Last (widgets.dll)")

    def test_reasons(self):
        sound = Library([Import("A"), Import("B"), Import("C")])
        third = Library.OFFSETS_POSITION + 8
        far = sound.bytes()[:third] + struct.pack("<I", 0x80000000) + sound.bytes()[third + 4:]
        rows = [
            ("shorter than a signature", b"!<ar", "shorter than the 8-byte archive signature",
             PARSE + " (1)"),
            ("no signature", b"This is no library at all.\n",
             'not an archive (no "!<arch>" signature)', PARSE + " (2)"),
            ("member table cut short", sound.bytes()[:Library.OFFSETS_POSITION + 6],
             "the member offset table is cut short", PARSE + " (7)"),
            ("third offset 2^31", far,
             "member 2 of the member table: its offset is 2^31 or more", PARSE + " (10)"),
            ("import header cut short", cut_in_member(sound, 0, 70),
             "member 0 of the member table: its 20-byte import header is cut short",
             PARSE + " (12)"),
        ]
        for label, data, reason, message in rows:
            with self.subTest(label):
                name = put("reasons/%s.lib" % label.replace(" ", "-").replace("'", ""), data)
                status, _, err = run(name)
                self.assertEqual(status, 1)
                self.assertEqual(err.decode("latin-1"),
                                 "quenlark-dump: %s: %s\n%s\n" % (name, reason, message))


class GnuArchives(unittest.TestCase):
    """Archives as GNU ar writes them go to the GNU reader: no longer refused."""

    def test_read_not_refused(self):
        # A symbol map of no symbols and an object: a static library, nothing listed.
        name = put("gnu/static.a", gnu_archive())
        self.assertEqual(run(name), (0, b"", b""))
        mingw = "/usr/x86_64-w64-mingw32/lib/libkernel32.a"
        if os.path.exists(mingw) and not emulated():
            with open(mingw, "rb") as f:
                name = put("gnu/libkernel32.a", f.read())
            status, out, err = run("--find", "CreateFileW", name)
            self.assertEqual((status, out, err),
                             (0, b"[code] [name] [d4] CreateFileW (KERNEL32.dll)\n", b""))


class Folders(unittest.TestCase):
    def make_tree(self):
        root = os.path.join(ARGS.workdir, "tree")
        shutil.rmtree(root, ignore_errors=True)
        names = ["B.lib", "_u.lib", "a-b.LIB", "a.lib", "a0.lib", "a/z.Lib",
                 "deep/er/est.lib", "f.lib/inner.lib", ".lib"]
        for name in names:
            put("tree/" + name, one(name.replace("/", "|")).bytes())
        for skipped in ["a.lib.bak", "notes.txt", "libx", "a/lib"]:
            put("tree/" + skipped, one("skipped").bytes())
        os.makedirs(os.path.join(root, "empty-folder.lib"))
        return names

    def expected(self, top, names):
        """Each file's line after its shown path, in byte order of the paths."""
        shown = [((top + n.replace("/", sep())).encode(), one(n.replace("/", "|")).lines()[0])
                 for n in names]
        return b"".join(path + b":" + line + b"\n" for path, line in sorted(shown))

    def test_every_lib_below_in_byte_order(self):
        names = self.make_tree()
        for top in ["tree", "tree/"]:
            with self.subTest(top):
                status, out, err = run("-r", top)
                self.assertEqual((status, err), (0, b""))
                joined = top if top.endswith("/") else top + sep()
                self.assertEqual(out, self.expected(joined, names))

    def test_byte_order_of_whole_paths(self):
        # The whole shown path is sorted, not each folder's names: "a.lib" < "a/z.Lib" <
        # "a0.lib" with "/", and "a0.lib" < "a\\z.Lib" with Windows' backslash.
        self.make_tree()
        status, out, _ = run("-r", "tree")
        order = [line.split(b":")[0].decode() for line in out.splitlines()]
        if emulated():
            self.assertEqual(order, ["tree\\.lib", "tree\\B.lib", "tree\\_u.lib",
                                     "tree\\a-b.LIB", "tree\\a.lib", "tree\\a0.lib",
                                     "tree\\a\\z.Lib", "tree\\deep\\er\\est.lib",
                                     "tree\\f.lib\\inner.lib"])
        else:
            self.assertEqual(order, ["tree/.lib", "tree/B.lib", "tree/_u.lib", "tree/a-b.LIB",
                                     "tree/a.lib", "tree/a/z.Lib", "tree/a0.lib",
                                     "tree/deep/er/est.lib", "tree/f.lib/inner.lib"])

    def test_symbolic_links_and_unicode_names(self):
        if emulated():
            self.skipTest("Wine shows symbolic links as what they point to")
        names = self.make_tree()
        root = os.path.join(ARGS.workdir, "tree")
        os.symlink("a", os.path.join(root, "linked"))             # a folder: not entered
        os.symlink("deep", os.path.join(root, "deep-link.lib"))   # a folder named .lib
        os.symlink("a.lib", os.path.join(root, "link.lib"))       # a file: listed
        os.symlink("missing", os.path.join(root, "dangling.lib"))  # nothing: left out
        with open(os.path.join(os.fsencode(root), b"caf\xe9.lib"), "wb") as f:
            f.write(one(b"caf\xe9").bytes())
        status, out, err = run("-r", "tree")
        self.assertEqual((status, err), (0, b""))
        expected = dict((("tree/" + n).encode(), one(n.replace("/", "|")).lines()[0])
                        for n in names)
        expected[b"tree/link.lib"] = one("a.lib").lines()[0]
        expected[b"tree/caf\xe9.lib"] = one(b"caf\xe9").lines()[0]
        self.assertEqual(out, b"".join(p + b":" + expected[p] + b"\n" for p in sorted(expected)))


class UnicodeNames(unittest.TestCase):
    """On Windows the ANSI command line spells a character the code page lacks by a
    look-alike ("ē" as "e" in 1252) and a full-width quote as a quote: the program
    must open the file named, never the look-alike's."""

    NAMES = [("cafe.lib", "FromPlainE"), ("caf\u0113.lib", "FromEMacron"),
             ("caf\u00e9.lib", "FromEAcute"), ("quote\uff02 x.lib", "FromWideQuote"),
             ("quote\" x.lib", "FromQuote")]

    def setUp(self):
        # A Windows file name holds no '"': under Wine the look-alike is left out.
        self.names = [(n, s) for n, s in self.NAMES if not (emulated() and '"' in n)]
        shutil.rmtree(os.path.join(ARGS.workdir, "names"), ignore_errors=True)
        for name, symbol in self.names:
            put("names/" + name, one(symbol).bytes())

    def test_each_name_opens_its_own_file(self):
        for name, symbol in self.NAMES[1:4]:
            with self.subTest(name):
                self.assertEqual(run("names/" + name), (0, one(symbol).text(), b""))

    def test_walking_a_folder_opens_each_file(self):
        status, out, err = run("-r", "names")
        self.assertEqual((status, err), (0, b""))
        by_line = {}
        for line in out.splitlines():
            path, _, shown = line.partition(b":")
            by_line[shown] = path
        expected = dict((one(symbol).lines()[0], name) for name, symbol in self.names)
        self.assertEqual(sorted(by_line), sorted(expected))
        plain = by_line[one("FromPlainE").lines()[0]]
        self.assertEqual(plain, ("names" + sep() + "cafe.lib").encode())
        self.assertNotEqual(by_line[one("FromEMacron").lines()[0]], plain)


def with_first_size(data, field):
    """The archive with its first member's Size field spelled `field`."""
    at = len(b"!<arch>\n") + 48
    return data[:at] + field.ljust(10) + data[at + 10:]


def large_gnu_archive():
    """gnu_archive() with an object past the first 64 KiB, so that a file is not
    read whole by its first block."""
    obj = b"\0" * (100 * 1024)
    return gnu_archive() + member_header(len(obj), b"big.o/") + obj


class StandardInput(RunTestCase):
    def libraries(self):
        big = many(30000, "pipe")
        backwards = Library(big.members[:2000], order=list(range(1999, -1, -1)))
        # "+12" is a size strtol reads and ar does not write: damage to a
        # Microsoft-format library, whichever way the file comes.
        return [
            ("1.3 MiB, read on as it arrives", big.bytes()),
            ("member table pointing backwards", backwards.bytes()),
            ("cut in a member", cut_in_member(backwards, 1000)),
            ("GNU-format archive", gnu_archive()),
            ("GNU-format archive past 64 KiB", large_gnu_archive()),
            ("first size not as ar writes it", with_first_size(many(20, "sized").bytes(), b"+12")),
            ("first size not as ar writes it, past 64 KiB",
             with_first_size(many(3000, "sized").bytes(), b"+12")),
            ("nothing", b""),
            ("signature only", b"!<arch>\n"),
        ]

    def test_a_pipe_reads_as_the_file(self):
        for label, data in self.libraries():
            with self.subTest(label):
                name = put("stdin/%s.lib" % label.replace(" ", "-").replace(",", ""), data)
                from_file = run(name)
                from_pipe = run("-", feed=data)
                self.assertSameRun(from_pipe, (*from_file[:2], from_file[2].replace(
                    name.encode(), b"(standard input)")))
                if label.startswith("1.3"):
                    self.assertSameOutput(from_file[1], many(30000, "pipe").text())

    def test_fifo_dev_stdin_and_a_process_substitution(self):
        if emulated():
            self.skipTest("Unix paths of pipes")
        big = many(30000, "fifo")
        data = big.bytes()
        self.assertSameRun(run("/dev/stdin", feed=data), (0, big.text(), b""))
        fifo = os.path.join(ARGS.workdir, "stdin/fifo.lib")
        if os.path.exists(fifo):
            os.unlink(fifo)
        os.mkfifo(fifo)

        def write_fifo():
            with open(fifo, "wb") as f:
                feed_slowly(f, data)
        writer = threading.Thread(target=write_fifo)
        writer.start()
        self.assertSameRun(run("stdin/fifo.lib"), (0, big.text(), b""))
        writer.join()
        # <(...) in a shell: a pipe named /dev/fd/N.
        read_end, write_end = os.pipe()
        process = subprocess.Popen([ARGS.dump, "/dev/fd/%d" % read_end], pass_fds=[read_end],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.close(read_end)
        writer = threading.Thread(target=feed_slowly, args=(os.fdopen(write_end, "wb"), data))
        writer.start()
        out, err = process.communicate()
        writer.join()
        self.assertSameRun((process.returncode, out, err), (0, big.text(), b""))


class Threads(RunTestCase):
    def test_the_same_output_for_every_number_of_threads(self):
        root = os.path.join(ARGS.workdir, "jobs")
        shutil.rmtree(root, ignore_errors=True)
        expected_text = b""
        libs = []
        for i in range(20):
            count = [20000, 3, 0, 1200, 9000][i % 5]
            lib = many(count, "t%02d" % i)
            name = "jobs/%s/lib%02d.lib" % ("sub" if i % 2 else "top", i)
            if i in (3, 10, 16):  # damaged: the lines before the damage, then the message
                put(name, cut_in_member(lib, count // 2))
                lines = lib.lines()[:count // 2]
            else:
                put(name, lib.bytes())
                lines = lib.lines()
            libs.append((name.replace("/", sep()), lines))
        for name, lines in sorted(libs, key=lambda nl: nl[0].encode()):
            expected_text += b"".join(name.encode() + b":" + line + b"\n" for line in lines)
        results = {}
        for form in ([], ["--json"]):
            for jobs in ["1", "2", "8"]:
                results[(tuple(form), jobs)] = run("-r", "-j", jobs, *form, "jobs")
        text = results[((), "1")]
        self.assertEqual(text[0], 1)
        self.assertSameOutput(text[1], expected_text)
        self.assertEqual(text[2].count(b"\n"), 3)  # a line for each damaged library
        for (form, jobs), result in results.items():
            with self.subTest(form=form, jobs=jobs):
                self.assertSameRun(result, results[(form, "1")])


class JsonAndTsv(unittest.TestCase):
    # One member per row; each row's whole object but "file", "member" and "offset".
    ROWS = [
        ("i386, code, name", Import("OpenWidget", hint=0x1a),
         dict(kind="import", machine="i386", type="code", name_type="name", hint=26,
              symbol="OpenWidget", import_name="OpenWidget", dll="widgets.dll",
              line="[code] [name] [1a] OpenWidget (widgets.dll)")),
        ("x86-64, data, noprefix", Import("_g_count", type=1, name_type=2, machine=0x8664),
         dict(kind="import", machine="x86-64", type="data", name_type="noprefix", hint=0,
              symbol="_g_count", import_name="g_count", dll="widgets.dll",
              line="[data] [noprefix] [0] _g_count (widgets.dll)")),
        ("arm64, const, undecorate", Import("_Func@12", type=2, name_type=3, machine=0xaa64,
                                            hint=0xffff),
         dict(kind="import", machine="arm64", type="const", name_type="undecorate", hint=65535,
              symbol="_Func@12", import_name="Func", dll="widgets.dll",
              line="[const] [undecorate] [ffff] _Func@12 (widgets.dll)")),
        ("arm64ec, by ordinal", Import("Named", name_type=0, machine=0xa641, hint=7),
         dict(kind="import", machine="arm64ec", type="code", name_type="ordinal", ordinal=7,
              symbol="Named", import_name=None, dll="widgets.dll",
              line="[code] [ordinal] [7] Named (widgets.dll)")),
        ("arm64x, export-as", Import("#Foo", name_type=4, machine=0xa64e, export_name="Foo"),
         dict(kind="import", machine="arm64x", type="code", name_type="exportas", hint=0,
              symbol="#Foo", import_name="Foo", dll="widgets.dll",
              line="[code] [???] [0] #Foo (widgets.dll)")),
        ("export-as, empty name", Import("#Bar", name_type=4, machine=0xa64e, export_name=""),
         dict(kind="import", machine="arm64x", type="code", name_type="exportas", hint=0,
              symbol="#Bar", import_name="", dll="widgets.dll",
              line="[code] [???] [0] #Bar (widgets.dll)")),
        ("arm, type 3", Import("T3", type=3, machine=0x1c4),
         dict(kind="import", machine="arm", type="0x3", name_type="name", hint=0, symbol="T3",
              import_name="T3", dll="widgets.dll", line="[???] [name] [0] T3 (widgets.dll)")),
        ("other machine, name type 5", Import("N5", name_type=5, machine=0x1c0),
         dict(kind="import", machine="0x1c0", type="code", name_type="0x5", hint=0, symbol="N5",
              import_name=None, dll="widgets.dll", line="[code] [???] [0] N5 (widgets.dll)")),
        ("machine 0, name type 7", Import("N7", name_type=7, machine=0),
         dict(kind="import", machine="0x0", type="code", name_type="0x7", hint=0, symbol="N7",
              import_name=None, dll="widgets.dll", line="[code] [???] [0] N7 (widgets.dll)")),
        ("noprefix, one prefix only", Import("@@x", name_type=2),
         dict(kind="import", machine="i386", type="code", name_type="noprefix", hint=0,
              symbol="@@x", import_name="@x", dll="widgets.dll",
              line="[code] [noprefix] [0] @@x (widgets.dll)")),
        ("noprefix, a lone ?", Import("?", name_type=2),
         dict(kind="import", machine="i386", type="code", name_type="noprefix", hint=0,
              symbol="?", import_name="", dll="widgets.dll",
              line="[code] [noprefix] [0] ? (widgets.dll)")),
        ("undecorate, a lone @", Import("@", name_type=3),
         dict(kind="import", machine="i386", type="code", name_type="undecorate", hint=0,
              symbol="@", import_name="", dll="widgets.dll",
              line="[code] [undecorate] [0] @ (widgets.dll)")),
        ("undecorate, C++ name", Import("?Foo@Bar@@QAEXXZ", name_type=3),
         dict(kind="import", machine="i386", type="code", name_type="undecorate", hint=0,
              symbol="?Foo@Bar@@QAEXXZ", import_name="Foo", dll="widgets.dll",
              line="[code] [undecorate] [0] ?Foo@Bar@@QAEXXZ (widgets.dll)")),
        ("undecorate, no @", Import("_NoAt", name_type=3),
         dict(kind="import", machine="i386", type="code", name_type="undecorate", hint=0,
              symbol="_NoAt", import_name="NoAt", dll="widgets.dll",
              line="[code] [undecorate] [0] _NoAt (widgets.dll)")),
        ("undecorate, two underscores", Import("__fastcall@8", name_type=3),
         dict(kind="import", machine="i386", type="code", name_type="undecorate", hint=0,
              symbol="__fastcall@8", import_name="_fastcall", dll="widgets.dll",
              line="[code] [undecorate] [0] __fastcall@8 (widgets.dll)")),
        ("name keeps its prefix", Import("?x@", name_type=1),
         dict(kind="import", machine="i386", type="code", name_type="name", hint=0,
              symbol="?x@", import_name="?x@", dll="widgets.dll",
              line="[code] [name] [0] ?x@ (widgets.dll)")),
        ("empty names", Import("", dll="", name_type=3),
         dict(kind="import", machine="i386", type="code", name_type="undecorate", hint=0,
              symbol="", import_name="", dll="", line="[code] [undecorate] [0]  ()")),
        ("a 600-byte name: whole, its first 500 bytes in the line", Import("n" * 600, name_type=1),
         dict(kind="import", machine="i386", type="code", name_type="name", hint=0,
              symbol="n" * 600, import_name="n" * 600, dll="widgets.dll",
              line="[code] [name] [0] " + "n" * 500 + " (widgets.dll)")),
        ("export-as after a 500-byte DLL name",
         Import("#Long", dll="d" * 520, name_type=4, machine=0xa64e, export_name="Long"),
         dict(kind="import", machine="arm64x", type="code", name_type="exportas", hint=0,
              symbol="#Long", import_name="Long", dll="d" * 520,
              line="[code] [???] [0] #Long (" + "d" * 500 + ")")),
        ("anonymous object (version 1)", Import("Anon", machine=0xaa64, version=1),
         dict(kind="object", machine="arm64", type=None, name_type=None, hint=None,
              symbol=None, import_name=None, dll=None,
              line="[code] [name] [0] Anon (widgets.dll)")),
        # An x64 object's COFF file header: the machine first, the tags from bytes 16-19.
        ("ordinary object", Raw(bytes.fromhex("6486 0200 00000000 34120000 05000000 0000 0000")
                                + b".debug$S\0\0"),
         dict(kind="object", machine="x86-64", type=None, name_type=None, hint=None,
              symbol=None, import_name=None, dll=None, line="[code] [ordinal] [0] .debug$S ()")),
    ]

    def test_every_field(self):
        lib = Library([member for _, member, _ in self.ROWS])
        name = put("fields/fields.lib", lib.bytes())
        status, out, err = run("--json", name)
        self.assertEqual((status, err), (0, b""))
        objects = [json.loads(line) for line in out.decode("utf-8").splitlines()]
        self.assertEqual(len(objects), len(self.ROWS))
        for index, ((label, _, want), got, offset) in enumerate(
                zip(self.ROWS, objects, lib.offsets())):
            with self.subTest(label):
                self.assertEqual(got, dict(file=name, member=index, offset=offset,
                                           format="microsoft", **want))
                self.assertEqual(list(got)[:5], ["file", "member", "offset", "kind", "format"])

        # TSV: the same fields under a header of the same names.
        status, out, err = run("--tsv", name)
        self.assertEqual((status, err), (0, b""))
        rows = out.decode("latin-1").split("\n")
        self.assertEqual(rows[-1], "")
        header = rows[0].split("\t")
        self.assertEqual(header, ["file", "member", "offset", "kind", "format", "machine", "type",
                                  "name_type", "ordinal", "hint", "symbol", "import_name", "dll",
                                  "line", "error", "reason", "parse_error"])
        for (label, _, want), row, obj in zip(self.ROWS, rows[1:-1], objects):
            with self.subTest("tsv " + label):
                cells = dict(zip(header, row.split("\t")))
                self.assertEqual(len(row.split("\t")), len(header))
                for key, value in obj.items():
                    self.assertEqual(cells[key], "" if value is None else str(value), key)
                self.assertEqual(cells["ordinal" if "hint" in obj else "hint"], "")
                self.assertEqual((cells["error"], cells["reason"], cells["parse_error"]),
                                 ("", "", ""))

    def test_every_byte_value_comes_back(self):
        everything = bytes(range(1, 256))
        lib = Library([Import(everything, dll=everything[::-1], name_type=2)])
        name = put("fields/bytes.lib", lib.bytes())
        status, out, err = run("--json", name)
        self.assertEqual((status, err), (0, b""))
        got = json.loads(out.decode("utf-8"))
        # No UTF-8: null text, the bytes in base64 beside it.
        for key, want in [("symbol", everything), ("import_name", everything),  # no prefix cut
                          ("dll", everything[::-1]), ("line", lib.lines()[0])]:
            self.assertEqual((got[key], base64.b64decode(got[key + "_bytes"])), (None, want), key)
        # jq reads it too, and gives the same bytes back.
        jq = subprocess.run(["jq", "-j", ".symbol_bytes"], input=out, stdout=subprocess.PIPE,
                            check=True)
        self.assertEqual(base64.b64decode(jq.stdout), everything)
        # TSV: the bytes as they are, but tab, LF, CR and backslash escaped.
        status, out, _ = run("--tsv", name)
        header, row = out.split(b"\n")[:2]
        cells = dict(zip(header.split(b"\t"), row.split(b"\t")))
        escaped = everything.replace(b"\\", b"\\\\").replace(b"\t", b"\\t") \
            .replace(b"\n", b"\\n").replace(b"\r", b"\\r")
        self.assertEqual(cells[b"symbol"], escaped)

    def test_failed_files(self):
        good = many(3, "j")
        put("fields/broken.lib", cut_in_member(good, 2))
        status, out, err = run("--json", "fields/broken.lib", "fields/missing.lib")
        self.assertEqual(status, 1)
        objects = [json.loads(line) for line in out.decode().splitlines()]
        self.assertEqual([o["line"] for o in objects[:2]],
                         [line.decode() for line in good.lines()[:2]])
        broken = "member 2 of the member table: its header is cut short"
        missing = "No such file or directory"
        self.assertEqual(objects[2:], [
            dict(file="fields/broken.lib", kind="error", error=PARSE + " (11)", reason=broken,
                 parse_error=11),
            dict(file="fields/missing.lib", kind="error", error=CANNOT_OPEN, reason=missing,
                 parse_error=None)])
        self.assertIn(b"quenlark-dump: fields/missing.lib: No such file or directory\n", err)
        self.assertIn(b"quenlark-dump: fields/broken.lib: %s\n" % broken.encode(), err)
        status, out, _ = run("--tsv", "fields/missing.lib")
        self.assertEqual(out.split(b"\n")[1].split(b"\t"),
                         [b"fields/missing.lib", b"", b"", b"error"] + [b""] * 10 +
                         [CANNOT_OPEN.encode(), missing.encode(), b""])

    def test_path_bytes_in_json(self):
        if emulated():
            self.skipTest("a file name that is no UTF-8")
        lib = one("x")
        path = os.path.join(os.fsencode(ARGS.workdir), b"fields", b"\xe9\x01.lib")
        with open(path, "wb") as f:
            f.write(lib.bytes())
        status, out, _ = run("--json", os.fsdecode(b"fields/\xe9\x01.lib"))
        # No UTF-8: the bytes in base64, as ripgrep gives them.
        self.assertEqual(json.loads(out)["file_bytes"], "ZmllbGRzL+kBLmxpYg==")
        self.assertNotIn("file", json.loads(out))


class CommandLine(unittest.TestCase):
    def test_version(self):
        self.assertEqual(run("--version"), (0, b"quenlark-dump %s\n" % ARGS.version.encode(), b""))

    def test_usage_errors(self):
        put("usage/a.lib", one("A").bytes())
        for label, args in [("no threads", ["-j", "0", "usage/a.lib"]),
                            ("threads not a number", ["-j", "two", "usage/a.lib"]),
                            ("json and tsv", ["--json", "--tsv", "usage/a.lib"]),
                            ("version with a file", ["--version", "usage/a.lib"]),
                            ("no path", ["-r"])]:
            with self.subTest(label):
                status, out, err = run(*args)
                self.assertEqual((status, out), (2, b""))
                self.assertTrue(err.endswith(dump_options.USAGE_END), err)

    def test_a_folder_without_r(self):
        os.makedirs(os.path.join(ARGS.workdir, "usage/folder"), exist_ok=True)
        status, out, err = run("usage/folder")
        self.assertEqual((status, out), (1, b""))
        self.assertTrue(err.endswith(b"\n%s\n" % CANNOT_OPEN.encode()), err)

    def test_ten_thousand_paths(self):
        if emulated():
            self.skipTest("a Windows command line holds 32,767 characters")
        put("many/good.lib", one("Good").bytes())
        paths = ["many/missing%05d.lib" % i for i in range(10000)]
        paths.insert(5000, "many/good.lib")
        status, out, err = run("-j", "2", *paths)
        self.assertEqual(status, 1)
        self.assertEqual(out, b"many/good.lib:[code] [name] [0] Good (widgets.dll)\n")
        lines = err.decode().splitlines()
        self.assertEqual(len(lines), 10000)
        self.assertEqual(lines[4999:5001], [
            "quenlark-dump: many/missing04999.lib: No such file or directory",
            "quenlark-dump: many/missing05000.lib: No such file or directory"])


def main():
    global ARGS
    options = dump_options.parser()
    options.add_argument("--version", required=True)
    ARGS, rest = dump_options.parse(options)
    os.makedirs(ARGS.workdir, exist_ok=True)
    if not shutil.which("jq"):
        sys.exit("dump_many_test: jq is missing (scripts/setup.sh installs it)")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

"""kelvour: command line, messages, exit statuses and the exact bytes it writes."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import collection as col  # noqa: E402

KELVOUR = os.environ.get("KELVOUR", "build/kelvour")
FIXTURES = os.environ.get("FIXTURES", os.path.join(os.path.dirname(__file__), "..", "fixtures"))
SAMPLE = os.path.join(FIXTURES, "listxml-sample.xml")

BANNER_RE = re.compile(rb"^kelvour version \d+\.\d+\.\d+\n$")
USAGE_TAIL = (b"Usage: kelvour [-i] info1.lst/xml info2.lst/xml\n"
              b"\n"
              b"Options:\n"
              b"  -i  Output in info format\n")


READ_FAILURE = (r"\AFailed read of the game list \(Is a directory\) "
                r"\[at void gamearchive::load_info\(istream &\):gameinfo:\d+\]\n\Z")


def located(message):
    """The printed form of one of kelvour's own errors, line number aside."""
    return re.compile(r"\A" + re.escape(message) + r" \[at void process\(int, char \*\*\):diff:\d+\]\n\Z")


NO_FILE = " (No such file or directory)"


def run(args, cwd=None):
    p = subprocess.run([KELVOUR] + args, capture_output=True, timeout=60, cwd=cwd, stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout, p.stderr


class ListsTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kelvour_test.")
        self.addCleanup(shutil.rmtree, self.dir)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(text.encode("utf-8") if isinstance(text, str) else text)
        return path

    def diff(self, first, second, info=False):
        """Runs kelvour on two list texts; answers (status, stdout, stderr)."""
        a = self.write("first.lst", first)
        b = self.write("second.lst", second)
        return run((["-i"] if info else []) + [a, b])

    def assertClean(self, result, out):
        status, stdout, stderr = result
        self.assertEqual((status, stderr.decode()), (0, ""))
        self.assertEqual(stdout.decode("utf-8"), out)


class CommandLine(ListsTestCase):
    def banner(self):
        status, out, err = run(["-V"])
        self.assertEqual((status, err), (0, b""))
        return out

    def test_banner_is_one_line_naming_program_and_version(self):
        self.assertRegex(self.banner(), BANNER_RE)

    def test_usage_without_arguments_and_with_h(self):
        for args in ([], ["-h"], ["-h", "-x"], ["-ih"], ["-h", "a", "b", "c"]):
            with self.subTest(args=args):
                self.assertEqual(run(args), (0, self.banner() + USAGE_TAIL, b""))

    def test_version_ends_the_run(self):
        for args in (["-V", "-x"], ["-Vh"], ["-V", "missing1", "missing2"]):
            with self.subTest(args=args):
                self.assertEqual(run(args), (0, self.banner(), b""))

    def test_failures_of_the_command_line(self):
        a = self.write("a.lst", "")
        cases = [
            (["-x"], "Unknown option `x'"),
            (["-x", "-h"], "Unknown option `x'"),
            (["-i", "-q", a, a], "Unknown option `q'"),
            (["-i"], "Missing input files"),
            ([a], "Missing input files"),
            (["-i", a], "Missing input files"),
            ([a, a, a], "Too many input files"),
            # The first file name ends the options.
            ([a, a, "-i"], "Too many input files"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual((status, out), (1, b""))
                self.assertRegex(err.decode(), located(message))

    def test_a_list_that_cannot_be_opened_is_named_with_the_reason(self):
        a = self.write("a.lst", "")
        missing = os.path.join(self.dir, "missing.lst")
        locked = self.write("locked.lst", "")
        os.chmod(locked, 0)
        os.chmod(self.dir, 0o755)
        # Root opens any file: kelvour runs as nobody.
        unprivileged = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] if os.geteuid() == 0 else []
        cases = [
            ([], [missing, a], "Failed open of " + missing + NO_FILE),
            ([], [a, missing], "Failed open of " + missing + NO_FILE),
            ([], ["-i", a, self.dir + "/nodir/x"], "Failed open of " + self.dir + "/nodir/x" + NO_FILE),
            (unprivileged, [a, locked], "Failed open of " + locked + " (Permission denied)"),
        ]
        for prefix, args, message in cases:
            with self.subTest(args=args):
                p = subprocess.run(prefix + [os.path.abspath(KELVOUR)] + args, capture_output=True, timeout=60,
                                   stdin=subprocess.DEVNULL)
                self.assertEqual((p.returncode, p.stdout), (1, b""))
                self.assertRegex(p.stderr.decode(), located(message))

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full to fail the writes")
    def test_output_that_cannot_be_written_is_a_failure(self):
        a = self.write("a.lst", "")
        b = self.write("b.lst", "game ( name a rom ( name r size 1 crc 1 ) )\n")
        with open("/dev/full", "wb") as full:
            p = subprocess.run([KELVOUR, a, b], stdout=full, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (1, b"Failed write on standard output (No space left on device)\n"))

    def test_malformed_list_leaves_stdout_empty(self):
        good = self.write("good.lst", "game ( name a rom ( name r size 1 crc 1 ) )\n")
        bad_info = self.write("bad.lst", 'game ( name "x" )\n')
        bad_xml = self.write("bad.xml", "<mame><game name='a'><rom size='x1'/></game></mame>\n")
        missing = os.path.join(self.dir, "missing.lst")
        info_error = (r"\AInvalid data at row 1\(1h\) at column 16\(10h\)\. "
                      r"\[at void gamearchive::load_info\(istream &\):gameinfo:\d+\]\n\Z")
        xml_error = (r"\AError reading at line 1 for invalid size value\. "
                     r"\[at void gamearchive::load_xml\(istream &\):gamexml:\d+\]\n\Z")
        cases = [
            ([good, bad_info], info_error),
            (["-i", bad_info, good], info_error),
            ([good, bad_xml], xml_error),
            # The second file is opened only after the first has been read.
            ([bad_xml, missing], xml_error),
            # A directory opens but cannot be read.
            ([good, self.dir], READ_FAILURE),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual((status, out), (1, b""))
                self.assertRegex(err.decode(), expected)


PARENT_INFO = """emulator ( name "test" )
game (
\tname parent
\tdescription "Parent"
\trom ( name p1.rom size 1024 crc 0000abcd )
\trom ( name p2.rom size 2048 crc 12345678 )
)
game (
\tname clone
\tromof parent
\tcloneof parent
\trom ( name p1.rom size 1024 crc 0000abcd )
\trom ( name c1.rom size 512 crc deadbeef )
)
game (
\tname onlyfirst
\trom ( name o.rom size 1 crc 1 )
)
game (
\tname emptyafter
\tromof parent
\trom ( name p2.rom size 2048 crc 12345678 )
)
"""


class Comparison(ListsTestCase):
    def test_identical_lists(self):
        self.assertClean(self.diff(PARENT_INFO, PARENT_INFO), "<mame>\n</mame>\n")
        self.assertClean(self.diff(PARENT_INFO, PARENT_INFO, info=True), "")

    def test_changes_that_are_not_reported(self):
        # Roms lost, renamed, flagged nodump with the same content; other
        # keys changed; samples and disks added; a game only in the first list.
        second = """game ( name parent description "Other" year 1999 manufacturer "M"
  rom ( name P1.ROM size 1024 crc 0000ABCD ) rom ( name renamed.rom size 2048 crc 0x12345678 ) )
game ( name clone romof parent sample boom
  rom ( name c1.rom size 512 crc deadbeef flags nodump ) )
game ( name emptyafter romof parent )
"""
        self.assertClean(self.diff(PARENT_INFO, second), "<mame>\n</mame>\n")
        self.assertClean(self.diff(PARENT_INFO, second, info=True), "")

    def test_new_and_changed_games_with_every_rom_left(self):
        second = PARENT_INFO.replace("c1.rom size 512 crc deadbeef", "c1.rom size 513 crc deadbeef") + """
game ( name brandnew )
game ( name big rom ( name z.bin size 4294967295 flags nodump ) rom ( name A.bin size 0 crc 0x00000AbC ) )
"""
        xml = ('<mame>\n'
               '\t<game name="big">\n'
               '\t\t<rom name="A.bin" size="0" crc="00000abc"/>\n'
               '\t\t<rom name="z.bin" size="4294967295" status="nodump"/>\n'
               '\t</game>\n'
               '\t<game name="brandnew">\n'
               '\t</game>\n'
               '\t<game name="clone">\n'
               '\t\t<rom name="c1.rom" size="513" crc="deadbeef"/>\n'
               '\t</game>\n'
               '</mame>\n')
        info = ('game (\n\tname big\n'
                '\trom ( name A.bin size 0 crc 00000abc )\n'
                '\trom ( name z.bin size 4294967295 flags nodump )\n)\n\n'
                'game (\n\tname brandnew\n)\n\n'
                'game (\n\tname clone\n\trom ( name c1.rom size 513 crc deadbeef )\n)\n\n')
        self.assertClean(self.diff(PARENT_INFO, second), xml)
        self.assertClean(self.diff(PARENT_INFO, second, info=True), info)

    def test_first_game_emptied_by_resolution_differs_from_any_rom(self):
        second = PARENT_INFO.replace("\tromof parent\n\trom ( name p2.rom", "\tromof parent\n\trom ( name extra.rom size 9 crc 9 )\n\trom ( name p2.rom")
        self.assertClean(self.diff(PARENT_INFO, second, info=True),
                         "game (\n\tname emptyafter\n\trom ( name extra.rom size 9 crc 00000009 )\n)\n\n")

    def test_nodump_rom_is_compared_by_crc_and_size(self):
        first = "game ( name g rom ( name a size 10 flags nodump ) )\n"
        same = "game ( name g rom ( name b size 10 crc 0 ) )\n"
        other = "game ( name g rom ( name a size 11 flags nodump ) )\n"
        self.assertClean(self.diff(first, same, info=True), "")
        self.assertClean(self.diff(first, other, info=True),
                         "game (\n\tname g\n\trom ( name a size 11 flags nodump )\n)\n\n")
        self.assertClean(self.diff(first, other),
                         '<mame>\n\t<game name="g">\n\t\t<rom name="a" size="11" status="nodump"/>\n\t</game>\n</mame>\n')

    def test_names_compare_exactly_and_games_come_in_byte_order(self):
        first = "game ( name abc rom ( name r size 1 crc 1 ) )\n"
        second = ("game ( name b rom ( name r size 1 crc 1 ) )\n"
                  "game ( name ABC rom ( name r size 1 crc 1 ) )\n"
                  "game ( name abc rom ( name r size 1 crc 1 ) )\n"
                  "game ( name _x )\n")
        self.assertClean(self.diff(first, second, info=True),
                         "game (\n\tname ABC\n\trom ( name r size 1 crc 00000001 )\n)\n\n"
                         "game (\n\tname _x\n)\n\n"
                         "game (\n\tname b\n\trom ( name r size 1 crc 00000001 )\n)\n\n")

    def test_each_file_has_its_own_form(self):
        xml_second = """

<mess><machine name="parent"><rom name="p1.rom" size="1024" crc="0000abcd"/>
<rom name="new.rom" size="3" crc="FFFFFFFF"/></machine>
<machine name="clone" romof="parent"><rom name="c1.rom" size="512" crc="deadbeef"/></machine></mess>
"""
        self.assertClean(self.diff(PARENT_INFO, xml_second, info=True),
                         "game (\n\tname parent\n"
                         "\trom ( name new.rom size 3 crc ffffffff )\n"
                         "\trom ( name p1.rom size 1024 crc 0000abcd )\n)\n\n")
        status, out, err = run([self.write("first.xml", xml_second), self.write("second.lst", PARENT_INFO)])
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.decode(), '<mame>\n'
                                       '\t<game name="emptyafter">\n\t</game>\n'
                                       '\t<game name="onlyfirst">\n\t\t<rom name="o.rom" size="1" crc="00000001"/>\n\t</game>\n'
                                       '\t<game name="parent">\n'
                                       '\t\t<rom name="p1.rom" size="1024" crc="0000abcd"/>\n'
                                       '\t\t<rom name="p2.rom" size="2048" crc="12345678"/>\n'
                                       '\t</game>\n'
                                       '</mame>\n')

    def test_loader_messages_go_to_stderr_and_the_run_goes_on(self):
        first = "game ( name a romof a )\n"
        second = "game ( name b romof zz rom ( name r size 1 crc 1 ) )\n"
        status, out, err = self.diff(first, second, info=True)
        self.assertEqual(status, 0)
        self.assertEqual(err.decode(), "Circular romof reference for game 'a'.\n"
                                       "Missing definition of romof 'zz' for game 'b'.\n")
        self.assertEqual(out.decode(), "game (\n\tname b\n\trom ( name r size 1 crc 00000001 )\n)\n\n")


class XmlEscaping(ListsTestCase):
    NAMES = ['a&b', 'x<y>z', 'say "hi"', "it's", "caf\u00e9&", "&amp;"]

    def list_with_awkward_names(self):
        def attr(value):
            return value.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;")
        games = "".join('<game name="%s"><rom name="%s.bin" size="%d" crc="%x"/></game>\n' % (attr(n), attr(n), i, i)
                        for i, n in enumerate(self.NAMES))
        return "<mame>\n" + games + "</mame>\n"

    def test_names_are_escaped_and_read_back_alike(self):
        source = self.list_with_awkward_names()
        status, out, err = self.diff("", source)
        self.assertEqual((status, err), (0, b""))
        text = out.decode("utf-8")
        self.assertIn('<game name="a&amp;b">', text)
        self.assertIn('<game name="x&lt;y&gt;z">', text)
        self.assertIn('<game name="say &quot;hi&quot;">', text)
        self.assertIn("<game name=\"it's\">", text)
        self.assertIn('<game name="&amp;amp;">', text)
        self.assertIn('\t<game name="a&amp;b">\n\t\t<rom name="a&amp;b.bin" size="0" crc="00000000"/>\n\t</game>\n', text)
        self.assertIn('\t<game name="caf\u00e9&amp;">\n\t\t<rom name="caf\u00e9&amp;.bin" size="4" crc="00000004"/>\n', text)
        # An independent reader sees the names as they were.
        root = ET.fromstring(out)
        self.assertEqual(sorted(g.get("name") for g in root), sorted(self.NAMES, key=lambda s: s.encode()))
        self.assertEqual(sorted(r.get("name") for r in root.iter("rom")), sorted(n + ".bin" for n in self.NAMES))
        # And kelvour reads its own output back to the same bytes.
        again = self.write("again.xml", out)
        self.assertEqual(run([self.write("empty.lst", ""), again]), (0, out, b""))

    def read_back(self, out):
        """The game and rom names of an output, by Python's reader and by
        kelvour reading its own output (which must give the same bytes)."""
        root = ET.fromstring(out)
        again = self.write("again.xml", out)
        self.assertEqual(run([self.write("empty.lst", ""), again]), (0, out, b""))
        return [(g.get("name"), [r.get("name") for r in g.iter("rom")]) for g in root]

    def test_line_breaks_and_tabs_are_references_and_read_back_alike(self):
        # Each name holds one of them, given as a reference in the input.
        cases = [("\t", "&#9;"), ("\n", "&#10;"), ("\r", "&#13;")]
        games = "".join('<game name="g%d%sx"><rom name="r%s.bin" size="1" crc="%x"/></game>\n' % (i, ref, ref, i)
                        for i, (_, ref) in enumerate(cases))
        status, out, err = self.diff("", "<mame>\n" + games + "</mame>\n")
        self.assertEqual((status, err), (0, b""))
        for i, (char, ref) in enumerate(cases):
            with self.subTest(char=char):
                self.assertIn(('\t<game name="g%d%sx">\n\t\t<rom name="r%s.bin" ' % (i, ref, ref)).encode(), out)
        self.assertEqual(self.read_back(out), [("g%d%sx" % (i, c), ["r%s.bin" % c]) for i, (c, _) in enumerate(cases)])

    def test_bytes_xml_cannot_carry_become_replacement_characters(self):
        # Info text names hold any byte; each byte that is no character of a
        # UTF-8 XML document is written as U+FFFD, every other one as it is.
        cases = [
            (b"\x01", "\ufffd"),                    # a control byte
            (b"\x1f\x7f", "\ufffd\x7f"),            # DEL is a character
            (b"\xe9", "\ufffd"),                    # Latin-1, not UTF-8
            (b"\xc3", "\ufffd"),                    # a sequence cut short
            (b"\xc0\xaf", "\ufffd\ufffd"),          # overlong
            (b"\xed\xa0\x80", "\ufffd" * 3),         # a surrogate
            (b"\xef\xbf\xbe", "\ufffd" * 3),         # U+FFFE
            (b"\xf4\x90\x80\x80", "\ufffd" * 4),     # past U+10FFFF
            (b"\xc3\xa9\xf0\x9f\x8e\xae", "\u00e9\U0001f3ae"),  # sound UTF-8 stays
        ]
        text = b"".join(b"game ( name g%d%s rom ( name r%s.bin size 1 crc %x ) )\n" % (i, raw, raw, i)
                        for i, (raw, _) in enumerate(cases))
        status, out, err = self.diff(b"", text)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(self.read_back(out),
                         [("g%d%s" % (i, shown), ["r%s.bin" % shown]) for i, (_, shown) in enumerate(cases)])


def expected_from_sample(path):
    """The sample's games after romof resolution, computed independently:
    ElementTree for the XML, and for a list without cycles each game's roms
    less every content its romof ancestors hold as read."""
    root = ET.parse(path).getroot()
    games = {}
    for m in root:
        if m.tag not in ("game", "machine") or m.get("name") in games:
            continue
        roms, seen = [], set()
        for r in m.findall("rom"):
            name = r.get("name", "")
            if name.encode().lower() in seen:
                continue
            seen.add(name.encode().lower())
            nodump = r.get("status") == "nodump"
            roms.append((name, int(r.get("size", "0")), int(r.get("crc", "0") or "0", 16), nodump))
        games[m.get("name")] = (m.get("romof") or "", roms)
    errors = []
    resolved = {}
    for name in sorted(games, key=lambda s: s.encode()):
        romof, roms = games[name]
        held, met, parent = set(), {name}, romof
        while parent in games and parent not in met:
            met.add(parent)
            held |= {(crc, size) for _, size, crc, _ in games[parent][1]}
            parent = games[parent][0]
        if romof and romof not in games:
            errors.append("Missing definition of romof '%s' for game '%s'.\n" % (romof, name))
        left = [r for r in roms if (r[2], r[1]) not in held]
        resolved[name] = sorted(left, key=lambda r: r[0].encode().lower())
    return resolved, "".join(errors)


def escaped(value):
    return value.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def xml_of(resolved, names):
    out = ["<mame>\n"]
    for name in names:
        out.append('\t<game name="%s">\n' % escaped(name))
        for rname, size, crc, nodump in resolved[name]:
            tail = 'status="nodump"' if nodump else 'crc="%08x"' % crc
            out.append('\t\t<rom name="%s" size="%d" %s/>\n' % (escaped(rname), size, tail))
        out.append("\t</game>\n")
    out.append("</mame>\n")
    return "".join(out)


def info_of(resolved, names):
    out = []
    for name in names:
        out.append("game (\n\tname %s\n" % name)
        for rname, size, crc, nodump in resolved[name]:
            tail = "flags nodump" if nodump else "crc %08x" % crc
            out.append("\trom ( name %s size %d %s )\n" % (rname, size, tail))
        out.append(")\n\n")
    return "".join(out)


def differing(first, second):
    """The games of second that first lacks or whose contents first's lacks."""
    def contents(roms):
        return {(crc, size) for _, size, crc, _ in roms}
    return [name for name in sorted(second, key=lambda s: s.encode())
            if name not in first or not contents(second[name]) <= contents(first[name])]


# Lists whose reading from a regular file (in slices) must give what the
# reading from a pipe gives, messages and their lines included.
FILE_OR_PIPE_LISTS = [
    ("a comment holding a machine, and a missing parent",
     "<mame>\n\t<machine name=\"a\" romof=\"gone\"><rom name=\"r\" size=\"1\" crc=\"1\"/></machine>\n"
     "<!--\n\t<machine name=\"ghost\"><rom name=\"g\" size=\"2\" crc=\"2\"/></machine>\n-->\n"
     "\t<machine name=\"b\"><rom name=\"s\" size=\"3\" crc=\"3\"/></machine>\n</mame>\n"),
    ("a malformed game in the middle",
     "\n<mame>\n\t<machine name=\"a\"><rom name=\"r\" size=\"1\" crc=\"1\"/></machine>\n"
     "\t<machine name=\"b\"><rom name=\"s\" size=\"3\" crc=\"3\"></machine>\n"
     "\t<machine name=\"c\"/>\n</mame>\n"),
]


class FileOrPipe(ListsTestCase):
    def test_a_list_in_a_file_reads_as_from_a_pipe(self):
        with open(SAMPLE, "rb") as f:
            sample = f.read()
        empty = self.write("empty.lst", "")
        for label, text in [("the real list sample", sample)] + FILE_OR_PIPE_LISTS:
            data = text if isinstance(text, bytes) else text.encode()
            path = self.write("list.xml", data)
            with self.subTest(label):
                from_file = run([empty, path])
                piped = subprocess.run([KELVOUR, empty, "/dev/stdin"], input=data, capture_output=True, timeout=60)
                self.assertEqual(from_file, (piped.returncode, piped.stdout, piped.stderr))
                self.assertNotEqual(from_file[1] + from_file[2], b"")


class ListOpenedOnce(ListsTestCase):
    """Each list is opened once, whatever it is: a FIFO whose writer has
    finished cannot be opened again, and a second open of a path may find
    another file there. strace slows every open down, so that a writer that
    is quick to finish has finished before any second open."""

    LIST = "<mame>\n\t<machine name=\"a\"><rom name=\"r\" size=\"1\" crc=\"1\"/></machine>\n</mame>\n"

    def traced(self, args):
        """kelvour's run under strace: (status, stdout, stderr, its opens)."""
        log = os.path.join(self.dir, "opens.log")
        p = subprocess.Popen(["strace", "-f", "-qq", "-o", log, "-e", "trace=open,openat",
                              "-e", "inject=open,openat:delay_exit=200000", KELVOUR] + args,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                             start_new_session=True, env=col.traced_env())
        try:
            out, err = p.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            # strace and kelvour both: the group of the run.
            os.killpg(p.pid, 9)
            p.communicate()
            self.fail("kelvour waits for ever on " + " ".join(args))
        with open(log) as f:
            opens = f.read()
        return p.returncode, out, err, opens

    def test_each_list_is_opened_once(self):
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed (scripts/install-deps.sh)")
        expected = run([self.write("empty.lst", ""), self.write("list.xml", self.LIST)])
        self.assertEqual(expected[0], 0)
        for kind in ("regular file", "fifo"):
            with self.subTest(kind):
                first = self.write("empty.lst", "")
                second = os.path.join(self.dir, kind.replace(" ", "_") + ".xml")
                writer = None
                if kind == "fifo":
                    os.mkfifo(second)

                    def write_and_close():
                        with open(second, "w") as f:
                            f.write(self.LIST)
                    writer = threading.Thread(target=write_and_close)
                    writer.start()
                else:
                    self.write(os.path.basename(second), self.LIST)
                status, out, err, opens = self.traced([first, second])
                if writer:
                    writer.join()
                self.assertEqual((status, out, err), expected)
                for path in (first, second):
                    self.assertEqual(opens.count('"%s"' % path), 1, opens)


class RealList(ListsTestCase):
    def test_sample_list_against_an_empty_one(self):
        resolved, errors = expected_from_sample(SAMPLE)
        self.assertGreater(len(resolved), 100)
        names = sorted(resolved, key=lambda s: s.encode())
        empty = self.write("empty.lst", "")
        status, out, err = run([empty, SAMPLE])
        self.assertEqual(status, 0)
        self.assertEqual(err.decode(), errors)
        self.assertEqual(out.decode("utf-8"), xml_of(resolved, names))
        self.assertEqual(run(["-i", empty, SAMPLE]), (0, info_of(resolved, names).encode(), err))

        # Read back, the output gives the same games and roms.
        again = self.write("again.xml", out)
        self.assertEqual(run([empty, again]), (0, out, b""))
        # Against itself the sample shows no difference.
        self.assertEqual(run([SAMPLE, SAMPLE]), (0, b"<mame>\n</mame>\n", err + err))

    def test_one_changed_rom_of_the_sample(self):
        with open(SAMPLE, "rb") as f:
            text = f.read()
        # puckman's first rom gets a new crc: puckman is reported with all its
        # roms, and so is every clone that shares the rom's old content, which
        # its parent no longer holds.
        m = re.search(rb'<machine name="puckman".*?<rom name="[^"]+" size="\d+" crc="([0-9a-f]{8})"', text, re.S)
        self.assertIsNotNone(m)
        second = self.write("changed.xml", text[:m.start(1)] + b"0badf00d" + text[m.end(1):])
        old, _ = expected_from_sample(SAMPLE)
        new, _ = expected_from_sample(second)
        names = differing(old, new)
        self.assertIn("puckman", names)
        self.assertGreater(len(names), 1)
        status, out, err = run(["-i", SAMPLE, second])
        self.assertEqual(status, 0)
        self.assertEqual(out.decode("utf-8"), info_of(new, names))
        self.assertIn(b" crc 0badf00d )\n", out)

    def test_info_output_reads_back_alike(self):
        # Names in the info form are bare symbols; this list has no blanks in them.
        first = "game ( name p rom ( name a size 1 crc 1 ) )\n"
        second = PARENT_INFO + "game ( name zed romof parent rom ( name a size 1024 crc abcd ) rom ( name b size 2 crc 2 ) )\n"
        status, out, err = self.diff(first, second, info=True)
        self.assertEqual((status, err), (0, b""))
        self.assertIn(b"game (\n\tname zed\n\trom ( name b size 2 crc 00000002 )\n)\n\n", out)
        again = self.write("again.lst", out)
        self.assertEqual(run(["-i", self.write("empty.lst", ""), again]), (0, out, b""))


if __name__ == "__main__":
    col.main()

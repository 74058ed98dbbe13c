"""The scanner's command line: usage, banner, switch errors and exit statuses."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import collection as col  # noqa: E402

TROVASK = os.environ.get("TROVASK", "build/trovask")
FIXTURES = os.environ.get("FIXTURES", os.path.join(os.path.dirname(__file__), "..", "fixtures"))

USAGE_LINES = [
    "Usage: trovask [options] < info.txt",
    "",
    "Modes:",
    "  -r  Operate on rom sets",
    "  -s  Operate on sample sets",
    "  -k  Operate on disk files",
    "Operations:",
    "  -a  Add missing zips",
    "  -b  Add missing files in zips",
    "  -d  Delete unknown zips",
    "  -u  Delete unknown files in zips",
    "  -g  Delete garbage files",
    "  -t  Delete unused text files",
    "Shortcuts:",
    "  -R  Shortcut for -rabdug",
    "  -S  Shortcut for -sabdug",
    "Commands:",
    "  -e  Print list of roms with equal crc+size",
    "  -i  Identify roms by crc and size",
    "  -l  Output a 'files.bbs' for roms .zip",
    "  -h  Help of the program",
    "  -V  Version of the program",
    "Options:",
    "  -c  Select a configuration file",
    "  -f  Filter the game list",
    "  -p  Write a rom based report",
    "  -P  Write a zip based report",
    "  -n  Only print operations, do nothing",
    "  -v  Verbose output",
]
BANNER_RE = re.compile(r"^trovask version \d+\.\d+\.\d+\n")


def run(args, stdin=b""):
    p = subprocess.run([TROVASK] + args, input=stdin, capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def banner():
    return run(["-V"])[1]


class UsageAndBanner(unittest.TestCase):
    def test_banner_is_one_line(self):
        status, out, err = run(["-V"])
        self.assertEqual((status, err), (0, ""))
        self.assertRegex(out, BANNER_RE)
        self.assertEqual(out.count("\n"), 1)

    def test_no_argument_prints_usage_and_does_not_read_input(self):
        # stdin left as a pipe that never closes would hang if it were read.
        p = subprocess.Popen([TROVASK], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = p.communicate(timeout=20)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(err, b"")
        self.assertEqual(out.decode(), banner() + "\n".join(USAGE_LINES) + "\n")

    def test_help_exits_zero_with_the_same_text(self):
        status, out, err = run(["-h"])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, banner() + "\n".join(USAGE_LINES) + "\n")

    def test_switches_after_help_or_version_are_not_read(self):
        for args in (["-h", "-x"], ["-hx"], ["-V", "-x"], ["-Vh"]):
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual((status, err), (0, ""))
                expected = banner() if args[0].startswith("-V") else banner() + "\n".join(USAGE_LINES) + "\n"
                self.assertEqual(out, expected)


class SwitchErrors(unittest.TestCase):
    SUFFIX = re.compile(r"^Unknown option `(.)' \[at void run\(int, char \*\*\):scan:(\d+)\]\n$")

    def test_unknown_or_incomplete_switches(self):
        cases = [
            (["-x"], "x"),
            (["-x", "-h"], "x"),
            (["-rx"], "x"),
            (["-c"], "c"),
            (["-r", "-f"], "f"),
            (["-9"], "9"),
        ]
        for args, letter in cases:
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual(status, 1)
                self.assertEqual(out, "")
                m = self.SUFFIX.match(err)
                self.assertIsNotNone(m, err)
                self.assertEqual(m.group(1), letter)
                self.assertGreater(int(m.group(2)), 0)

    def test_switch_reading_stops_at_the_first_file_argument(self):
        # "-x" after a file argument, a lone "-" or "--" is a file argument,
        # and file arguments without -i are ignored.
        for args in (["-n", "file", "-x"], ["-n", "-", "-x"], ["-n", "--", "-x"]):
            with self.subTest(args=args):
                self.assertEqual(run(args, stdin=two_games()), (0, "", ""))


class ModeRules(unittest.TestCase):
    def test_mode_and_operation_must_come_together(self):
        usage = banner() + "\n".join(USAGE_LINES) + "\n"
        for args in (["-r"], ["-r", "-v"], ["-r", "-n"], ["-s"], ["-k", "-n"], ["-a"], ["-p"], ["-P"], ["-g", "-n"], ["-t"]):
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual((status, out, err), (1, usage, ""))


EMPTY_LIST = re.compile(r"^Empty information file \[at void run\(int, char \*\*\):scan:\d+\]\n$")
SHARED = col.blob("shared", 100)


def two_games():
    """Two working games sharing one dump (one equal-crc group)."""
    return col.info_list([
        col.Game("beta", roms=[col.Rom("b.1", SHARED)], description="Beta", manufacturer="Maker", year="1980"),
        col.Game("alpha", roms=[col.Rom("a.1", SHARED), col.Rom("a.2", col.blob("a2", 10))], description="Alpha")])


class Commands(unittest.TestCase):
    """Runs without a mode: no configuration file is read (none exists in the
    working directory), and each command writes only its own listing."""

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="trovask-cli-")
        self.addCleanup(self._dir.cleanup)
        self.cwd = self._dir.name
        with open(os.path.join(self.cwd, "f.bin"), "wb") as f:
            f.write(SHARED)

    def run_here(self, args, stdin):
        p = subprocess.run([os.path.abspath(TROVASK)] + args, input=stdin, cwd=self.cwd,
                           capture_output=True, timeout=60)
        return p.returncode, p.stdout.decode(), p.stderr.decode()

    IDENT = "f.bin\n\t   alpha          a.1 Alpha\n\t    beta          b.1 Beta\n"
    GROUPS = "group 100 %08x\nrom alpha/a.1\nrom beta/b.1\n\ntotal_group        1\n\n" % col.crc(SHARED)
    BBS = "alpha.zip 110 Alpha, , \nbeta.zip 100 Beta, Maker, 1980\n"

    def test_commands_run_in_fixed_order_whatever_the_switch_order(self):
        for args in (["-l", "-e", "-i", "f.bin"], ["-i", "-e", "-l", "f.bin"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_here(args, two_games()), (0, self.IDENT + self.GROUPS + self.BBS, ""))

    def test_single_commands_and_ignored_file_arguments(self):
        cases = [(["-e"], self.GROUPS), (["-e", "f.bin"], self.GROUPS), (["-n"], ""), (["-n", "f.bin"], "")]
        for args, out in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_here(args, two_games()), (0, out, ""))

    def test_identification_comes_before_the_configuration_is_read(self):
        status, out, err = self.run_here(["-i", "-r", "-p", "f.bin"], two_games())
        self.assertEqual((status, out), (1, self.IDENT))
        self.assertRegex(err, r"^Failed open of the configuration file trovask\.rc \(No such file or directory\) \[at ")

    def test_empty_list_fails_before_any_command(self):
        # Nothing to read, only blanks, or a filter that keeps no game.
        cases = [(["-n"], b""), (["-e"], b"  \n\n"), (["-f", "preliminary", "-e", "-l"], two_games()),
                 (["-f", "working_clone", "-i", "f.bin"], two_games())]
        for args, stdin in cases:
            with self.subTest(args=args, stdin=stdin[:8]):
                status, out, err = self.run_here(args, stdin)
                self.assertEqual((status, out), (1, ""))
                self.assertRegex(err, EMPTY_LIST)


def read_failure(reason):
    return re.compile(r"^Failed read of the game list \(" + reason +
                      r"\) \[at void gamearchive::load_info\(istream &\):gameinfo:\d+\]\n$")


class StandardStreams(unittest.TestCase):
    """Every path ends in one way when standard output cannot be written or
    standard input cannot be read."""

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full to fail the writes")
    def test_output_that_cannot_be_written_fails_every_path(self):
        # No argument and a mode without a request end with the usage text
        # (status 1 either way); -h and -V with it or the banner; -e after
        # the list is read.
        for args in ([], ["-r"], ["-h"], ["-V"], ["-e"]):
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    p = subprocess.run([TROVASK] + args, input=two_games(), stdout=full,
                                       stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((p.returncode, p.stderr.decode()),
                                 (1, "Failed write on standard output (No space left on device)\n"))

    def test_input_that_cannot_be_read_is_a_read_failure(self):
        def closed_stdin():
            os.close(0)
        directory = os.open(os.path.dirname(os.path.abspath(__file__)), os.O_RDONLY)
        self.addCleanup(os.close, directory)
        cases = [("a directory", dict(stdin=directory), "Is a directory"),
                 ("closed", dict(stdin=subprocess.DEVNULL, preexec_fn=closed_stdin), "Bad file descriptor")]
        for what, how, reason in cases:
            with self.subTest(stdin=what):
                p = subprocess.run([TROVASK, "-e"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=60, **how)
                self.assertEqual((p.returncode, p.stdout), (1, b""))
                self.assertRegex(p.stderr.decode(), read_failure(reason))

    @unittest.skipUnless(shutil.which("strace"), "strace (Debian package strace) is not installed")
    def test_a_read_that_fails_part_way_names_the_reason(self):
        # One long line, so that the XML list is read through the stream and
        # not in slices, and long enough that the stream reads it in several
        # calls: strace makes the second fail.
        names = ["g%05d" % n for n in range(3000)]
        cases = [
            ("info", "".join("game ( name %s ) " % n for n in names), read_failure("Input/output error")),
            ("xml", "<mame>" + "".join('<game name="%s"/>' % n for n in names) + "</mame>",
             re.compile(r"^Error reading at line 1 for read error \(Input/output error\)\. "
                        r"\[at void gamearchive::load_xml\(istream &\):gamexml:\d+\]\n$")),
        ]
        with tempfile.TemporaryDirectory() as d:
            for form, text, expected in cases:
                with self.subTest(form=form):
                    path = os.path.join(os.path.realpath(d), "list")
                    with open(path, "w") as f:
                        f.write(text)
                    with open(path, "rb") as listed:
                        p = subprocess.run(["strace", "-qq", "-o", os.devnull, "-P", path, "-e", "trace=read",
                                            "-e", "inject=read:error=EIO:when=2", os.path.abspath(TROVASK), "-e"],
                                           stdin=listed, capture_output=True, timeout=60, env=col.traced_env())
                    err = "".join(line for line in p.stderr.decode().splitlines(True)
                                  if not line.startswith("strace: Requested path"))
                    self.assertEqual((p.returncode, p.stdout), (1, b""))
                    self.assertRegex(err, expected)


class ListFromFile(unittest.TestCase):
    """A list on standard input redirected from a regular file is read in
    slices: the run must be the one a pipe gives, messages included."""

    LISTS = [
        ("the real list sample", os.path.join(FIXTURES, "listxml-sample.xml")),
        ("a CDATA section holding a machine, and a circular parent",
         b"<mame>\n\t<machine name=\"a\" romof=\"a\"><description><![CDATA[x\n\t<machine name=\"ghost\">]]>"
         b"</description><rom name=\"r\" size=\"1\" crc=\"1\"/></machine>\n"
         b"\t<machine name=\"b\"><rom name=\"s\" size=\"1\" crc=\"1\"/></machine>\n</mame>\n"),
        ("a malformed game at the end",
         b"<mame>\n\t<machine name=\"a\"><rom name=\"r\" size=\"1\" crc=\"1\"/></machine>\n"
         b"\t<machine name=\"b\">\n</mame>\n"),
        # Large enough for several slices; the head before the first game
        # ends inside a comment that a text between later games closes.
        ("a comment before the first game holding a machine",
         b"<mame>\n<!-- withdrawn:\n\t<machine name=\"ghost\"/>\n-->\n"
         + b"".join(b"\t<machine name=\"g%05d\"><rom name=\"r\" size=\"1\" crc=\"1\"/></machine> -->\n" % i
                    for i in range(60000))
         + b"</mame>\n"),
    ]

    def test_a_list_in_a_file_reads_as_from_a_pipe(self):
        with tempfile.TemporaryDirectory(prefix="trovask-cli-") as work:
            for label, source in self.LISTS:
                if isinstance(source, bytes):
                    path = os.path.join(work, "list.xml")
                    with open(path, "wb") as f:
                        f.write(source)
                else:
                    path = source
                with open(path, "rb") as f:
                    data = f.read()
                with self.subTest(label):
                    with open(path, "rb") as f:
                        from_file = subprocess.run([TROVASK, "-e"], stdin=f, capture_output=True, timeout=60)
                    piped = subprocess.run([TROVASK, "-e"], input=data, capture_output=True, timeout=60)
                    # One by one: a tuple's difference of large outputs takes
                    # minutes to print.
                    self.assertEqual(from_file.returncode, piped.returncode)
                    self.assertEqual(from_file.stdout, piped.stdout)
                    self.assertEqual(from_file.stderr, piped.stderr)
                    self.assertNotEqual(from_file.stdout + from_file.stderr, b"")


if __name__ == "__main__":
    col.main()

"""The scanner's command line: usage, banner, switch errors and exit statuses."""
import os
import re
import subprocess
import unittest

TROVASK = os.environ.get("TROVASK", "build/trovask")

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
        # "-x" after a file argument is a file argument, not a switch.
        status, out, err = run(["-n", "file", "-x"], stdin=b"")
        self.assertNotIn("Unknown option", err)


class ModeRules(unittest.TestCase):
    def test_mode_and_operation_must_come_together(self):
        usage = banner() + "\n".join(USAGE_LINES) + "\n"
        for args in (["-r"], ["-r", "-v"], ["-r", "-n"], ["-s"], ["-k", "-n"], ["-a"], ["-p"], ["-P"], ["-g", "-n"], ["-t"]):
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual((status, out, err), (1, usage, ""))


if __name__ == "__main__":
    unittest.main()

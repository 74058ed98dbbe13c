"""A repairing rom pass interrupted by SIGINT at every point: right after its
first "log: " line, after its second, and so on to the last. However far it
got, every zip left behind must be sound, no temporary file may be left, and
every member content found before the run must still be in some zip (only
the garbage that -g removes may go)."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from collection import main  # noqa: E402
from collection import (TROVASK, Collection, Game, Rom, blob, contents, crc, forge, info_list,  # noqa: E402
                        temporaries, zip_is_sound, zips_under)

# Members large enough that saving takes a while, so the signal often lands
# inside a save or between the two saves of one scan.
BIG = 768 * 1024
GARBAGE = forge(b"x" * 64, 0xEC543FE4)
DIRS = ["roms", "unknown", "new", "import"]


def data(tag, size=BIG):
    return blob("interrupt " + tag, size)


def build(c):
    games = [
        # Bad member displaced into a reject zip that already exists, unknown
        # binary and text members moved there, garbage removed.
        Game("alpha", [Rom("a1.rom", data("a1")), Rom("a2.rom", data("a2"))]),
        # A missing rom from another game's zip, one renamed from an unknown member.
        Game("beta", [Rom("b1.rom", data("b1")), Rom("b2.rom", data("shared")), Rom("b3.rom", data("b3", 65536))]),
        # The good copy waits in the reject zip under the rom's name: copied.
        Game("gamma", [Rom("g1.rom", data("g1"))]),
        Game("delta", [Rom("d1.rom", data("shared"))]),
        # No zip: a new one in rom_new.
        Game("zeta", [Rom("z1.rom", data("z1")), Rom("z2.rom", data("a1"))]),
    ]
    c.zip("rom", "alpha", [("a1.rom", data("a1 bad")), ("a2.rom", data("a2")), ("extra.bin", data("extra", 262144)),
                           ("notes.txt", b"some words\n" * 40), ("readme.txt", GARBAGE)], compress=False)
    c.zip("rom_unknown", "alpha", [("kept.bin", data("kept"))], compress=False)
    c.zip("rom", "beta", [("b1.rom", data("b1")), ("other.bin", data("b3", 65536))], compress=False)
    c.zip("rom", "delta", [("d1.rom", data("shared"))], compress=False, writer="infozip")
    c.zip("rom", "gamma", [("g1.rom", data("g1 bad"))], compress=False)
    c.zip("rom_unknown", "gamma", [("g1.rom", data("g1"))], compress=False)
    c.zip("rom_import", "src", [("s1.bin", data("a1")), ("s2.bin", data("z1"))], compress=False)
    c.zip("rom", "stray", [("x.bin", data("x")), ("y.bin", data("y"))], compress=False)
    # Purged after the pass: its first member is held by a rom directory.
    c.zip("rom_unknown", "old", [("p.bin", data("b1")), ("q.bin", data("q"))], compress=False)
    return games


def log_count(err):
    return sum(1 for line in err.splitlines() if line.startswith("log: "))


class Interrupt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.template = Collection()
        cls.games = info_list(build(cls.template))
        cls.before = set(contents(cls.template.root, DIRS))
        cls.before.discard((crc(GARBAGE), len(GARBAGE)))
        probe = cls.copy()
        try:
            status, _, err = cls.run_to_end(probe)
            assert status == 0, err
            cls.lines = log_count(err)
        finally:
            shutil.rmtree(probe)

    @classmethod
    def tearDownClass(cls):
        cls.template.cleanup()

    @classmethod
    def copy(cls):
        root = tempfile.mkdtemp(prefix="trovask-int-")
        os.rmdir(root)
        shutil.copytree(cls.template.root, root)
        return root

    @classmethod
    def run_to_end(cls, root):
        p = subprocess.run([TROVASK, "-R", "-t"], input=cls.games, cwd=root, capture_output=True, timeout=120)
        return p.returncode, p.stdout.decode(), p.stderr.decode()

    def interrupted_run(self, root, k):
        """Runs the repair and sends SIGINT right after its k-th log line;
        answers the exit status."""
        p = subprocess.Popen([TROVASK, "-R", "-t"], cwd=root, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        p.stdin.write(self.games)
        p.stdin.close()
        seen = 0
        for raw in p.stderr:
            if raw.startswith(b"log: "):
                seen += 1
                if seen == k:
                    p.send_signal(signal.SIGINT)
                    break
        p.stderr.read()
        p.stderr.close()
        return p.wait(timeout=120)

    def test_no_member_is_lost_wherever_the_run_stops(self):
        self.assertGreater(self.lines, 20)
        interrupted = 0
        for k in range(1, self.lines + 1):
            root = self.copy()
            try:
                status = self.interrupted_run(root, k)
                if status == -signal.SIGINT:
                    interrupted += 1
                else:
                    self.assertEqual(status, 0, "after log line %d" % k)
                with self.subTest(after_log_line=k, status=status):
                    for path in zips_under(root):
                        self.assertTrue(zip_is_sound(path), path)
                    self.assertEqual(temporaries(root), [])
                    self.assertEqual(self.before - set(contents(root, DIRS)), set())
            finally:
                shutil.rmtree(root)
        # Most runs must really have been cut short, or nothing was tested.
        self.assertGreater(interrupted, self.lines // 2)


if __name__ == "__main__":
    main()

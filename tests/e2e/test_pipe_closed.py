"""A repair whose output goes to a reader that stops early, as `head -n K`
does: the writes after that raise SIGPIPE. However early the reader stops,
a member that the run moves is never left in both zips of the move, and a
clean run afterwards stores nothing twice."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from collection import main  # noqa: E402
from collection import (TROVASK, Collection, Game, Rom, blob, contents, info_list, members, tree_digest,  # noqa: E402
                        zips_under)

# Large enough that each save takes a while after its log line.
BIG = 512 * 1024


def data(tag):
    return blob("pipe " + tag, BIG)


def build(c):
    games = [Game("alpha", [Rom("a1.rom", data("a1"))]), Game("beta", [Rom("b1.rom", data("b1"))])]
    # Each unknown member is moved into the game's zip in rom_unknown: a pair
    # of saves, the receiver first.
    c.zip("rom", "alpha", [("a1.rom", data("a1")), ("extra.bin", data("extra"))], compress=False)
    c.zip("rom", "beta", [("b1.rom", data("b1")), ("other.bin", data("other"))], compress=False)
    c.zip("rom_unknown", "beta", [("kept.bin", data("kept"))], compress=False)
    return games


class ClosedPipe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.template = Collection()
        cls.games = info_list(build(cls.template))
        cls.before = contents(cls.template.root, ["roms", "unknown"])

    @classmethod
    def tearDownClass(cls):
        cls.template.cleanup()

    def copy(self):
        root = tempfile.mkdtemp(prefix="trovask-pipe-")
        os.rmdir(root)
        shutil.copytree(self.template.root, root)
        return root

    def run_into_head(self, root, k):
        """The repair with both streams in one pipe whose reader stops after
        k lines; answers the exit status."""
        p = subprocess.Popen([TROVASK, "-R"], cwd=root, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
        p.stdin.write(self.games)
        p.stdin.close()
        for _ in range(k):
            if not p.stdout.readline():
                break
        p.stdout.close()
        return p.wait(timeout=120)

    def test_no_member_is_held_twice_wherever_the_reader_stops(self):
        broken = 0
        for k in range(1, 13):
            root = self.copy()
            try:
                status = self.run_into_head(root, k)
                broken += status == -signal.SIGPIPE
                with self.subTest(lines=k, status=status):
                    self.assertIn(status, (0, -signal.SIGPIPE))
                    # Every content stays as many times as before: a move
                    # cut between its two saves would hold one twice.
                    self.assertEqual(contents(root, ["roms", "unknown"]), self.before)
                    p = subprocess.run([TROVASK, "-R"], input=self.games, cwd=root, capture_output=True, timeout=120)
                    self.assertEqual(p.returncode, 0, p.stderr.decode())
                    for path in zips_under(root):
                        held = [(c, s) for _, c, s in members(path)]
                        self.assertEqual(len(held), len(set(held)), path)
                    self.assertEqual(contents(root, ["roms", "unknown"]), self.before)
            finally:
                shutil.rmtree(root)
        # The reader must really have cut most runs short.
        self.assertGreater(broken, 3)


    def test_with_sigpipe_ignored_a_lost_log_line_ends_the_run(self):
        # A parent may hand SIGPIPE down ignored: the writes then fail. The
        # run ends at the first log line that is lost, as SIGPIPE would end
        # it, before the change it announces.
        root = self.copy()
        try:
            before = tree_digest(root)
            r, w = os.pipe()
            os.close(r)
            try:
                p = subprocess.run([TROVASK, "-R"], cwd=root, input=self.games, stdout=subprocess.DEVNULL, stderr=w,
                                   restore_signals=False, timeout=120)
            finally:
                os.close(w)
            self.assertEqual(p.returncode, 1)
            self.assertEqual(tree_digest(root), before)
        finally:
            shutil.rmtree(root)


if __name__ == "__main__":
    main()

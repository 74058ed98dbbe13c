"""The scanner's temporary files. Each save and each copy across devices
writes a new file of its own beside its target: a file of the user's at the
name a temporary once took (the zip's path with ".tmp") is neither
overwritten nor removed. What a killed run left (a regular file of the
temporary form) is removed by the next run that changes the collection, in
the directories it locks, with one "log: delete " line each; a check or a
plan leaves it, as it leaves everything that only looks like one."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from collection import main  # noqa: E402
from collection import traced_env  # noqa: E402
from collection import (TROVASK, Collection, Game, Rom, blob, members, temporaries, tree_digest,  # noqa: E402
                        xml_list, zip_is_sound)
from test_sample_disk_pass import chd_image  # noqa: E402

ALL_KEYS = ("rom", "rom_unknown", "rom_new", "rom_import", "sample", "sample_unknown", "disk", "disk_unknown")
A, B, C = blob("a", 700), blob("b", 900), blob("c", 800)
# A leftover in each directory a repair of every mode locks, in the order the
# lock takes them.
LEFT = ["roms/.trovask-0a1b2c3d.tmp", "new/.trovask-4e5f6a7b.tmp", "unknown/.trovask-8c9d0e1f.tmp",
        "samples/.trovask-23456789.tmp", "sunknown/.trovask-abcdefgh.tmp", "disks/.trovask-ijklmnop.tmp",
        "dunknown/.trovask-qrstuvwx.tmp"]
# The user's files at the names temporaries once took, and files that only
# look like leftovers: a name not quite of the form, and a leftover in a
# directory that is only read.
KEPT = ["roms/g1.tmp", "samples/boom.tmp", "dunknown/stray.chd.tmp", "new/g2.tmp", "roms/.trovask-ABCD1234.tmp",
        "roms/.trovask-0a1b2c3.tmp", "roms/x.trovask-0a1b2c3d.tmp", "roms/.trovask-0a1b2c3d.tmp.txt",
        "import/.trovask-0a1b2c3d.tmp"]
REPAIR = ["-R", "-S", "-K"]


def build(c):
    digest = chd_image(c.path("disks", "hard1.chd"), "hard1")
    chd_image(c.path("disks", "stray.chd"), "stray")
    # g1 lacks b.bin, which an import zip holds; g2 gets a new zip; boom's
    # zip holds a member of no sample (binary: its size a power of two),
    # which moves to sample_unknown.
    c.zip("rom", "g1", [("a.bin", A)])
    c.zip("rom_import", "src", [("b.bin", B), ("c.bin", C)])
    c.zip("sample", "boom", [("bang.wav", blob("bang", 300)), ("extra.bin", blob("extra", 256))])
    for rel in LEFT + KEPT:
        with open(c.path(rel), "wb") as f:
            f.write(b"the words of " + rel.encode())
    # Of the form, but no regular file: the program makes none such.
    os.mkdir(c.path("roms", ".trovask-d1rd1rd1.tmp"))
    os.symlink("g1.tmp", c.path("unknown", ".trovask-l1nkl1nk.tmp"))
    os.mkfifo(c.path("new", ".trovask-f1f0f1f0.tmp"))
    return xml_list([Game("g1", [Rom("a.bin", A), Rom("b.bin", B)]), Game("g2", [Rom("c.bin", C)]),
                     Game("boom", [Rom("boom.1", blob("boom.1", 64))], samples=["bang.wav"]),
                     Game("racer", [Rom("r.1", blob("r", 64))], disks=[("hard1", digest)])])


def read(path):
    with open(path, "rb") as f:
        return f.read()


def kept(c):
    """What the run must leave as it is: the user's files and the entries
    that only look like leftovers, by content or kind."""
    out = {rel: read(c.path(rel)) for rel in KEPT}
    out["roms/.trovask-d1rd1rd1.tmp"] = os.path.isdir(c.path("roms", ".trovask-d1rd1rd1.tmp"))
    out["unknown/.trovask-l1nkl1nk.tmp"] = os.readlink(c.path("unknown", ".trovask-l1nkl1nk.tmp"))
    out["new/.trovask-f1f0f1f0.tmp"] = os.path.exists(c.path("new", ".trovask-f1f0f1f0.tmp"))
    return out


def deletions(err):
    return [line[len("log: delete "):] for line in err.splitlines()
            if line.startswith("log: delete ") and "/.trovask-" in line]


@unittest.skipUnless(shutil.which("chdman"), "chdman (Debian package mame-tools) is not installed")
class Temporaries(unittest.TestCase):
    def setUp(self):
        self.c = Collection(keys=ALL_KEYS)
        self.addCleanup(self.c.cleanup)
        self.games = build(self.c)
        self.before = kept(self.c)
        self.shapes = temporaries(self.c.root)

    def test_leftovers_go_with_the_next_repair_and_nothing_else(self):
        # A run that changes nothing leaves them, and says nothing of them.
        for args in (["-r", "-p"], ["-s", "-p"], ["-k", "-p"], REPAIR + ["-n"]):
            with self.subTest(args=args):
                status, _, err = self.c.run(args, self.games)
                self.assertEqual(status, 0, err)
                self.assertNotIn(".trovask-", err)
                self.assertEqual(temporaries(self.c.root), self.shapes)

        status, _, err = self.c.run(REPAIR, self.games)
        self.assertEqual(status, 0, err)
        # One line each, before any change of the run.
        lines = err.splitlines()
        self.assertEqual(lines[:len(LEFT)], ["log: delete " + rel for rel in LEFT])
        self.assertEqual(deletions(err), LEFT)
        self.assertEqual(temporaries(self.c.root), sorted(set(self.shapes) - set(LEFT)))
        self.assertEqual(kept(self.c), self.before)
        # The repairs were made, through temporaries that are gone.
        self.assertEqual(sorted(name for name, _, _ in members(self.c.path("roms/g1.zip"))), ["a.bin", "b.bin"])
        self.assertEqual([name for name, _, _ in members(self.c.path("new/g2.zip"))], ["c.bin"])
        self.assertEqual([name for name, _, _ in members(self.c.path("sunknown/boom.zip"))], ["extra.bin"])
        self.assertTrue(self.c.exists("dunknown/stray.chd"))
        for rel in ("roms/g1.zip", "new/g2.zip", "samples/boom.zip", "sunknown/boom.zip"):
            self.assertTrue(zip_is_sound(self.c.path(rel)), rel)

        settled = tree_digest(self.c.root)
        status, _, err = self.c.run(REPAIR, self.games)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(tree_digest(self.c.root), settled)

    @unittest.skipUnless(shutil.which("strace"), "strace (Debian package strace) is not installed")
    def test_a_leftover_that_cannot_be_removed_stays_and_the_run_goes_on(self):
        stuck = LEFT[0]
        p = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-P", stuck, "-e", "trace=unlink",
                            "-e", "inject=unlink:error=EACCES", TROVASK, "-R"],
                           input=self.games, cwd=self.c.root, capture_output=True, timeout=120, env=traced_env())
        err = p.stderr.decode()
        self.assertEqual(p.returncode, 0, err)
        lines = err.splitlines()
        at = lines.index("log: delete " + stuck)
        self.assertEqual(lines[at + 1],
                         "warning: Failed delete of %s (Permission denied), ignoring it and resuming" % stuck)
        self.assertTrue(self.c.exists(stuck))
        self.assertEqual(sorted(name for name, _, _ in members(self.c.path("roms/g1.zip"))), ["a.bin", "b.bin"])

        status, _, err = self.c.run(["-R"], self.games)
        self.assertEqual(status, 0, err)
        self.assertEqual(deletions(err), [stuck])
        self.assertFalse(self.c.exists(stuck))
        self.assertEqual(kept(self.c), self.before)


if __name__ == "__main__":
    main()

"""Moves that a failure cut in two, finished by the next run.

A member moves as two saves, the receiving zip first; a disk image moves
across devices as a copy, then the removal of the source. strace makes one
system call of the second step fail (or kills the run there); the next clean
run must then finish the move, storing nothing twice, and remove the
temporary file a cut save or copy left, and a third run must find nothing
left to do."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from collection import main  # noqa: E402
from collection import traced_env  # noqa: E402
from collection import (TROVASK, Collection, Game, Rom, blob, crc, info_list, members, strace_count,  # noqa: E402
                        temporaries, tree_digest, xml_list, zip_is_sound)
from test_sample_disk_pass import chd_image  # noqa: E402

MOVED = blob("moved member", 4096)
OTHER = blob("other content of that name", 4096)
A1 = blob("a1", 1024)
GAMES = info_list([Game("alpha", [Rom("a1.rom", A1)]),
                   Game("boom", [Rom("boom.1", blob("boom.1", 256))], samples=["bang.wav"])])


def binary_member(c):
    c.zip("rom", "alpha", [("a1.rom", A1), ("extra.bin", MOVED)])
    c.zip("rom_unknown", "alpha", [("extra.bin", OTHER)])
    return ["-r", "-u"], "roms/alpha.zip", "unknown/alpha.zip"


def bad_member(c):
    c.zip("rom", "alpha", [("a1.rom", MOVED)])
    c.zip("rom_unknown", "alpha", [("a1.rom", OTHER)])
    c.zip("rom_import", "loose", [("a", A1)])
    return ["-r", "-b"], "roms/alpha.zip", "unknown/alpha.zip"


def unknown_zip(c):
    # Emptied, the giver is deleted rather than saved.
    c.zip("rom", "stray", [("m.bin", MOVED)])
    c.zip("rom_unknown", "stray", [("m.bin", OTHER)])
    return ["-r", "-d"], "roms/stray.zip", "unknown/stray.zip"


def sample_member(c):
    c.zip("sample", "boom", [("bang.wav", blob("bang", 500)), ("extra.bin", MOVED)])
    c.zip("sample_unknown", "boom", [("extra.bin", OTHER)])
    return ["-s", "-u"], "samples/boom.zip", "sunknown/boom.zip"


# The system call of the giver's save that fails, its errno, and whether the
# run is killed there instead of going on to its error. A save writes a
# temporary file and renames it; a zip left empty is deleted.
SAVE_FAULTS = [("write", "ENOSPC", False), ("fsync", "EIO", False), ("close", "EIO", False),
               ("rename", "EIO", False), ("rename", "EIO", True)]
DELETE_FAULTS = [("unlink", "EIO", False), ("unlink", "EIO", True)]


def holding(c, rel, content):
    """How many members of the zip hold content (0 when there is no zip)."""
    if not c.exists(rel):
        return 0
    return sum(1 for _, c_, s in members(c.path(rel)) if (c_, s) == (crc(content), len(content)))


@unittest.skipUnless(shutil.which("strace"), "strace (Debian package strace) is not installed")
class UnfinishedPair(unittest.TestCase):
    def test_next_run_finishes_the_move_storing_nothing_twice(self):
        for build in (binary_member, bad_member, unknown_zip, sample_member):
            for syscall, errno_name, kill in (DELETE_FAULTS if build is unknown_zip else SAVE_FAULTS):
                with self.subTest(case=build.__name__, syscall=syscall, errno=errno_name, kill=kill):
                    self.check(build, syscall, errno_name, kill)

    def check(self, build, syscall, errno_name, kill):
        c = Collection(keys=("rom", "rom_unknown", "rom_new", "rom_import", "sample", "sample_unknown"))
        self.addCleanup(c.cleanup)
        args, giver, receiver = build(c)
        # The call names the giver's temporary file, or the giver itself.
        needle = giver if syscall == "unlink" else os.path.dirname(giver) + "/.trovask-"
        number = strace_count(c.root, args, GAMES, syscall, needle)
        inject = "inject=%s:error=%s:when=%d" % (syscall, errno_name, number)
        if kill:
            inject += ":signal=KILL"
        p = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=" + syscall, "-e", inject,
                            TROVASK] + args,
                           input=GAMES, cwd=c.root, capture_output=True, timeout=120, env=traced_env())
        err = p.stderr.decode()
        self.assertNotEqual(p.returncode, 0, err)
        # The run really ended between the two saves.
        self.assertEqual((holding(c, receiver, MOVED), holding(c, giver, MOVED)), (1, 1), err)
        # A save that fails removes its temporary file, but for one whose
        # rename failed: that holds the complete new zip.
        left = temporaries(c.root)
        self.assertEqual([os.path.dirname(rel) for rel in left],
                         [os.path.dirname(giver)] if syscall == "rename" else [], err)

        status, _, err = c.run(args, GAMES)
        self.assertEqual(status, 0, err)
        # The next run removes what is left, saying so.
        for rel in left:
            self.assertIn("log: delete " + rel, err.splitlines())
        self.assertEqual(temporaries(c.root), [])
        self.assertEqual((holding(c, receiver, MOVED), holding(c, giver, MOVED)), (1, 0), err)
        self.assertEqual(holding(c, receiver, OTHER), 1)
        for rel in c.all_zips():
            self.assertTrue(zip_is_sound(c.path(rel)), rel)
        settled = tree_digest(c.root)
        status, _, err = c.run(args, GAMES)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(tree_digest(c.root), settled)


@unittest.skipUnless(shutil.which("strace") and shutil.which("chdman"),
                     "strace (Debian package strace) and chdman (mame-tools) are needed")
class UnfinishedDiskMove(unittest.TestCase):
    def test_next_run_removes_the_source_of_an_identical_copy(self):
        # The source could not be removed: an I/O error, an immutable file.
        # An older image of the name in disk_unknown makes the move's a
        # numbered name.
        for errno_name in ("EIO", "EPERM"):
            for target in ("stray.chd", "stray.1.chd"):
                with self.subTest(errno=errno_name, target=target):
                    self.check(errno_name, target)

    def check(self, errno_name, target):
        c = Collection(keys=("disk", "disk_unknown"))
        self.addCleanup(c.cleanup)
        digest = chd_image(c.path("disks", "hard1.chd"), "hard1")
        chd_image(c.path("disks", "stray.chd"), "stray")
        with open(c.path("disks", "stray.chd"), "rb") as f:
            image = f.read()
        older = b"an older image of that name"
        if target != "stray.chd":
            with open(c.path("dunknown", "stray.chd"), "wb") as f:
                f.write(older)
        games = xml_list([Game("racer", [Rom("r.1", blob("r", 64))], disks=[("hard1", digest)])])
        # The rename fails as it does across devices, then the removal.
        cross = "inject=rename:error=EXDEV:when=%d" % strace_count(c.root, ["-K"], games, "rename",
                                                                 "disks/stray.chd")
        removal = "inject=unlink:error=%s:when=%d" % (
            errno_name, strace_count(c.root, ["-K"], games, "unlink", "disks/stray.chd", [cross]))
        p = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=rename,unlink", "-e", cross,
                            "-e", removal, TROVASK, "-K"], input=games, cwd=c.root, capture_output=True, timeout=120,
                            env=traced_env())
        self.assertEqual(p.returncode, 1, p.stderr.decode())
        for rel in ("disks/stray.chd", "dunknown/" + target):
            with open(c.path(rel), "rb") as f:
                self.assertEqual(f.read(), image, rel)

        status, out, err = c.run(["-K", "-n"], games)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "disk_chd disks/stray.chd\n[remove]     binary       stray.chd\n\n")
        status, _, err = c.run(["-K"], games)
        self.assertEqual((status, err), (0, "log: delete disks/stray.chd\n"))
        self.assertFalse(c.exists("disks/stray.chd"))
        with open(c.path("dunknown", target), "rb") as f:
            self.assertEqual(f.read(), image)
        if target != "stray.chd":
            with open(c.path("dunknown", "stray.chd"), "rb") as f:
                self.assertEqual(f.read(), older)
        settled = tree_digest(c.root)
        self.assertEqual(c.run(["-K"], games), (0, "", ""))
        self.assertEqual(tree_digest(c.root), settled)

    def test_copy_cut_by_a_kill_is_removed_by_the_next_repair(self):
        c = Collection(keys=("disk", "disk_unknown"))
        self.addCleanup(c.cleanup)
        digest = chd_image(c.path("disks", "hard1.chd"), "hard1")
        chd_image(c.path("disks", "orphan.chd"), "orphan", size=65536)
        with open(c.path("disks", "orphan.chd"), "rb") as f:
            image = f.read()
        games = xml_list([Game("racer", [Rom("r.1", blob("r", 64))], disks=[("hard1", digest)])])
        # The rename fails as it does across devices; the copy is killed at
        # its first write.
        cross = "inject=rename:error=EXDEV:when=%d" % strace_count(c.root, ["-K"], games, "rename",
                                                                 "disks/orphan.chd")
        kill = "inject=write:signal=KILL:when=%d" % strace_count(c.root, ["-K"], games, "write",
                                                               "dunknown/.trovask-", [cross])
        p = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=rename,write", "-e", cross,
                            "-e", kill, TROVASK, "-K"], input=games, cwd=c.root, capture_output=True, timeout=120,
                            env=traced_env())
        self.assertNotEqual(p.returncode, 0, p.stderr.decode())
        left = temporaries(c.root)
        self.assertEqual([os.path.dirname(rel) for rel in left], ["dunknown"])
        self.assertFalse(c.exists("dunknown/orphan.chd"))

        # A run that changes nothing holds no lock: a repairing run might
        # be writing that file, so it stays.
        for args in (["-k", "-p"], ["-K", "-n"]):
            with self.subTest(args=args):
                status, _, err = c.run(args, games)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(temporaries(c.root), left)
        status, _, err = c.run(["-K"], games)
        self.assertEqual((status, err), (0, "log: delete %s\nlog: move disks/orphan.chd to dunknown/orphan.chd\n"
                                        % left[0]))
        self.assertEqual(temporaries(c.root), [])
        with open(c.path("dunknown", "orphan.chd"), "rb") as f:
            self.assertEqual(f.read(), image)
        self.assertFalse(c.exists("disks/orphan.chd"))
        settled = tree_digest(c.root)
        self.assertEqual(c.run(["-K"], games), (0, "", ""))
        self.assertEqual(tree_digest(c.root), settled)


if __name__ == "__main__":
    main()

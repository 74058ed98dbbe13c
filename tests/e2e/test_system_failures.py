"""System calls that fail (an I/O error on a directory listing, on a zip's
records or a disk header), made to fail by strace's fault injection: each
failure ends the run with status 1 and a message that names the file and the
system's reason, and no file is changed; none is taken for damage or for the
end of a listing."""
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from collection import main  # noqa: E402
from collection import traced_env  # noqa: E402
from collection import (TEMPORARY_IN, TROVASK, Collection, Game, Rom, blob, info_list, strace_count,  # noqa: E402
                        xml_list)
from test_sample_disk_pass import chd_image  # noqa: E402

EIO = "Input/output error"
ALL_KEYS = ("rom", "rom_unknown", "rom_new", "rom_import", "sample", "sample_unknown", "disk", "disk_unknown")


def injected(c, args, game_list, paths, *faults):
    """Runs the scanner under strace, each fault (system call, the calls
    that fail as strace counts them, the errno name) injected on the calls
    that name one of the paths (a path or a list of them; with none, on
    every call, counted as strace_count does); answers status, out and the
    scanner's error stream."""
    log = c.path("strace.log")
    command = ["strace", "-f", "-qq", "-o", log]
    for path in [paths] if isinstance(paths, str) else paths:
        # As the scanner names it, and as strace names a descriptor's file.
        command += ["-P", path, "-P", c.path(path)]
    command += ["-e", "trace=" + ",".join(call for call, _, _ in faults)]
    for call, when, name in faults:
        command += ["-e", "inject=%s:error=%s:when=%s" % (call, name, when)]
    p = subprocess.run(command + [os.path.abspath(TROVASK)] + list(args),
                       input=game_list, cwd=c.root, capture_output=True, timeout=120, env=traced_env())
    with open(log) as f:
        hit = "INJECTED" in f.read()
    os.remove(log)
    assert hit, "strace injected no failure on %s" % (paths,)
    err = "\n".join(line for line in p.stderr.decode("latin-1").splitlines()
                    if not line.startswith("strace: Requested path"))
    return p.returncode, p.stdout.decode("latin-1"), err


def temporary_fault(c, args, game_list, call, directory, name, before=()):
    """The fault (call, its number, the errno name) for the first call that
    names a temporary file in directory, the faults before in force."""
    injections = ["inject=%s:error=%s:when=%s" % (fault_call, fault_name, when)
                  for fault_call, when, fault_name in before]
    return (call, str(strace_count(c.root, args, game_list, call, directory + "/.trovask-", injections)), name)


def games():
    return [Game("alpha", [Rom("a1.rom", blob("a1", 300))], samples=["bang.wav"]),
            Game("beta", [Rom("b1.rom", blob("b1", 300))])]


@unittest.skipUnless(shutil.which("strace"), "strace (Debian package strace) is not installed")
class DirectoryRead(unittest.TestCase):
    def setUp(self):
        self.c = Collection(keys=ALL_KEYS)
        self.addCleanup(self.c.cleanup)
        self.c.zip("rom", "alpha", [("a1.rom", blob("a1", 300))])
        # beta's rom waits in an unknown zip: a repair would take it.
        self.c.zip("rom_unknown", "stray", [("b1.rom", blob("b1", 300)), ("x.bin", blob("x", 50))])
        self.c.zip("sample", "alpha", [("bang.wav", blob("bang", 100))])

    def test_a_failed_listing_ends_the_run_and_changes_nothing(self):
        cases = [
            (["-r", "-p"], "roms", "Failed read on dir roms"),
            (["-R"], "roms", "Failed read on dir roms"),
            (["-R"], "unknown", "Failed read on dir unknown"),
            (["-S"], "samples", "Failed read on dir samples"),
            (["-k", "-p"], "disks", "Failed read on dir disks"),
            (["-i", "roms"], "roms", "Failed read dir roms"),
        ]
        for args, directory, message in cases:
            with self.subTest(args=args, directory=directory):
                before = self.c.digest()
                status, out, err = injected(self.c, args, info_list(games()), directory,
                                            ("getdents64", "1+", "EIO"))
                self.assertEqual(status, 1, err)
                self.assertIn(message + " (" + EIO + ")", err)
                self.assertEqual(self.c.digest(), before)


@unittest.skipUnless(shutil.which("strace"), "strace (Debian package strace) is not installed")
class RecordRead(unittest.TestCase):
    """A read that fails is no sign of damage: the file may be sound."""

    def setUp(self):
        self.c = Collection(keys=ALL_KEYS)
        self.addCleanup(self.c.cleanup)

    def test_failed_read_of_a_zips_records_ends_the_run_and_renames_nothing(self):
        self.c.zip("rom", "alpha", [("a1.rom", blob("a1", 300))])
        # So many records that the central directory lies before the last
        # piece of the file that is read first, and takes a read of its own.
        self.c.zip("rom", "beta", [("b1.rom", blob("b1", 300))] +
                   [("padding/%s-%03d.bin" % ("x" * 60, n), blob("p%d" % n, 10)) for n in range(200)])
        cases = [
            (["-r", "-p"], "roms/alpha.zip", "1"),
            (["-R"], "roms/alpha.zip", "1"),
            (["-r", "-p"], "roms/beta.zip", "2"),
            (["-R"], "roms/beta.zip", "2"),
        ]
        for args, path, when in cases:
            with self.subTest(args=args, path=path, when=when):
                before = self.c.digest()
                status, out, err = injected(self.c, args, info_list(games()), path, ("pread64", when, "EIO"))
                self.assertEqual(status, 1, err)
                self.assertIn("Failed read of %s (%s)" % (path, EIO), err)
                self.assertNotIn("damaged", err)
                self.assertEqual(self.c.digest(), before)

    @unittest.skipUnless(shutil.which("chdman"), "chdman (Debian package mame-tools) is not installed")
    def test_failed_read_of_a_disk_header_ends_the_run_and_renames_nothing(self):
        digest = chd_image(self.c.path("disks", "hard1.chd"), "hard1")
        listed = xml_list([Game("racer", disks=[("hard1", digest)])])
        for args in (["-k", "-p"], ["-K"]):
            with self.subTest(args=args):
                before = self.c.digest()
                status, out, err = injected(self.c, args, listed, "disks/hard1.chd", ("read", "1+", "EIO"))
                self.assertEqual(status, 1, err)
                self.assertIn("Failed read file disks/hard1.chd (%s)" % EIO, err)
                self.assertNotIn("damaged", err)
                self.assertEqual(self.c.digest(), before)


@unittest.skipUnless(shutil.which("strace"), "strace (Debian package strace) is not installed")
class MemberRead(unittest.TestCase):
    """A call that fails while a zip's members are read (the load of a zip
    to repair, the plan's check of its local headers, the check and the read
    of a copy's source) is no damage: the zip is sound. The run ends with
    status 1, naming the zip and the reason; nothing is renamed and no new
    zip is made, again in a second identical run."""

    def setUp(self):
        self.c = Collection()
        self.addCleanup(self.c.cleanup)
        a, b = blob("a", 3000), blob("b", 2000)
        self.c.zip("rom", "g", [("a.bin", a)])
        self.c.zip("rom_import", "src", [("b.bin", b)])
        self.listed = info_list([Game("g", [Rom("a.bin", a), Rom("b.bin", b)])])

    def test_a_failed_call_on_a_zips_members_ends_the_run_and_renames_nothing(self):
        # The status query of a file that glibc makes as fstat or newfstatat;
        # the first is the open's, which the zip's end record needs.
        fstat = "fstat,newfstatat"
        cases = [
            (["-R"], "roms/g.zip", ("lseek", "1", "EIO"), "Failed tell (%s) loading roms/g.zip" % EIO),
            (["-R"], "roms/g.zip", (fstat, "2", "EIO"), "Failed stat (%s) loading roms/g.zip" % EIO),
            (["-R", "-n"], "roms/g.zip", ("lseek", "1", "EIO"), "Failed seek roms/g.zip (%s)" % EIO),
            (["-R", "-n"], "roms/g.zip", (fstat, "2", "EIO"), "Failed stat roms/g.zip (%s)" % EIO),
            (["-R"], "import/src.zip", ("lseek", "1", "EIO"), "Failed seek import/src.zip (%s)" % EIO),
            (["-R"], "import/src.zip", ("read", "1", "EIO"), "Failed read import/src.zip (%s)" % EIO),
        ]
        for args, path, fault, message in cases:
            with self.subTest(args=args, path=path, call=fault[0]):
                before = self.c.digest()
                for _ in range(2):
                    status, out, err = injected(self.c, args, self.listed, path, fault)
                    self.assertEqual(status, 1, err)
                    self.assertIn(message, err)
                    self.assertNotIn("damaged", err)
                    self.assertEqual(self.c.digest(), before)

    def test_a_failed_question_about_a_zip_is_no_answer(self):
        # The access test of every zip opened, and the status of a zip about
        # to be rewritten, whose mode and owner pass to the new file: the
        # first path-named status query of the zip is the save's.
        save_stat = strace_count(self.c.root, ["-R"], self.listed, "newfstatat", '"roms/g.zip"')
        cases = [
            (["-r", "-p"], "roms/g.zip", ("access", "1", "EIO"), "Failed access of roms/g.zip (%s)" % EIO),
            (["-R"], "import/src.zip", ("access", "1", "EIO"), "Failed access of import/src.zip (%s)" % EIO),
            (["-R"], (), ("newfstatat", str(save_stat), "EIO"),
             "Failed stat of roms/g.zip (%s) saving roms/g.zip" % EIO),
        ]
        for args, path, fault, message in cases:
            with self.subTest(args=args, path=path, call=fault[0]):
                before = self.c.digest()
                status, out, err = injected(self.c, args, self.listed, path, fault)
                self.assertEqual(status, 1, err)
                self.assertIn(message, err)
                self.assertNotIn("read-only", err)
                self.assertEqual(self.c.digest(), before)

    def test_the_sample_pass_likewise(self):
        # A sample in a folder of its zip is copied under its own name, which
        # loads the zip.
        c = Collection(keys=("sample", "sample_unknown"))
        self.addCleanup(c.cleanup)
        c.zip("sample", "alpha", [("sub/bang.wav", blob("bang", 500))])
        listed = xml_list([Game("alpha", samples=["bang.wav"])])
        before = c.digest()
        for _ in range(2):
            status, out, err = injected(c, ["-S"], listed, "samples/alpha.zip", ("lseek", "1", "EIO"))
            self.assertEqual(status, 1, err)
            self.assertIn("Failed tell (%s) loading samples/alpha.zip" % EIO, err)
            self.assertNotIn("damaged", err)
            self.assertEqual(c.digest(), before)


@unittest.skipUnless(shutil.which("strace"), "strace (Debian package strace) is not installed")
class FailureMessage(unittest.TestCase):
    """Each failure names its file and the system's reason, so that a full
    disk, a read-only mount and a refused access can be told apart."""

    def setUp(self):
        self.c = Collection(keys=ALL_KEYS)
        self.addCleanup(self.c.cleanup)

    def test_each_failure_names_the_file_and_the_reason(self):
        # -d moves the unknown zip's member to rom_unknown, then deletes the
        # emptied zip.
        # The receiver's temporary file has a name made by the run: its
        # calls are found by number (faults then a function of the
        # collection).
        cases = [
            ("the zip cannot be opened", "roms/stray.zip", lambda: [("openat", "1", "EACCES")],
             re.escape("Failed open for reading of roms/stray.zip (Permission denied)")),
            ("the zip's members cannot be read", "roms/stray.zip", lambda: [("read", "1+", "EIO")],
             re.escape("Failed read (Input/output error) loading roms/stray.zip")),
            ("the receiver's disk is full", [],
             lambda: [temporary_fault(self.c, ["-r", "-d"], info_list(games()), "write", "unknown", "ENOSPC")],
             r"Failed write \(No space left on device\) saving unknown/stray\.zip"),
            ("the receiver's temporary file cannot be made", [],
             lambda: [temporary_fault(self.c, ["-r", "-d"], info_list(games()), "openat", "unknown", "EROFS")],
             r"Failed open for writing of unknown%s \(Read-only file system\) saving unknown/stray\.zip"
             % TEMPORARY_IN),
            # Whether the emptied zip is there is asked of the delete itself,
            # not of a check before it that may fail for another reason.
            ("the emptied zip cannot be deleted", "roms/stray.zip",
             lambda: [("access", "2+", "EACCES"), ("unlink", "1+", "EROFS")],
             re.escape("Failed delete of roms/stray.zip (Read-only file system) deleting roms/stray.zip")),
        ]
        for what, path, faults, message in cases:
            with self.subTest(what):
                self.c.zip("rom", "stray", [("x.bin", blob("x", 500))])
                for name in os.listdir(self.c.path("unknown")):
                    os.remove(self.c.path("unknown", name))
                status, out, err = injected(self.c, ["-r", "-d"], info_list(games()), path, *faults())
                self.assertEqual(status, 1, err)
                self.assertRegex(err, message)
                self.assertTrue(self.c.exists("roms/stray.zip"))

    @unittest.skipUnless(shutil.which("chdman"), "chdman (Debian package mame-tools) is not installed")
    def test_a_failed_disk_move_names_both_paths_and_the_reason(self):
        digest = chd_image(self.c.path("disks", "hard1.chd"), "hard1")
        chd_image(self.c.path("disks", "stray.chd"), "stray")
        listed = xml_list([Game("racer", disks=[("hard1", digest)])])
        args = ["-K"]
        cross = ("rename", str(strace_count(self.c.root, args, listed, "rename", "disks/stray.chd")), "EXDEV")
        # Whether a copy stands in dunknown already, the paths whose calls
        # fail (none: the calls are found by number), the faults.
        cases = [
            ("read-only", False, ["disks/stray.chd"], lambda: [("rename", "1+", "EROFS")],
             re.escape("Failed move of disks/stray.chd to dunknown/stray.chd (Read-only file system)")),
            # Across devices the move copies: the copy's failure says why.
            ("full across devices", False, [],
             lambda: [cross, temporary_fault(self.c, args, listed, "write", "dunknown", "ENOSPC", [cross])],
             r"Failed move of disks/stray\.chd to dunknown/stray\.chd: Failed write file dunknown%s"
             r" \(No space left on device\)" % TEMPORARY_IN),
            # A copy already in place is compared with the image first; a
            # status that cannot be read is no answer, neither the copy's
            # (before the compare and in it) nor the image's.
            ("copy unreadable", True, ["dunknown/stray.chd"], lambda: [("read", "1+", "EIO")],
             re.escape("Failed read file dunknown/stray.chd (Input/output error)")),
            ("copy's status unreadable", True, ["dunknown/stray.chd"], lambda: [("newfstatat", "1", "EIO")],
             re.escape("Failed stat file dunknown/stray.chd (Input/output error)")),
            ("copy's status unreadable in the compare", True, ["dunknown/stray.chd"],
             lambda: [("newfstatat", "2", "EIO")],
             re.escape("Failed stat file dunknown/stray.chd (Input/output error)")),
            ("image's status unreadable in the compare", True, ["disks/stray.chd"],
             lambda: [("newfstatat", "2", "EIO")],
             re.escape("Failed stat file disks/stray.chd (Input/output error)")),
        ]
        for what, copy_there, paths, faults, message in cases:
            with self.subTest(what):
                if copy_there:
                    shutil.copyfile(self.c.path("disks", "stray.chd"), self.c.path("dunknown", "stray.chd"))
                before = self.c.digest()
                status, out, err = injected(self.c, args, listed, paths, *faults())
                self.assertEqual(status, 1, err)
                self.assertRegex(err, message)
                self.assertEqual(self.c.digest(), before)

if __name__ == "__main__":
    main()

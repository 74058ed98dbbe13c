"""The collection's directories as the scanner meets them: one directory
under several spellings, files that are no regular files, a second run on a
collection in use, and unknown directories left unset under -n. Zips are
written by zipfile and read back with zipfile and unzip -t."""
import fcntl
import io
import os
import stat
import subprocess
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from collection import (TROVASK, Collection, Game, Rom, blob, crc, info_list, member_set,  # noqa: E402
                        write_zip, zip_is_sound)

# Bounds every run here: a run that blocks (on a FIFO, say) fails the test.
TIMEOUT = 30

A1, A2, A2_BAD, JUNK = blob("a1", 1024), blob("a2", 2048), blob("a2 bad", 2048), blob("junk", 512)
B1 = blob("b1", 1024)


def key(data):
    return (crc(data), len(data))


# What alpha holds once repaired.
ALPHA_REPAIRED = sorted([("a1.rom",) + key(A1), ("a2.rom",) + key(A2)])


def games():
    return [Game("alpha", [Rom("a1.rom", A1), Rom("a2.rom", A2)]), Game("beta", [Rom("b1.rom", B1)]),
            Game("boom", [Rom("boom.1", blob("boom.1", 64))], samples=["bang.wav"])]


def repairable(c):
    """alpha has a bad rom whose good copy is in an import zip and an
    unknown member; beta is good."""
    c.zip("rom", "alpha", [("a1.rom", A1), ("a2.rom", A2_BAD), ("junk.bin", JUNK)])
    c.zip("rom", "beta", [("b1.rom", B1)])
    c.zip("rom_import", "src", [("s.bin", A2)])


def write_rc(c, lines):
    with open(c.path("trovask.rc"), "w") as f:
        f.write("".join(line + "\n" for line in lines))


def spellings(c, d):
    """The same directory d (relative to the collection) named four ways."""
    os.symlink(d, c.path(d + "-link"))
    return {"dot": "./" + d, "absolute": c.path(d), "trailing separator": d + "/", "symlink": d + "-link"}


class RunCase(unittest.TestCase):
    keys = ("rom", "rom_unknown", "rom_new", "rom_import", "sample", "sample_unknown", "disk", "disk_unknown")

    def setUp(self):
        self.c = Collection(keys=self.keys)
        self.addCleanup(self.c.cleanup)

    def run_bounded(self, args, listed=None):
        try:
            return self.c.run(args, info_list(listed or games()), timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("trovask %s did not end within %d seconds" % (" ".join(args), TIMEOUT))


class OneDirectoryUnderSeveralNames(RunCase):
    # (the unknown key, the key of the directory it names again, the lines
    # around it, the changing run, the run that changes nothing)
    PAIRS = [
        ("rom_unknown", "rom", ["rom roms", "rom_new new"], ["-R"], ["-r", "-p"]),
        ("rom_unknown", "rom_new", ["rom roms", "rom_new new"], ["-r", "-a"], ["-r", "-n", "-a"]),
        ("sample_unknown", "sample", ["sample samples"], ["-S"], ["-s", "-p"]),
        ("disk_unknown", "disk", ["disk disks"], ["-K"], ["-k", "-n", "-d"]),
    ]

    def test_changing_run_refuses_and_the_check_run_does_not(self):
        repairable(self.c)
        self.c.zip("sample", "boom", [("bang.wav", blob("bang", 100)), ("junk.bin", JUNK)])
        for unknown_key, other_key, lines, changing, checking in self.PAIRS:
            other = Collection.DIRS[other_key]
            for how, name in spellings(self.c, other).items():
                with self.subTest(pair=unknown_key + "=" + other_key, spelling=how):
                    write_rc(self.c, lines + ["%s %s" % (unknown_key, name)])
                    before = self.c.digest()
                    status, out, err = self.run_bounded(changing)
                    self.assertEqual(status, 1, err)
                    self.assertEqual(len(err.splitlines()), 1, err)
                    stored = name.rstrip("/")
                    self.assertTrue(err.startswith(
                        "Same dir %s on `%s' option and %s on `%s' option in file trovask.rc [at "
                        % (stored, unknown_key, other, other_key)), err)
                    self.assertEqual(self.c.digest(), before)
                    status, out, err = self.run_bounded(checking)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(self.c.digest(), before)
            os.remove(self.c.path(other + "-link"))

    def test_rom_directory_named_twice_is_repaired_once(self):
        repairable(self.c)
        write_rc(self.c, ["rom roms;./roms/", "rom %s" % self.c.path("roms"), "rom_unknown unknown",
                          "rom_new new", "rom_import import"])
        status, _, err = self.run_bounded(["-R"])
        self.assertEqual(status, 0, err)
        self.assertEqual(member_set(self.c.path("roms/alpha.zip")), ALPHA_REPAIRED)
        for rel in self.c.all_zips():
            self.assertTrue(zip_is_sound(self.c.path(rel)), rel)
        after = self.c.digest()
        status, _, err = self.run_bounded(["-R"])
        self.assertEqual(status, 0, err)
        self.assertNotIn("log: save", err)
        self.assertEqual(self.c.digest(), after)

    def test_import_tree_above_the_rom_directory_loads_no_rom_zip_again(self):
        # alpha's unknown member moves to its reject zip; gamma, in a rom
        # directory after alpha's, then needs it. A second copy of alpha.zip
        # loaded as an import zip would still claim it, at offsets that the
        # save of alpha.zip has made stale.
        repairable(self.c)
        os.remove(self.c.path("import/src.zip"))
        self.c.zip("rom_unknown", "alpha", [("a2.rom", A2)])
        write_zip(self.c.path("roms2/gamma.zip"), [("g.rom", blob("g", 300))])
        listed = games() + [Game("gamma", [Rom("g.rom", blob("g", 300)), Rom("j.rom", JUNK)])]
        write_rc(self.c, ["rom roms;roms2", "rom_unknown unknown", "rom_new new", "rom_import ."])
        status, _, err = self.run_bounded(["-R"], listed)
        self.assertEqual(status, 0, err)
        self.assertNotIn("./", err)
        self.assertEqual(member_set(self.c.path("roms/alpha.zip")), ALPHA_REPAIRED)
        self.assertEqual(member_set(self.c.path("roms2/gamma.zip")),
                         sorted([("g.rom",) + key(blob("g", 300)), ("j.rom",) + key(JUNK)]))
        for rel in self.c.all_zips():
            self.assertTrue(zip_is_sound(self.c.path(rel)), rel)
        after = self.c.digest()
        status, _, err = self.run_bounded(["-R"], listed)
        self.assertEqual(status, 0, err)
        self.assertEqual(self.c.digest(), after)

    def test_import_link_loop_ends_the_walk(self):
        repairable(self.c)
        os.symlink("..", self.c.path("import/up"))
        os.symlink(".", self.c.path("import/self"))
        status, _, err = self.run_bounded(["-R"])
        self.assertEqual(status, 0, err)
        self.assertEqual(member_set(self.c.path("roms/alpha.zip")), ALPHA_REPAIRED)


class NotRegularFiles(RunCase):
    def test_fifo_in_a_directory_is_passed_over_with_a_warning(self):
        repairable(self.c)
        self.c.zip("sample", "boom", [("bang.wav", blob("bang", 100))])
        fifos = {"roms": "roms/x.zip", "unknown": "unknown/x.zip", "samples": "samples/x.zip",
                 "disks": "disks/x.chd"}
        for rel in fifos.values():
            os.mkfifo(self.c.path(rel))
        # The directories each run lists.
        for args, listed in ((["-r", "-p"], ["roms"]), (["-R"], ["roms", "unknown"]), (["-S"], ["samples"]),
                             (["-k", "-p"], ["disks"])):
            with self.subTest(args=args):
                status, _, err = self.run_bounded(args)
                self.assertEqual(status, 0, err)
                self.assertEqual(sorted(line for line in err.splitlines() if line.startswith("warning: ")),
                                 ["warning: %s is not a regular file, ignoring it" % fifos[d] for d in listed])
        for rel in fifos.values():
            self.assertTrue(stat.S_ISFIFO(os.lstat(self.c.path(rel)).st_mode), rel)

    def test_fifo_in_an_identified_tree_is_passed_over(self):
        os.makedirs(self.c.path("tree"))
        os.mkfifo(self.c.path("tree", "x.zip"))
        os.mkfifo(self.c.path("tree", "pipe"))
        with open(self.c.path("tree", "a1.rom"), "wb") as f:
            f.write(A1)
        status, out, err = self.run_bounded(["-i", "tree"])
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "tree/a1.rom\n\t   alpha       a1.rom \n")
        self.assertEqual(sorted(err.splitlines()), ["warning: tree/pipe is not a regular file, ignoring it",
                                                    "warning: tree/x.zip is not a regular file, ignoring it"])


class DanglingLinks(RunCase):
    """A link whose file is gone (a zip it led to was found damaged and
    renamed to ".bad", say) is passed over with a warning and left where it
    is, in every directory that a run lists; a link that cannot be followed
    for another reason still ends the run."""

    # Where each link lies, and the runs that list its directory.
    LINKS = {"roms/gone.zip": (["-r", "-p"], ["-R"]), "unknown/gone.zip": (["-R"],), "import/gone.zip": (["-R"],),
             "samples/gone.zip": (["-s", "-p"], ["-S"]), "disks/gone.chd": (["-k", "-p"], ["-K"]),
             "disks/game/gone.chd": (["-k", "-p"], ["-K"])}

    def test_a_link_to_nothing_is_passed_over_with_a_warning(self):
        repairable(self.c)
        self.c.zip("sample", "boom", [("bang.wav", blob("bang", 100))])
        os.makedirs(self.c.path("disks/game"))
        for rel in self.LINKS:
            os.symlink(os.path.basename(rel)[:-4] + ".bad", self.c.path(rel))
        # Of no extension the listing looks for: passed over in silence.
        os.symlink("notes.bad", self.c.path("roms/notes.txt"))
        for args in (["-r", "-p"], ["-R"], ["-s", "-p"], ["-S"], ["-k", "-p"], ["-K"]):
            expected = sorted("warning: %s is a dangling symbolic link, ignoring it" % rel
                              for rel, runs in self.LINKS.items() if args in runs)
            for attempt in ("first", "second"):
                with self.subTest(args=args, run=attempt):
                    before = self.c.digest()
                    status, _, err = self.run_bounded(args)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(sorted(line for line in err.splitlines() if line.startswith("warning: ")),
                                     expected)
                    if attempt == "second":
                        self.assertEqual(self.c.digest(), before)
        self.assertEqual(member_set(self.c.path("roms/alpha.zip")), ALPHA_REPAIRED)
        for rel in list(self.LINKS) + ["roms/notes.txt"]:
            self.assertTrue(os.path.islink(self.c.path(rel)), rel)

    def test_a_link_that_loops_ends_the_run(self):
        repairable(self.c)
        os.symlink("loop.zip", self.c.path("roms/loop.zip"))
        before = self.c.digest()
        status, _, err = self.run_bounded(["-R"])
        self.assertEqual(status, 1, err)
        self.assertIn("Failed stat on file roms/loop.zip (Too many levels of symbolic links)", err)
        self.assertEqual(self.c.digest(), before)


G1, O1 = blob("g1", 300), blob("o1", 400)


def truncated_zip(path):
    """The first bytes of a sound zip: no end record is found."""
    write_zip(path, [("x.bin", JUNK)])
    with open(path, "r+b") as f:
        f.truncate(40)


class DamageWhereNoListingLooks(RunCase):
    """A file at a zip path that the run opens without having listed it (a
    game's zip in rom_new, a reject zip in rom_unknown or sample_unknown) is
    dealt with as a listed one: a damaged zip is renamed to its ".bad" name
    and a new one takes its place, anything but a regular file is passed over
    with a warning, and the run goes on."""

    DAMAGE = {"truncated": truncated_zip, "directory": os.mkdir, "fifo": os.mkfifo}

    def collection(self):
        repairable(self.c)
        self.c.zip("rom_import", "more", [("g.bin", G1), ("o.bin", O1)])
        self.c.zip("sample", "boom", [("bang.wav", blob("bang", 100)), ("junk.bin", JUNK)])
        self.c.zip("sample", "stray", [("s.wav", blob("s", 80))])
        self.c.zip("rom", "stray", [("s.bin", blob("s", 80))])

    def test_the_run_goes_on(self):
        listed = games() + [Game("gamma", [Rom("g1.rom", G1)]), Game("omega", [Rom("o1.rom", O1)])]
        # Where the file lies, the run, and the zip the run makes or fills
        # with the members it then holds, once the damaged zip is out of the way.
        cases = [("new/gamma.zip", ["-r", "-a"], {"new/gamma.zip": [("g1.rom",) + key(G1)],
                                                  "new/omega.zip": [("o1.rom",) + key(O1)]}),
                 ("unknown/alpha.zip", ["-r", "-p"], {}),
                 ("unknown/alpha.zip", ["-r", "-n", "-u"], {}),
                 ("unknown/stray.zip", ["-r", "-d"], {"unknown/stray.zip": [("s.bin",) + key(blob("s", 80))]}),
                 ("sunknown/boom.zip", ["-s", "-u"], {"sunknown/boom.zip": [("junk.bin",) + key(JUNK)]}),
                 ("sunknown/stray.zip", ["-s", "-d"], {"sunknown/stray.zip": [("s.wav",) + key(blob("s", 80))]})]
        for rel, args, made in cases:
            for kind, damage in self.DAMAGE.items():
                with self.subTest(path=rel, args=args, damage=kind):
                    self.c = Collection(keys=self.keys)
                    self.addCleanup(self.c.cleanup)
                    self.collection()
                    damage(self.c.path(rel))
                    status, out, err = self.run_bounded(args, listed)
                    self.assertEqual(status, 0, err)
                    warned = [line for line in err.splitlines() if line.startswith("warning: ")]
                    bad = rel[:-4] + ".bad"
                    if kind == "truncated":
                        self.assertEqual(warned, ["warning: damaged zip " + rel,
                                                  "warning: Failed read end of central directory",
                                                  "warning: renaming it to %s and resuming" % bad])
                        self.assertTrue(os.path.isfile(self.c.path(bad)))
                    else:
                        # Named once, by the listing of rom_unknown where a run lists it.
                        self.assertEqual(warned.count("warning: %s is not a regular file, ignoring it" % rel), 1,
                                         warned)
                        self.assertFalse(os.path.exists(self.c.path(bad)))
                    for zip_rel, held in made.items():
                        if zip_rel == rel and kind != "truncated":
                            continue
                        self.assertEqual(member_set(self.c.path(zip_rel)), sorted(held), zip_rel)
                        self.assertTrue(zip_is_sound(self.c.path(zip_rel)), zip_rel)
                    if "-p" in args:
                        self.assertIn("roms/alpha.zip", out)

    def test_a_reject_path_that_is_no_file_receives_nothing(self):
        # alpha's unknown member stays where it is; beta, met later, is checked.
        repairable(self.c)
        before = self.c.digest()
        os.mkfifo(self.c.path("unknown/alpha.zip"))
        status, out, err = self.run_bounded(["-r", "-u", "-p"])
        self.assertEqual(status, 0, err)
        self.assertIn("warning: not moving roms/alpha.zip/junk.bin to unknown/alpha.zip,"
                      " unknown/alpha.zip is read-only", err.splitlines())
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.c.path("unknown/alpha.zip")).st_mode))
        os.remove(self.c.path("unknown/alpha.zip"))
        self.assertEqual(self.c.digest(), before)
        self.assertIn("game_rom_good beta", out)


class SecondRunOnACollectionInUse(RunCase):
    def hold(self, d):
        """Another run's lock on d, held until the test ends."""
        fd = os.open(self.c.path(d), os.O_RDONLY)
        self.addCleanup(os.close, fd)
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return fd

    def test_changing_run_refuses_before_touching_a_file(self):
        repairable(self.c)
        self.c.zip("sample", "boom", [("bang.wav", blob("bang", 100)), ("junk.bin", JUNK)])
        for d, args in (("roms", ["-R"]), ("unknown", ["-r", "-u"]), ("new", ["-r", "-a"]),
                        ("samples", ["-S"]), ("sunknown", ["-s", "-u"]), ("disks", ["-K"]),
                        ("dunknown", ["-K"])):
            with self.subTest(directory=d, args=args):
                fd = self.hold(d)
                before = self.c.digest()
                status, _, err = self.run_bounded(args)
                self.assertEqual(status, 1, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("Directory %s is in use by another run [at " % d), err)
                self.assertEqual(self.c.digest(), before)
                # Runs that change nothing take no lock.
                for quiet in (["-r", "-p"], ["-R", "-n"], ["-S", "-n"], ["-k", "-p"]):
                    status, _, err = self.run_bounded(quiet)
                    self.assertEqual(status, 0, (quiet, err))
                fcntl.flock(fd, fcntl.LOCK_UN)

    def test_the_lock_is_held_to_the_end_of_the_run(self):
        # A report larger than a pipe holds: the run stays blocked on its
        # standard output, near its end, until the test reads it.
        many = info_list([Game("g%05d" % i, [Rom("r.bin", size=10, crc_value=i + 1)]) for i in range(3000)])
        with open(self.c.path("many.txt"), "wb") as f:
            f.write(many)
        with open(self.c.path("many.txt"), "rb") as game_list:
            first = subprocess.Popen([TROVASK, "-r", "-u", "-p"], cwd=self.c.root, stdin=game_list,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(first.kill)
        fd = os.open(self.c.path("roms"), os.O_RDONLY)
        self.addCleanup(os.close, fd)
        try:
            held = False
            for _ in range(TIMEOUT * 10):
                try:
                    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    fcntl.flock(fd, fcntl.LOCK_UN)
                except BlockingIOError:
                    held = True
                    break
                if first.poll() is not None:
                    break
                time.sleep(0.1)
            self.assertTrue(held, "the first run never held the rom directory")
            status, _, err = self.run_bounded(["-R"])
            self.assertEqual(status, 1, err)
            self.assertTrue(err.startswith("Directory roms is in use by another run [at "), err)
        finally:
            out, err = first.communicate(timeout=TIMEOUT)
        self.assertEqual(first.returncode, 0, err)
        self.assertGreater(len(out), 1 << 16)
        # Ended, it holds nothing.
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)


class UnsetUnknownDirectoriesUnderPlan(RunCase):
    keys = ("rom", "sample")

    def plant(self, name, data):
        """A file at the root of the file system, where a path made from an
        empty directory name leads; removed at the end."""
        path = "/" + name
        if os.path.lexists(path) or not os.access("/", os.W_OK):
            self.skipTest("cannot plant a file at " + path)
        with open(path, "wb") as f:
            f.write(data)
        self.addCleanup(os.remove, path)

    def test_nothing_is_looked_for_at_the_root(self):
        pid = os.getpid()
        probe, stray, noise = "trovask-probe-%d" % pid, "trovask-stray-%d" % pid, "trovask-noise-%d" % pid
        p1 = blob("p1", 700)
        listed = [Game(probe, [Rom("p1.rom", p1)]), Game(noise, [Rom("n.1", blob("n.1", 64))], samples=["n.wav"])]
        self.c.zip("rom", probe, [("other.bin", JUNK)])
        self.c.zip("rom", stray, [("s.bin", blob("s", 80))])
        self.c.zip("sample", noise, [("n.wav", blob("n", 90)), ("junk.bin", JUNK)])
        self.c.zip("sample", stray, [("s.wav", blob("s", 80))])
        # A source the plan must not name, and damaged zips whose opening
        # would end the run.
        source = io.BytesIO()
        with zipfile.ZipFile(source, "w") as z:
            z.writestr("p1.rom", p1)
        self.plant(probe + ".zip", source.getvalue())
        self.plant(stray + ".zip", b"not a zip")
        self.plant(noise + ".zip", b"not a zip")
        before = self.c.digest()
        for args in (["-R", "-n"], ["-S", "-n"]):
            with self.subTest(args=args):
                status, out, err = self.c.run(args, info_list(listed), timeout=TIMEOUT)
                self.assertEqual(status, 0, err)
                # The plan is made: the unknown members and zips are moved.
                self.assertIn("[remove]", out)
                self.assertNotIn(probe + ".zip/p1.rom", out)
                self.assertNotIn("damaged", err)
                self.assertEqual(self.c.digest(), before)


if __name__ == "__main__":
    unittest.main()

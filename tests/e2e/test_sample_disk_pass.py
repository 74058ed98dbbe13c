"""Sample and disk passes on small collections built by independent writers."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import collection as col  # noqa: E402

TEXT = b"These are the notes of a sample set, nothing more.\n" * 3
GARBAGE = col.forge(b"garbage readme txt..", 0xD25750BE)  # a known readme, 24 bytes


def run_unprivileged(c, args, game_list):
    """Permission bits bind root in nothing, so as root the scanner runs as
    nobody over a tree that nobody owns."""
    if os.geteuid() != 0:
        return c.run(args, game_list)
    for dirpath, dirs, files in os.walk(c.root):
        for name in dirs + files + [""]:
            os.chown(os.path.join(dirpath, name), 65534, 65534)

    def drop():
        os.setgid(65534)
        os.setuid(65534)

    p = subprocess.run([os.path.abspath(col.TROVASK)] + args, input=game_list, cwd=c.root,
                       capture_output=True, timeout=120, preexec_fn=drop)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def sample_games():
    return [col.Game("boom", roms=[col.Rom("boom.1", col.blob("boom.1", 256))], samples=["bang.wav", "crash.wav"]),
            col.Game("quiet", roms=[col.Rom("quiet.1", col.blob("quiet.1", 256))])]


class SamplePass(unittest.TestCase):
    def setUp(self):
        self.c = col.Collection(keys=("sample", "sample_unknown"))
        self.addCleanup(self.c.cleanup)

    def test_missing_sample_copied_from_matching_member_and_source_moved(self):
        bang = col.blob("bang", 1000)
        self.c.zip("sample", "boom", [("dir/Bang.WAV", bang), ("crash.wav", col.blob("crash", 900))])
        status, out, err = self.c.run(["-s", "-b", "-u"], col.info_list(sample_games()))
        self.assertEqual((status, out), (0, ""), err)
        self.assertEqual(err, "log: load samples/boom.zip\n"
                              "log: add samples/boom.zip/dir/Bang.WAV to samples/boom.zip/bang.wav\n"
                              "log: move samples/boom.zip/dir/Bang.WAV to sunknown/boom.zip/dir/Bang.WAV\n"
                              "log: save sunknown/boom.zip\n"
                              "log: save samples/boom.zip\n")
        self.assertEqual(self.c.members("samples/boom.zip"),
                         sorted([("bang.wav", col.crc(bang), 1000), ("crash.wav", col.crc(col.blob("crash", 900)), 900)]))
        self.assertEqual(self.c.members("sunknown/boom.zip"), [("dir/Bang.WAV", col.crc(bang), 1000)])
        for z in ("samples/boom.zip", "sunknown/boom.zip"):
            self.assertTrue(col.zip_is_sound(self.c.path(z)), z)

    def test_plan_lists_sound_binary_text_garbage_in_that_order_and_changes_nothing(self):
        self.c.zip("sample", "boom", [("zz/crash.wav", col.blob("crash", 900)), ("notes.txt", TEXT),
                                      ("readme.txt", GARBAGE), ("aa.bin", col.blob("aa", 512)),
                                      ("bang.wav", col.blob("bang", 1000))])
        before = self.c.digest()
        status, out, err = self.c.run(["-s", "-n", "-b", "-u", "-t", "-g"], col.info_list(sample_games()))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "sample_zip samples/boom.zip\n"
                              "[add]        sound        crash.wav    zz/crash.wav\n"
                              "[remove]     binary       aa.bin      \n"
                              "[remove]     binary       zz/crash.wav\n"
                              "[remove]     text         notes.txt   \n"
                              "[remove]     garbage      readme.txt  \n"
                              "\n")
        self.assertEqual(self.c.digest(), before)

    def test_every_member_of_a_samples_name_but_the_sample_moves_in_one_run(self):
        # A member of a sample's name but for case is the sample; another of
        # that name after it is an unknown member, as is each of the
        # unknown members that share a name: every one moves, reached by its
        # own spelling. A member in a directory is never the sample itself,
        # only a copy source.
        bang, bang2, crash = col.blob("bang", 1000), col.blob("bang2", 990), col.blob("crash", 900)
        junk, junk2 = col.blob("junk", 64), col.blob("junk 2", 128)
        cases = [
            # (members, binary members that -v shows, plan lines after the title,
            #  members kept, members of the sample_unknown zip)
            ([("BANG.WAV", bang), ("Bang.wav", bang2), ("dir/crash.wav", crash)], ["Bang.wav", "dir/crash.wav"],
             ["[add]        sound        crash.wav    dir/crash.wav",
              "[remove]     binary       Bang.wav    ",
              "[remove]     binary       dir/crash.wav"],
             [("BANG.WAV", bang), ("crash.wav", crash)], [("Bang.wav", bang2), ("dir/crash.wav", crash)]),
            ([("junk.bin", junk), ("crash.wav", crash), ("bang.wav", bang), ("BANG.WAV", bang2), ("JUNK.BIN", junk2)],
             ["BANG.WAV", "junk.bin", "JUNK.BIN"],
             ["[remove]     binary       BANG.WAV    ",
              "[remove]     binary       junk.bin    ",
              "[remove]     binary       JUNK.BIN    "],
             [("bang.wav", bang), ("crash.wav", crash)],
             [("BANG.WAV", bang2), ("junk.bin", junk), ("JUNK.BIN.1", junk2)]),
        ]
        games = col.info_list(sample_games())
        for held, binary, plan, kept, moved in cases:
            with self.subTest(members=[name for name, _ in held]):
                c = col.Collection(keys=("sample", "sample_unknown"))
                self.addCleanup(c.cleanup)
                c.zip("sample", "boom", held)
                status, out, err = c.run(["-s", "-p", "-v"], games)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual([line.split()[1] for line in out.splitlines() if line.startswith("binary ")], binary)
                status, out, err = c.run(["-s", "-n", "-b", "-u"], games)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(out, "\n".join(["sample_zip samples/boom.zip"] + plan + ["", ""]))
                status, out, err = c.run(["-s", "-b", "-u"], games)
                self.assertEqual((status, out), (0, ""), err)
                self.assertNotIn("warning", err)
                for z, members in (("samples/boom.zip", kept), ("sunknown/boom.zip", moved)):
                    self.assertTrue(col.zip_is_sound(c.path(z)), z)
                    self.assertEqual(c.members(z), sorted((name, col.crc(data), len(data)) for name, data in members))
                digest = c.digest()
                self.assertEqual(c.run(["-s", "-b", "-u"], games), (0, "", ""))
                self.assertEqual(c.digest(), digest)
                self.assertEqual(c.run(["-s", "-n", "-b", "-u"], games), (0, "", ""))

    def test_member_moved_out_never_replaces_other_content_in_sample_unknown(self):
        old, new = col.blob("old", 700), col.blob("new", 800)
        cases = [
            # (args, zip name, members, expected log line of the move)
            (["-s", "-u"], "boom", [("bang.wav", col.blob("bang", 1000)), ("crash.wav", col.blob("crash", 900)),
                                    ("extra.wav", new)],
             "log: move samples/boom.zip/extra.wav to sunknown/boom.zip/extra.wav.1\n"),
            (["-s", "-d"], "Nobody", [("extra.wav", new)],
             "log: move samples/Nobody.zip/extra.wav to sunknown/Nobody.zip/extra.wav.1\n"),
        ]
        for args, name, members, moved in cases:
            with self.subTest(zip=name):
                self.c.zip("sample", name, members)
                self.c.zip("sample_unknown", name, [("extra.wav", old)])
                status, out, err = self.c.run(args, col.info_list(sample_games()))
                self.assertEqual((status, out), (0, ""), err)
                self.assertIn(moved, err)
                self.assertEqual(self.c.members("sunknown/%s.zip" % name),
                                 [("extra.wav", col.crc(old), 700), ("extra.wav.1", col.crc(new), 800)])
                self.assertTrue(col.zip_is_sound(self.c.path("sunknown/%s.zip" % name)))

    def test_nothing_moves_into_a_read_only_sample_unknown_zip(self):
        extra, stray = col.blob("extra", 800), col.blob("stray", 300)
        self.c.zip("sample", "boom", [("bang.wav", col.blob("bang", 1000)), ("extra.wav", extra)])
        self.c.zip("sample", "Nobody", [("stray.wav", stray)])
        for name in ("boom", "Nobody"):
            self.c.zip("sample_unknown", name, [("old.wav", col.blob("old", 700))])
            path = self.c.path("sunknown", name + ".zip")
            why_not = col.make_immutable(path)
            if why_not:
                self.skipTest(why_not)
            self.addCleanup(col.release_immutable, path)
        before = self.c.digest()
        for args in (["-s", "-u", "-d", "-n"], ["-s", "-u", "-d"]):
            with self.subTest(args=args):
                status, out, err = self.c.run(args, col.info_list(sample_games()))
                self.assertEqual((status, out), (0, ""), err)
                self.assertEqual(err, "warning: not moving samples/boom.zip/extra.wav to sunknown/boom.zip,"
                                      " sunknown/boom.zip is read-only\n"
                                      "warning: not moving samples/Nobody.zip/stray.wav to sunknown/Nobody.zip,"
                                      " sunknown/Nobody.zip is read-only\n")
        self.assertEqual(self.c.digest(), before)

    def test_zip_summary_switch_is_accepted_and_writes_nothing_in_the_sample_pass(self):
        self.c.zip("sample", "boom", [("bang.wav", col.blob("bang", 1000))])
        self.assertEqual(self.c.run(["-s", "-P"], col.info_list(sample_games())), (0, "", ""))

    def test_zip_of_no_game_is_emptied_into_sample_unknown_with_d(self):
        a, b = col.blob("a", 300), col.blob("b", 400)
        self.c.zip("sample", "Nobody", [("b.wav", b), ("a.wav", a)])
        self.c.zip("sample", "quiet", [("x.wav", a)])  # a game without samples is no game
        status, out, err = self.c.run(["-s", "-d"], col.info_list(sample_games()))
        self.assertEqual((status, out), (0, ""), err)
        self.assertFalse(self.c.exists("samples/Nobody.zip"))
        self.assertFalse(self.c.exists("samples/quiet.zip"))
        self.assertEqual(self.c.members("sunknown/Nobody.zip"), sorted([("a.wav", col.crc(a), 300), ("b.wav", col.crc(b), 400)]))
        self.assertEqual(self.c.members("sunknown/quiet.zip"), [("x.wav", col.crc(a), 300)])
        self.assertIn("log: move samples/Nobody.zip/a.wav to sunknown/Nobody.zip/a.wav\n"
                      "log: move samples/Nobody.zip/b.wav to sunknown/Nobody.zip/b.wav\n"
                      "log: save sunknown/Nobody.zip\n"
                      "log: delete samples/Nobody.zip\n", err)

    def test_plan_of_unknown_zip_uses_rom_columns(self):
        a = col.blob("a", 300)
        self.c.zip("sample", "Nobody", [("a.wav", a)])
        status, out, err = self.c.run(["-s", "-n", "-d"], col.info_list(sample_games()))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "sample_zip samples/Nobody.zip\n%s\n\n" % col.plan_line("remove", "binary", 300, col.crc(a), "a.wav"))

    def test_read_only_zip_is_left_alone_and_named(self):
        rel = self.c.zip("sample", "boom", [("dir/bang.wav", col.blob("bang", 1000)), ("junk.bin", col.blob("j", 64))])
        stray = self.c.zip("sample", "Nobody", [("a.wav", col.blob("a", 300))])
        for path in (rel, stray):
            os.chmod(self.c.path(path), 0o444)
        before = self.c.digest()
        status, out, err = run_unprivileged(self.c, ["-S"], col.info_list(sample_games()))
        self.assertEqual((status, out), (0, ""))
        self.assertEqual(err, "warning: not repairing samples/boom.zip, it is read-only\n"
                              "warning: not moving samples/Nobody.zip to sunknown/Nobody.zip, it is read-only\n")
        self.assertEqual(self.c.digest(), before)


def chd_digest(path):
    """The SHA-1 that chdman reads from the image's header."""
    info = subprocess.run(["chdman", "info", "-i", path], check=True, capture_output=True, text=True).stdout
    for line in info.splitlines():
        if line.startswith("SHA1:"):
            return line.split()[1]
    raise AssertionError("chdman info gave no SHA1")


def chd_image(path, seed, size=4096):
    """A CHD made by chdman from generated data; answers its SHA-1."""
    raw = path + ".raw"
    with open(raw, "wb") as f:
        f.write(col.blob(seed, size))
    subprocess.run(["chdman", "createraw", "-i", raw, "-o", path, "-hs", "512", "-us", "512", "-f"],
                   check=True, capture_output=True)
    os.remove(raw)
    return chd_digest(path)


@unittest.skipUnless(shutil.which("chdman"), "chdman (Debian package mame-tools) is not installed")
class DiskPass(unittest.TestCase):
    def setUp(self):
        self.c = col.Collection(keys=("disk", "disk_unknown"))
        self.addCleanup(self.c.cleanup)
        self.digest = chd_image(self.c.path("disks", "Hard1.chd"), "hard1")
        chd_image(self.c.path("disks", "stray.chd"), "stray")
        self.games = col.xml_list([col.Game("racer", roms=[col.Rom("r.1", col.blob("r", 64))],
                                            disks=[("hard1", self.digest)])])

    def test_unknown_image_moved_with_d_and_known_one_stays(self):
        status, out, err = self.c.run(["-K"], self.games)
        self.assertEqual((status, out), (0, ""), err)
        self.assertEqual(err, "log: move disks/stray.chd to dunknown/stray.chd\n")
        self.assertTrue(self.c.exists("dunknown/stray.chd"))
        self.assertFalse(self.c.exists("disks/stray.chd"))
        self.assertTrue(self.c.exists("disks/Hard1.chd"))

    def test_plan_of_unknown_image(self):
        before = self.c.digest()
        status, out, err = self.c.run(["-k", "-n", "-d"], self.games)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "disk_chd disks/stray.chd\n[remove]     binary       stray.chd\n\n")
        self.assertEqual(self.c.digest(), before)

    def test_image_already_in_disk_unknown_is_never_replaced(self):
        with open(self.c.path("dunknown", "stray.chd"), "wb") as f:
            f.write(b"an older image that must survive")
        status, out, err = self.c.run(["-K", "-n"], self.games)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "disk_chd disks/stray.chd\n[remove]     binary       stray.chd\n\n")
        status, out, err = self.c.run(["-K"], self.games)
        self.assertEqual((status, out), (0, ""), err)
        self.assertEqual(err, "log: move disks/stray.chd to dunknown/stray.1.chd\n")
        with open(self.c.path("dunknown", "stray.chd"), "rb") as f:
            self.assertEqual(f.read(), b"an older image that must survive")
        self.assertFalse(self.c.exists("disks/stray.chd"))
        self.assertTrue(self.c.exists("dunknown/stray.1.chd"))

    def test_check_without_operations_moves_nothing(self):
        status, out, err = self.c.run(["-k", "-p"], self.games)
        self.assertEqual(status, 0, err)
        self.assertTrue(self.c.exists("disks/stray.chd"))
        self.assertNotIn("log: ", err)



@unittest.skipUnless(shutil.which("chdman"), "chdman (Debian package mame-tools) is not installed")
class StrayImagesOfOneName(unittest.TestCase):
    """Images of one file name that belong to no game all reach disk_unknown:
    the second takes the first free numbered name, and the extension stays."""

    def setUp(self):
        self.c = col.Collection(keys=("disk", "disk_unknown"))
        self.addCleanup(self.c.cleanup)
        for folder in ("x", "y", "z"):
            os.makedirs(self.c.path("disks", folder))
        self.x = chd_image(self.c.path("disks", "x", "foo.chd"), "foo x")
        self.y = chd_image(self.c.path("disks", "y", "foo.chd"), "foo y")
        self.games = col.xml_list([col.Game("racer", roms=[col.Rom("r.1", col.blob("r", 64))],
                                            disks=[("hard1", self.x)])])

    def digest_of(self, rel):
        return chd_digest(self.c.path(rel))

    def test_each_moves_once_and_a_second_run_changes_nothing(self):
        status, out, err = self.c.run(["-K", "-n"], self.games)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "disk_chd disks/x/foo.chd\n[remove]     binary       foo.chd\n\n"
                              "disk_chd disks/y/foo.chd\n[remove]     binary       foo.chd\n\n")
        status, out, err = self.c.run(["-K"], self.games)
        self.assertEqual((status, out), (0, ""), err)
        self.assertEqual(err, "log: move disks/x/foo.chd to dunknown/foo.chd\n"
                              "log: move disks/y/foo.chd to dunknown/foo.1.chd\n")
        self.assertEqual(sorted(os.listdir(self.c.path("dunknown"))), ["foo.1.chd", "foo.chd"])
        self.assertEqual((self.digest_of("dunknown/foo.chd"), self.digest_of("dunknown/foo.1.chd")),
                         (self.x, self.y))
        before = self.c.digest()
        self.assertEqual(self.c.run(["-K"], self.games), (0, "", ""))
        self.assertEqual(self.c.digest(), before)

    def test_an_image_whose_copy_stands_under_a_numbered_name_is_removed(self):
        self.c.run(["-K"], self.games)
        # The same bytes as the second one moved, and new bytes of that name.
        shutil.copyfile(self.c.path("dunknown", "foo.1.chd"), self.c.path("disks", "z", "foo.chd"))
        third = chd_image(self.c.path("disks", "x", "foo.chd"), "foo again")
        status, out, err = self.c.run(["-K"], self.games)
        self.assertEqual((status, out), (0, ""), err)
        self.assertEqual(sorted(err.splitlines()), ["log: delete disks/z/foo.chd",
                                                    "log: move disks/x/foo.chd to dunknown/foo.2.chd"])
        self.assertEqual(sorted(os.listdir(self.c.path("dunknown"))), ["foo.1.chd", "foo.2.chd", "foo.chd"])
        self.assertEqual([self.digest_of("dunknown/foo%s.chd" % n) for n in ("", ".1", ".2")], [self.x, self.y, third])
        self.assertEqual(os.listdir(self.c.path("disks", "z")), [])


@unittest.skipUnless(shutil.which("chdman"), "chdman (Debian package mame-tools) is not installed")
class NodumpDisk(unittest.TestCase):
    """A disk the list marks nodump has no digest to judge an image by: an
    image of it that stands counts good, as a nodump rom never makes its zip
    bad, and -v lists it as nodump_good with the digest read from it."""

    def setUp(self):
        self.c = col.Collection(keys=("disk", "disk_unknown"))
        self.addCleanup(self.c.cleanup)
        os.makedirs(self.c.path("disks", "racer"))
        self.found = chd_image(self.c.path("disks", "racer", "hard1.chd"), "hard1")
        self.games = col.xml_list([col.Game("racer", roms=[col.Rom("r.1", col.blob("r", 64))],
                                            disks=[("hard1", None)])])

    def test_report_counts_the_image_good_and_lists_it_only_with_v(self):
        cases = [(["-k", "-p"], ""),
                 (["-k", "-p", "-v"], "disk_chd disks/racer/hard1.chd\nnodump_good  %s hard1       \n\n"
                  % self.found)]
        for switches, block in cases:
            with self.subTest(switches=switches):
                status, out, err = self.c.run(switches, self.games)
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.startswith(block + "total_game_disk_dup "), out)
                self.assertNotIn("0" * 40, out)
                self.assertNotIn("_bad ", out.replace("total_game_disk_bad ", ""))
                self.assertRegex(out, r"(?m)^game_disk_good +racer ")
                self.assertRegex(out, r"(?m)^total_game_disk_good +1 ")
                self.assertRegex(out, r"(?m)^total_game_disk_bad +0$")

    def test_repair_leaves_the_image_where_it_is(self):
        before = self.c.digest()
        for switches in (["-K", "-n"], ["-K"], ["-K"]):
            with self.subTest(switches=switches):
                self.assertEqual(self.c.run(switches, self.games), (0, "", ""))
                self.assertEqual(self.c.digest(), before)

    def test_a_missing_image_is_still_missing(self):
        os.remove(self.c.path("disks", "racer", "hard1.chd"))
        status, out, err = self.c.run(["-k", "-p"], self.games)
        self.assertEqual((status, err), (0, ""))
        self.assertRegex(out, r"(?m)^game_disk_miss +racer .*\[hard1\.chd\]$")


@unittest.skipUnless(shutil.which("chdman"), "chdman (Debian package mame-tools) is not installed")
class DiskInGameFolder(unittest.TestCase):
    """The emulator keeps a game's image at DIR/GAME/NAME.chd; the listing
    reads the folders of a disk directory one level down."""

    def setUp(self):
        self.c = col.Collection(keys=("disk", "disk_unknown"))
        self.addCleanup(self.c.cleanup)
        os.makedirs(self.c.path("disks", "racer"))
        os.makedirs(self.c.path("disks", "flyer"))
        racer = chd_image(self.c.path("disks", "racer", "hard1.chd"), "hard1")
        flyer = chd_image(self.c.path("disks", "flyer.chd"), "flyer")
        chd_image(self.c.path("disks", "flyer", "stray.chd"), "stray")
        self.games = col.xml_list([col.Game("flyer", roms=[col.Rom("f.1", col.blob("f", 64))],
                                            disks=[("flyer", flyer)]),
                                   col.Game("racer", roms=[col.Rom("r.1", col.blob("r", 64))],
                                            disks=[("hard1", racer)])])

    def test_images_in_a_folder_and_at_the_top_are_good(self):
        status, out, err = self.c.run(["-k", "-p"], self.games)
        self.assertEqual((status, err), (0, ""))
        self.assertRegex(out, r"(?m)^game_disk_good +flyer ")
        self.assertRegex(out, r"(?m)^game_disk_good +racer ")
        self.assertRegex(out, r"(?m)^total_game_disk_miss +0$")

    def test_stray_image_in_a_folder_takes_a_numbered_name_where_one_of_its_name_stands(self):
        status, out, err = self.c.run(["-K"], self.games)
        self.assertEqual((status, out), (0, ""), err)
        self.assertEqual(err, "log: move disks/flyer/stray.chd to dunknown/stray.chd\n")
        chd_image(self.c.path("disks", "racer", "stray.chd"), "another stray")
        status, out, err = self.c.run(["-K"], self.games)
        self.assertEqual((status, out), (0, ""), err)
        self.assertEqual(err, "log: move disks/racer/stray.chd to dunknown/stray.1.chd\n")
        before = self.c.digest()
        self.assertEqual(self.c.run(["-K"], self.games), (0, "", ""))
        self.assertEqual(self.c.digest(), before)

    def test_folder_that_cannot_be_listed_is_passed_over_with_a_warning(self):
        os.makedirs(self.c.path("disks", "locked"))
        os.chmod(self.c.path("disks", "locked"), 0)
        status, out, err = run_unprivileged(self.c, ["-k", "-p"], self.games)
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "warning: Failed open on dir disks/locked (Permission denied), ignoring it and resuming\n")
        self.assertRegex(out, r"(?m)^total_game_disk_good +2 ")

if __name__ == "__main__":
    col.main()

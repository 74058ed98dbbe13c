"""Zips whose central directory reads well but whose members do not: a local
header that disagrees with its central record, data where the records do not
put it, bytes that rotted under intact headers. Met in the middle of a rom
run, such a zip is damaged as a listing finds one: warned about, renamed to
".bad" (left in place in a rom_import directory), no source any more; the
next holder of the content is used and the run goes on. The zips are written
by zipfile and Info-ZIP zip and damaged by byte patching."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from collection import main  # noqa: E402
from collection import (TROVASK, Collection, Game, Rom, blob, crc, forge, info_list,  # noqa: E402
                        make_immutable, plan_line, release_immutable, write_zip, zip_is_sound)


def log_lines(err):
    return [line for line in err.splitlines() if line.startswith("log: ")]


def warnings_of(err):
    return [line for line in err.splitlines() if line.startswith("warning: ")]


def info(path, name):
    with zipfile.ZipFile(path) as z:
        return z.getinfo(name)


def patch(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def read_at(path, offset, size):
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read(size)


def local_field(path, name, at, width, change):
    """Changes one field of a member's local header: change(old) -> new."""
    offset = info(path, name).header_offset + at
    fmt = "<H" if width == 2 else "<I"
    old, = struct.unpack(fmt, read_at(path, offset, width))
    patch(path, offset, struct.pack(fmt, change(old)))


def data_offset(path, name):
    offset = info(path, name).header_offset
    name_length, extra_length = struct.unpack("<HH", read_at(path, offset + 26, 4))
    return offset + 30 + name_length + extra_length


def flip_data_byte(path, name):
    offset = data_offset(path, name) + 3
    patch(path, offset, bytes([read_at(path, offset, 1)[0] ^ 0x55]))


def share_local_offset(path, name, other):
    """The central record of name points at other's local header."""
    with open(path, "rb") as f:
        data = f.read()
    target = info(path, other).header_offset
    encoded = name.encode()
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        length, = struct.unpack("<H", data[at + 28:at + 30])
        if data[at + 46:at + 46 + length] == encoded:
            patch(path, at + 42, struct.pack("<I", target))
            return
        at = data.find(b"PK\x01\x02", at + 4)
    raise AssertionError("no central record of " + name)


# Each damage: how the zip is written, how it is patched, and the reason the
# warning gives. A member is patched in place; the zip also holds another
# member, so that two records can share one local header.
R1 = blob("r1", 3000)
OTHER = blob("other", 700)
DAMAGES = [
    ("local signature", "python", True,
     lambda p, n: local_field(p, n, 0, 4, lambda v: 0x58585858), "Invalid signature in local header"),
    ("local crc", "python", True,
     lambda p, n: local_field(p, n, 14, 4, lambda v: v ^ 1), "Invalid crc on local header"),
    ("local size", "python", True,
     lambda p, n: local_field(p, n, 18, 4, lambda v: v + 1), "Invalid compressed size in local header"),
    ("local method", "python", True,
     lambda p, n: local_field(p, n, 8, 2, lambda v: 12), "Invalid method on local header"),
    ("local flag", "python", True,
     lambda p, n: local_field(p, n, 6, 2, lambda v: v ^ 0x800), "Invalid local purpose bit flag"),
    # Info-ZIP writes a local extra field of whole blocks; 4 bytes short,
    # the data seems to begin inside it.
    ("local extra length", "infozip extra", True,
     lambda p, n: local_field(p, n, 28, 2, lambda v: v - 4), "Invalid extra field in local header"),
    ("two records on one local header", "python", True,
     # Loaded, the zip meets the other member's header first.
     lambda p, n: share_local_offset(p, n, "other.bin"),
     "two records for the local header|Invalid crc on local header"),
    # The extra field claims far more than the file holds; so do the data
    # that would follow it.
    ("local extra length past the file", "python", True,
     lambda p, n: local_field(p, n, 28, 2, lambda v: 0xF000), "Overflow of local extra field of "),
    # Headers intact, a stored member's bytes changed: only a read of its
    # data sees it, a copy or the load of its zip.
    ("rotted stored member", "python", False, flip_data_byte, "Invalid crc of stored member"),
]
# Headers intact, a deflated member's bytes changed: only a copy sees it, as
# it inflates the member once; a zip that only keeps it inflates nothing.
ROTTED_DEFLATED = ("rotted deflated member", "python", True, flip_data_byte, "Invalid data of deflated member")
# What only the copy of a member meets: a plan reads no data.
COPY_ONLY = (DAMAGES[-1], ROTTED_DEFLATED)


def zip_with_extra_fields(path, members):
    """Info-ZIP zip keeping its extra fields (times, owner): the local
    headers carry an extra field of whole blocks."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with tempfile.TemporaryDirectory() as stage:
        for name, data in members:
            os.makedirs(os.path.dirname(os.path.join(stage, name)), exist_ok=True)
            with open(os.path.join(stage, name), "wb") as f:
                f.write(data)
        subprocess.run(["zip", "-q", os.path.abspath(path)] + [n for n, _ in members], cwd=stage, check=True)


def damaged_zip(c, key, name, members, damage, member):
    _, writer, compress, apply, _ = damage
    if writer == "infozip extra":
        rel = "%s/%s.zip" % (c.DIRS[key], name)
        zip_with_extra_fields(c.path(rel), members)
    else:
        rel = c.zip(key, name, members, writer=writer, compress=compress)
    apply(c.path(rel), member)
    return rel


def policy_line(rel, renamed):
    return ("warning: renaming it to %s.bad and resuming" % rel[:-4] if renamed
            else "warning: ignoring it and resuming")


class DamageCase(unittest.TestCase):
    def setUp(self):
        self.c = Collection(extra_lines=["rom_import import2"])
        os.makedirs(self.c.path("import2"))

    def tearDown(self):
        self.c.cleanup()

    def fresh(self):
        self.c.cleanup()
        self.setUp()

    def run_ok(self, args, games):
        status, out, err = self.c.run(args, info_list(games))
        self.assertEqual(status, 0, err)
        return out, err

    def assert_damage_warned(self, err, rel, reason_part, renamed=True):
        lines = warnings_of(err)
        self.assertIn("warning: damaged zip " + rel, lines, err)
        at = lines.index("warning: damaged zip " + rel)
        self.assertRegex(lines[at + 1], "^warning: .*(%s)" % reason_part)
        self.assertEqual(lines[at + 2], policy_line(rel, renamed))
        self.assertEqual(lines.count("warning: damaged zip " + rel), 1, err)

    def assert_second_run_changes_nothing(self, args, games):
        before = self.c.digest()
        _, err = self.run_ok(args, games)
        self.assertEqual((log_lines(err), warnings_of(err)), ([], []))
        self.assertEqual(self.c.digest(), before)

    def assert_all_sound(self, but=None):
        """Every zip but the damaged one that stays where it is."""
        for rel in self.c.all_zips():
            if rel != but:
                self.assertTrue(zip_is_sound(self.c.path(rel)), rel)


GAMES = [Game("alpha", [Rom("a1.rom", blob("a1", 500)), Rom("r1.rom", R1)]),
         Game("beta", [Rom("b1.rom", R1), Rom("b2.rom", blob("b2", 400))])]


class DamagedSource(DamageCase):
    """alpha lacks r1.rom; the first holder of its content is damaged, a
    sound copy waits in a later directory."""

    # Where the damaged holder lies, its path, and whether its directory's
    # policy renames it.
    PLACES = [("rom", "roms/beta.zip", True), ("rom_unknown", "unknown/stray.zip", True),
              ("rom_import", "import/src.zip", False),
              # alpha's own zip in rom_unknown, where its repair looks first.
              ("rom_unknown", "unknown/alpha.zip", True)]

    def build(self, place, damage):
        key, rel, _ = place
        self.c.zip("rom", "alpha", [("a1.rom", GAMES[0].roms[0].data)])
        name = os.path.basename(rel)[:-4]
        members = [("b1.rom" if key == "rom" else "r1.bin", R1), ("other.bin", OTHER)]
        damaged_zip(self.c, key, name, members, damage, members[0][0])
        # The sound copy stands after every other directory.
        path = self.c.path("import2", "good.zip")
        zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED).writestr("copy.bin", R1)

    def test_the_next_holder_repairs_and_the_damaged_one_is_set_aside(self):
        for place in self.PLACES:
            for damage in DAMAGES + [ROTTED_DEFLATED]:
                with self.subTest(place=place[1], damage=damage[0]):
                    self.fresh()
                    self.build(place, damage)
                    rel, renamed = place[1], place[2]
                    _, err = self.run_ok(["-r", "-b"], GAMES)
                    self.assert_damage_warned(err, rel, damage[4], renamed)
                    self.assertIn(("r1.rom", crc(R1), len(R1)), self.c.members("roms/alpha.zip"))
                    self.assertIn("log: add import2/good.zip/copy.bin to roms/alpha.zip/r1.rom", log_lines(err))
                    self.assertEqual(self.c.exists(rel), not renamed)
                    self.assertEqual(self.c.exists(rel[:-4] + ".bad"), renamed)
                    self.assert_all_sound(but=rel)
                    # Nothing is left to do, and nothing damaged is met again
                    # (but in rom_import, where it stays and is skipped).
                    _, err = self.run_ok(["-r", "-b"], GAMES)
                    self.assertEqual(log_lines(err), [])
                    self.assertEqual(warnings_of(err), [])

    def test_the_plan_reads_the_local_header_of_its_source(self):
        # A rotted stored member is seen only by the copy, not by the plan.
        planned = plan_line("add", "rom_good", len(R1), crc(R1), "r1.rom", "import2/good.zip/copy.bin")
        for place in self.PLACES:
            for damage in DAMAGES[:-1]:
                with self.subTest(place=place[1], damage=damage[0]):
                    self.fresh()
                    self.build(place, damage)
                    out, err = self.run_ok(["-r", "-b", "-n"], GAMES)
                    self.assert_damage_warned(err, place[1], damage[4], place[2])
                    self.assertEqual(out.splitlines().count(planned), 1, out)
                    self.assertEqual(log_lines(err), [])

    def test_a_check_or_a_zip_that_cannot_change_reads_no_local_header(self):
        self.build(self.PLACES[0], DAMAGES[0])
        before = self.c.digest()
        _, err = self.run_ok(["-r", "-p"], GAMES)
        self.assertEqual(warnings_of(err), [])
        self.assertEqual(self.c.digest(), before)
        # A source found for a read-only zip is not copied: neither the
        # repair nor its plan reads it. The zip left alone says so.
        path = self.c.path("roms/alpha.zip")
        why_not = make_immutable(path)
        if why_not is not None:
            self.skipTest("cannot make a file read-only for root: " + why_not)
        try:
            for args in (["-r", "-b"], ["-r", "-b", "-n"]):
                _, err = self.run_ok(args, GAMES)
                self.assertEqual(warnings_of(err), ["warning: not repairing roms/alpha.zip, it is read-only"], args)
        finally:
            release_immutable(path)
        self.assertEqual(self.c.digest(), before)

    def test_a_damaged_reject_zip_met_after_other_fetches_leaves_each_step_once(self):
        # r1.rom is fetched first; r2.rom's first holder is alpha's reject
        # zip, which proves damaged then: each plan line and each log line
        # is written once, and r2.rom comes from the next holder.
        r2 = blob("r2", 900)
        games = [Game("alpha", [Rom("a1.rom", blob("a1", 500)), Rom("r1.rom", R1), Rom("r2.rom", r2)])]
        self.c.zip("rom", "alpha", [("a1.rom", games[0].roms[0].data)])
        self.c.zip("rom_import", "src", [("s1.bin", R1)])
        write_zip(self.c.path("import2", "good.zip"), [("s2.bin", r2)])
        for args in (["-r", "-b", "-n"], ["-r", "-b"]):
            with self.subTest(args=args):
                damaged_zip(self.c, "rom_unknown", "alpha", [("r2.bin", r2), ("other.bin", OTHER)], DAMAGES[1],
                            "r2.bin")
                if os.path.exists(self.c.path("unknown/alpha.bad")):
                    os.remove(self.c.path("unknown/alpha.bad"))
                out, err = self.run_ok(args, games)
                self.assert_damage_warned(err, "unknown/alpha.zip", DAMAGES[1][4])
                if "-n" in args:
                    self.assertEqual(out.splitlines(), [
                        "rom_zip roms/alpha.zip",
                        plan_line("add", "rom_good", len(R1), crc(R1), "r1.rom", "import/src.zip/s1.bin"),
                        plan_line("add", "rom_good", len(r2), crc(r2), "r2.rom", "import2/good.zip/s2.bin"),
                        ""])
                else:
                    self.assertEqual(log_lines(err), [
                        "log: load roms/alpha.zip",
                        "log: add import/src.zip/s1.bin to roms/alpha.zip/r1.rom",
                        "log: add import2/good.zip/s2.bin to roms/alpha.zip/r2.rom",
                        "log: save roms/alpha.zip"])
                    self.assert_all_sound()

    def test_a_new_zip_takes_the_next_holder(self):
        for damage in DAMAGES + [ROTTED_DEFLATED]:
            with self.subTest(damage=damage[0]):
                self.fresh()
                self.build(self.PLACES[2], damage)
                games = [Game("gamma", [Rom("g1.rom", R1)])]
                if damage not in COPY_ONLY:
                    out, err = self.run_ok(["-r", "-a", "-n"], games)
                    self.assert_damage_warned(err, "import/src.zip", damage[4], renamed=False)
                    self.assertIn(plan_line("add", "rom_good", len(R1), crc(R1), "g1.rom",
                                            "import2/good.zip/copy.bin"), out.splitlines())
                _, err = self.run_ok(["-r", "-a"], games)
                self.assert_damage_warned(err, "import/src.zip", damage[4], renamed=False)
                self.assertEqual(self.c.members("new/gamma.zip"), [("g1.rom", crc(R1), len(R1))])
                self.assert_all_sound(but="import/src.zip")
                self.assert_second_run_changes_nothing(["-r", "-a"], games)


class DamagedAfterItsScan(DamageCase):
    def test_the_game_whose_zip_is_set_aside_counts_as_without_it(self):
        # beta's zip checks out by its central directory and is scanned
        # first; it proves damaged as the source of alpha, whose zip lies in
        # a later rom directory. The report and -a then treat beta as a game
        # without a zip.
        self.c.cleanup()
        self.c = Collection(extra_lines=["rom later"])
        os.makedirs(self.c.path("later"))
        games = [Game("alpha", [Rom("a1.rom", blob("a1", 500)), Rom("r1.rom", R1)]),
                 Game("beta", [Rom("b1.rom", R1)])]
        write_zip(self.c.path("later", "alpha.zip"), [("a1.rom", games[0].roms[0].data)])
        damaged_zip(self.c, "rom", "beta", [("b1.rom", R1), ("other.bin", OTHER)], DAMAGES[1], "b1.rom")
        self.c.zip("rom_import", "src", [("s.bin", R1)])
        out, err = self.run_ok(["-r", "-b", "-a", "-p"], games)
        self.assert_damage_warned(err, "roms/beta.zip", DAMAGES[1][4])
        self.assertEqual(self.c.members("new/beta.zip"), [("b1.rom", crc(R1), len(R1))])
        self.assertNotIn("roms/beta.zip", out)
        self.assertIn("game_rom_good beta", out)
        self.assert_all_sound()

    def test_a_zip_of_no_game_set_aside_as_a_source_is_not_moved(self):
        # stray names no game and is listed first; it proves damaged as
        # alpha's source before the zips of no game are moved.
        self.c.cleanup()
        self.c = Collection(extra_lines=["rom later"])
        os.makedirs(self.c.path("later"))
        games = [Game("alpha", [Rom("a1.rom", blob("a1", 500)), Rom("r1.rom", R1)])]
        write_zip(self.c.path("later", "alpha.zip"), [("a1.rom", games[0].roms[0].data)])
        damaged_zip(self.c, "rom", "stray", [("x.bin", R1), ("other.bin", OTHER)], DAMAGES[1], "x.bin")
        _, err = self.run_ok(["-r", "-b", "-d"], games)
        self.assert_damage_warned(err, "roms/stray.zip", DAMAGES[1][4])
        self.assertTrue(self.c.exists("roms/stray.bad"))
        self.assertFalse(self.c.exists("unknown/stray.zip"))

    def test_a_zip_set_aside_by_the_making_of_zips_is_made_anew(self):
        # gamma has no zip; its new zip's first source is zeta's zip, which
        # proves damaged there, before zeta's turn to get a new zip comes.
        games = [Game("gamma", [Rom("g1.rom", R1)]), Game("zeta", [Rom("z1.rom", R1), Rom("z2.rom", OTHER)])]
        damaged_zip(self.c, "rom", "zeta", [("z1.rom", R1), ("z2.rom", OTHER)], DAMAGES[1], "z1.rom")
        self.c.zip("rom_import", "src", [("s1.bin", R1), ("s2.bin", OTHER)])
        out, err = self.run_ok(["-r", "-a", "-p"], games)
        self.assert_damage_warned(err, "roms/zeta.zip", DAMAGES[1][4])
        self.assertEqual(self.c.members("new/gamma.zip"), [("g1.rom", crc(R1), len(R1))])
        self.assertEqual(self.c.members("new/zeta.zip"), [("z1.rom", crc(R1), len(R1)),
                                                          ("z2.rom", crc(OTHER), len(OTHER))])
        self.assertNotIn("roms/zeta.zip", out)
        self.assert_all_sound()


class DamagedZipAtWork(DamageCase):
    """The zip that the step works on is the damaged one."""

    def test_the_repaired_zip(self):
        # A stored member kept in the zip is damage too: its bytes pass
        # through the rewrite.
        for damage in DAMAGES:
            with self.subTest(damage=damage[0]):
                self.fresh()
                # alpha lacks r1.rom: fetching it loads alpha's zip.
                damaged_zip(self.c, "rom", "alpha", [("a1.rom", GAMES[0].roms[0].data), ("other.bin", OTHER)],
                            damage, "a1.rom")
                self.c.zip("rom_import", "src", [("s.bin", R1)])
                _, err = self.run_ok(["-r", "-b", "-a"], GAMES[:1])
                self.assert_damage_warned(err, "roms/alpha.zip", damage[4])
                self.assertTrue(self.c.exists("roms/alpha.bad"))
                # The game gets a new zip of what the collection holds.
                self.assertEqual(self.c.members("new/alpha.zip"), [("r1.rom", crc(R1), len(R1))])
                self.assert_all_sound()
                self.assert_second_run_changes_nothing(["-r", "-b", "-a"], GAMES[:1])

    def test_the_plan_of_the_repaired_zip_sets_it_aside_as_the_act_does(self):
        # Each change of alpha's zip: its switch, the zip's members, and the
        # member damaged (the one changed, or one the step leaves). The act
        # loads the zip, which reads every local header, and so does the plan.
        # r2.rom's size is a power of two: a member of its content that no
        # rom names is binary, so -b renames it.
        r2 = blob("r2", 1024)
        games = [Game("alpha", GAMES[0].roms + [Rom("r2.rom", r2)]), GAMES[1]]
        a1, held = ("a1.rom", GAMES[0].roms[0].data), [("r1.rom", R1), ("r2.rom", r2)]
        stranger, notes = blob("x", 1024), b"notes on the set, nothing more\n" * 3
        garbage = forge(b"garbage readme txt..", 0xD25750BE)
        steps = [("-u", [a1] + held + [("x.bin", stranger), ("other.bin", OTHER)], "x.bin"),
                 ("-u", [a1] + held + [("x.bin", stranger), ("other.bin", OTHER)], "a1.rom"),
                 ("-t", [a1] + held + [("notes.txt", notes), ("other.bin", OTHER)], "notes.txt"),
                 ("-g", [a1] + held + [("readme.txt", garbage), ("other.bin", OTHER)], "readme.txt"),
                 # A missing rom: a member of its content renamed or copied,
                 # or another zip's copied in.
                 ("-b", [a1, ("r1.rom", R1), ("r2.bin", r2), ("other.bin", OTHER)], "r2.bin"),
                 ("-b", [a1, ("r1.bin", R1), ("r2.rom", r2), ("other.bin", OTHER)], "r1.bin"),
                 ("-b", [a1, ("r2.rom", r2), ("other.bin", OTHER)], "a1.rom")]
        for switch, members, damaged in steps:
            for damage in DAMAGES[:-1]:
                with self.subTest(switch=switch, member=damaged, damage=damage[0]):
                    self.fresh()
                    rel = damaged_zip(self.c, "rom", "alpha", members, damage, damaged)
                    self.c.zip("rom_import", "src", [("s.bin", R1)])
                    # beta's zip is changed all the same.
                    self.c.zip("rom", "beta", [("b1.rom", R1), ("b2.rom", GAMES[1].roms[1].data),
                                               ("y.bin", stranger), ("notes.txt", notes), ("readme.txt", garbage)])
                    out, err = self.run_ok(["-r", switch, "-n"], games)
                    self.assert_damage_warned(err, rel, damage[4])
                    self.assertNotIn(rel, out)
                    if switch != "-b":
                        self.assertIn("rom_zip roms/beta.zip", out)
                    self.assertEqual(log_lines(err), [])
                    os.rename(self.c.path("roms/alpha.bad"), self.c.path(rel))
                    _, err = self.run_ok(["-r", switch], games)
                    self.assert_damage_warned(err, rel, damage[4])
                    self.assertTrue(self.c.exists("roms/alpha.bad"))
                    self.assertFalse(self.c.exists("unknown/alpha.zip"))
                    self.assertEqual(len(warnings_of(err)), 3, err)
                    if switch != "-b":
                        self.assertIn("log: save roms/beta.zip", log_lines(err))
                    self.assert_all_sound()

    def test_a_zip_of_rom_new_that_receives(self):
        # A zip made by an earlier run lacks a rom that another zip holds:
        # the add loads it, and so does its plan. Set aside, it is made anew
        # in the same run, of what the collection holds.
        games = [Game("gamma", [Rom("g1.rom", R1), Rom("g2.rom", OTHER)])]
        for damage in DAMAGES[:-1]:
            with self.subTest(damage=damage[0]):
                self.fresh()
                self.c.zip("rom_import", "src", [("s1.bin", R1)])
                for args in (["-r", "-a", "-n"], ["-r", "-a"]):
                    rel = damaged_zip(self.c, "rom_new", "gamma", [("g2.rom", OTHER), ("other.bin", blob("x", 64))],
                                      damage, "g2.rom")
                    if self.c.exists("new/gamma.bad"):
                        os.remove(self.c.path("new/gamma.bad"))
                    out, err = self.run_ok(args, games)
                    self.assert_damage_warned(err, rel, damage[4])
                    self.assertEqual(len(warnings_of(err)), 3, args)
                    self.assertTrue(self.c.exists("new/gamma.bad"), args)
                    if "-n" in args:
                        self.assertEqual(out.splitlines(), [
                            "rom_zip new/gamma.zip",
                            plan_line("add", "rom_good", len(R1), crc(R1), "g1.rom", "import/src.zip/s1.bin"), ""])
                        self.assertFalse(self.c.exists(rel))
                        continue
                    self.assertEqual(log_lines(err), ["log: add import/src.zip/s1.bin to new/gamma.zip/g1.rom",
                                                      "log: save new/gamma.zip"])
                    self.assertEqual(self.c.members(rel), [("g1.rom", crc(R1), len(R1))])
                    self.assert_all_sound()
                    before = self.c.digest()
                    _, err = self.run_ok(args, games)
                    self.assertEqual((log_lines(err), warnings_of(err)), ([], []))
                    self.assertEqual(self.c.digest(), before)

    def test_an_unknown_zip_moved_away(self):
        for damage in DAMAGES[:-1]:
            with self.subTest(damage=damage[0]):
                self.fresh()
                damaged_zip(self.c, "rom", "stray", [("x.bin", R1), ("other.bin", OTHER)], damage, "x.bin")
                self.c.zip("rom", "zulu", [("z.bin", blob("z", 99))])
                # The plan of the move reads every local header, as the move
                # would: it plans nothing for the damaged zip.
                out, err = self.run_ok(["-r", "-d", "-n"], GAMES)
                self.assert_damage_warned(err, "roms/stray.zip", damage[4])
                self.assertNotIn("stray", out)
                self.assertIn("rom_zip roms/zulu.zip", out)
                os.rename(self.c.path("roms/stray.bad"), self.c.path("roms/stray.zip"))
                _, err = self.run_ok(["-r", "-d"], GAMES)
                self.assert_damage_warned(err, "roms/stray.zip", damage[4])
                self.assertTrue(self.c.exists("roms/stray.bad"))
                self.assertFalse(self.c.exists("unknown/stray.zip"))
                # The next unknown zip is moved all the same.
                self.assertEqual(self.c.members("unknown/zulu.zip"), [("z.bin", crc(blob("z", 99)), 99)])
                self.assert_second_run_changes_nothing(["-r", "-d"], GAMES)

    def test_a_purged_zip(self):
        for damage in DAMAGES:
            with self.subTest(damage=damage[0]):
                self.fresh()
                self.c.zip("rom", "beta", [("b1.rom", R1), ("b2.rom", GAMES[1].roms[1].data)])
                damaged_zip(self.c, "rom_unknown", "old", [("p.bin", R1), ("other.bin", OTHER)], damage, "p.bin")
                self.c.zip("rom_unknown", "dup", [("q.bin", R1)])
                _, err = self.run_ok(["-r", "-g"], GAMES)
                self.assert_damage_warned(err, "unknown/old.zip", damage[4])
                self.assertTrue(self.c.exists("unknown/old.bad"))
                # The next one is purged all the same.
                self.assertFalse(self.c.exists("unknown/dup.zip"))
                self.assert_second_run_changes_nothing(["-r", "-g"], GAMES)


class PurgeVerifiesTheHolder(DamageCase):
    """The purge deletes a member only when the copy it relies on is sound."""

    def test_a_rotted_holder_keeps_the_only_sound_copy(self):
        for compress in (True, False):
            with self.subTest(deflated=compress):
                self.fresh()
                rel = self.c.zip("rom", "beta", [("b1.rom", R1), ("b2.rom", GAMES[1].roms[1].data)],
                                 compress=compress)
                flip_data_byte(self.c.path(rel), "b1.rom")
                self.c.zip("rom_unknown", "old", [("p.bin", R1)])
                _, err = self.run_ok(["-r", "-g"], GAMES)
                self.assert_damage_warned(err, "roms/beta.zip", "b1.rom")
                self.assertEqual(self.c.members("unknown/old.zip"), [("p.bin", crc(R1), len(R1))])
                self.assertTrue(zip_is_sound(self.c.path("unknown/old.zip")))
                self.assertTrue(self.c.exists("roms/beta.bad"))

    def test_a_sound_holder_of_other_bytes_is_inflated_and_trusted(self):
        # Stored in the unknown zip, deflated in the rom zip: the bytes
        # differ, the inflated content does not.
        text = b"a content that deflates well, " * 200
        games = [Game("delta", [Rom("d1.rom", text)])]
        self.c.zip("rom", "delta", [("d1.rom", text)], writer="infozip")
        self.assertEqual(info(self.c.path("roms/delta.zip"), "d1.rom").compress_type, zipfile.ZIP_DEFLATED)
        self.c.zip("rom_unknown", "old", [("p.bin", text), ("q.bin", OTHER)], compress=False)
        _, err = self.run_ok(["-r", "-g"], games)
        self.assertEqual(warnings_of(err), [])
        self.assertEqual(self.c.members("unknown/old.zip"), [("q.bin", crc(OTHER), len(OTHER))])


def flip_last_data_byte(path, name):
    """The member's last compressed byte rots; its headers stay intact."""
    offset = data_offset(path, name) + info(path, name).compress_size - 1
    patch(path, offset, bytes([read_at(path, offset, 1)[0] ^ 0x55]))


def truncated(path):
    """Cut in the middle of its members: no end record is left."""
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) // 2)


def run_as_reader(c, args, game_list):
    """The scanner over a collection its user may read but not write: the
    tree is root's, open to others for reading only, and the scanner runs as
    nobody (a user without root's rights: the bits alone bind it)."""
    for dirpath, dirs, files in os.walk(c.root):
        os.chmod(dirpath, 0o555 if os.geteuid() != 0 else 0o755)
        for name in files:
            os.chmod(os.path.join(dirpath, name), 0o444 if os.geteuid() != 0 else 0o644)
    command = [os.path.abspath(TROVASK)] + list(args)
    if os.geteuid() == 0:
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
    p = subprocess.run(command, input=game_list, cwd=c.root, capture_output=True, timeout=120)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


class RepairedTwice(DamageCase):
    def repair_twice(self, args, games, but=None):
        """Runs the repair; every zip it leaves is sound, and a second
        identical run changes nothing and logs nothing."""
        out, err = self.run_ok(args, games)
        self.assert_all_sound(but=but)
        before = self.c.digest()
        _, again = self.run_ok(args, games)
        self.assertEqual(log_lines(again), [], again)
        self.assertEqual(self.c.digest(), before)
        return out, err


A_DATA, B_DATA = blob("a", 2000), blob("b", 1500)
G = Game("g", [Rom("a.bin", A_DATA), Rom("b.bin", B_DATA)])


class LogHoldsOnlyWhatWasDone(RepairedTwice):
    def test_a_step_tried_again_logs_its_last_try_once(self):
        # a.bin of g's zip is a bad dump: the fetch moves it into g's zip in
        # rom_unknown, then copies the first holder, whose stored bytes rotted;
        # the step is tried again with the next holder.
        self.c.zip("rom", "g", [("a.bin", blob("old a", 2000)), ("b.bin", B_DATA)])
        rel = self.c.zip("rom_unknown", "stray", [("x.bin", A_DATA)], compress=False)
        flip_data_byte(self.c.path(rel), "x.bin")
        self.c.zip("rom_import", "src", [("y.bin", A_DATA)])
        _, err = self.repair_twice(["-r", "-b"], [G])
        self.assert_damage_warned(err, rel, "Invalid crc of stored member")
        self.assertEqual(log_lines(err), [
            "log: load roms/g.zip",
            "log: move roms/g.zip/a.bin to unknown/g.zip/a.bin",
            "log: add import/src.zip/y.bin to roms/g.zip/a.bin",
            "log: save unknown/g.zip",
            "log: save roms/g.zip"])

    def test_a_step_tried_again_before_its_first_change_logs_the_load_once(self):
        # The copy from the first holder, whose stored bytes rotted, fails
        # while g's zip is loaded but not yet changed: the next try starts
        # from the file again, and the log names the load with the changes.
        self.c.zip("rom", "g", [("a.bin", A_DATA)])
        rel = self.c.zip("rom_unknown", "stray", [("x.bin", B_DATA)], compress=False)
        flip_data_byte(self.c.path(rel), "x.bin")
        self.c.zip("rom_import", "src", [("y.bin", B_DATA)])
        _, err = self.repair_twice(["-r", "-b"], [G])
        self.assert_damage_warned(err, rel, "Invalid crc of stored member")
        self.assertEqual(log_lines(err), [
            "log: load roms/g.zip",
            "log: add import/src.zip/y.bin to roms/g.zip/b.bin",
            "log: save roms/g.zip"])

    def test_a_damaged_import_source_that_is_all_there_is_logs_nothing(self):
        self.c.zip("rom", "g", [("a.bin", A_DATA)])
        rel = self.c.zip("rom_import", "src", [("b.bin", B_DATA)], compress=False)
        flip_data_byte(self.c.path(rel), "b.bin")
        before = self.c.digest()
        for _ in range(2):
            _, err = self.run_ok(["-r", "-b"], [G])
            self.assert_damage_warned(err, rel, "Invalid crc of stored member", renamed=False)
            self.assertEqual(log_lines(err), [])
            self.assertEqual(self.c.digest(), before)


class SetAsideAfterItsTurn(RepairedTwice):
    """g's zip passes its own scan, then proves damaged when another step
    reads it."""

    def test_the_purge_relies_on_no_holder_it_sets_aside(self):
        # The purge would delete unknown/g.zip's a.bin on the word of g's
        # zip, whose b.bin then proves rotten: both stay where they are.
        self.c.zip("rom", "g", [("a.bin", A_DATA), ("b.bin", B_DATA)])
        flip_last_data_byte(self.c.path("roms/g.zip"), "b.bin")
        self.c.zip("rom_unknown", "g", [("a.bin", A_DATA), ("b.bin", B_DATA)])
        _, err = self.repair_twice(["-r", "-g"], [G])
        self.assert_damage_warned(err, "roms/g.zip", "b.bin")
        self.assertEqual(log_lines(err), [])
        self.assertEqual(self.c.members("unknown/g.zip"), [("a.bin", crc(A_DATA), len(A_DATA)),
                                                           ("b.bin", crc(B_DATA), len(B_DATA))])

    def test_with_a_the_game_gets_its_new_zip_in_the_same_run(self):
        # Set aside by the purge, or as the source of a later game's new zip.
        h = Game("h", [Rom("h1.bin", A_DATA)])
        for step in ("purge", "source"):
            with self.subTest(step=step):
                self.fresh()
                self.c.zip("rom", "g", [("a.bin", A_DATA), ("b.bin", B_DATA)])
                if step == "purge":
                    flip_last_data_byte(self.c.path("roms/g.zip"), "b.bin")
                    self.c.zip("rom_unknown", "g", [("a.bin", A_DATA), ("b.bin", B_DATA)])
                else:
                    local_field(self.c.path("roms/g.zip"), "a.bin", 14, 4, lambda v: v ^ 1)
                    self.c.zip("rom_import", "src", [("a.bin", A_DATA), ("b.bin", B_DATA)])
                out, err = self.repair_twice(["-r", "-a", "-g", "-p"], [G, h])
                self.assert_damage_warned(err, "roms/g.zip", "b.bin" if step == "purge" else "crc")
                self.assertEqual(self.c.members("new/g.zip"), [("a.bin", crc(A_DATA), len(A_DATA)),
                                                               ("b.bin", crc(B_DATA), len(B_DATA))])
                self.assertIn("game_rom_good g", out)
                self.assertNotIn("roms/g.zip", out)
                # What the new zips took from rom_unknown is purged.
                self.assertFalse(self.c.exists("unknown/g.zip"))


    def test_the_purge_deletes_on_the_word_of_no_holder_a_new_zip_sets_aside(self):
        # The purge finds g's zip rotten, and proves k's zip as the holder of
        # unknown/x.zip's k1.bin; then g's new zip reads k's zip for n.bin,
        # whose local header is damaged. k1.bin was not deleted on its word:
        # k's new zip takes it.
        m, n, k1 = blob("m", 900), blob("n", 800), blob("k1", 700)
        g, k = Game("g", [Rom("m.bin", m), Rom("n.bin", n)]), Game("k", [Rom("k1.bin", k1), Rom("n.bin", n)])
        self.c.zip("rom", "g", [("m.bin", m), ("n.bin", n)])
        flip_last_data_byte(self.c.path("roms/g.zip"), "m.bin")
        self.c.zip("rom", "k", [("k1.bin", k1), ("n.bin", n)])
        local_field(self.c.path("roms/k.zip"), "n.bin", 14, 4, lambda v: v ^ 1)
        self.c.zip("rom_unknown", "g", [("m.bin", m)])
        self.c.zip("rom_unknown", "x", [("k1.bin", k1)])
        _, err = self.repair_twice(["-r", "-a", "-g"], [g, k])
        self.assert_damage_warned(err, "roms/g.zip", "m.bin")
        self.assert_damage_warned(err, "roms/k.zip", "crc")
        self.assertEqual(self.c.members("new/g.zip"), [("m.bin", crc(m), len(m))])
        self.assertEqual(self.c.members("new/k.zip"), [("k1.bin", crc(k1), len(k1))])
        self.assertEqual([rel for rel in self.c.all_zips() if rel.startswith("unknown/")], [])

    def test_a_new_zip_made_anew_where_a_damaged_one_stood_is_a_holder(self):
        # g's zip in rom_new, made by an earlier run, proves damaged when
        # -a fills it; the one made in its place takes what rom_unknown
        # holds, which the purge then deletes on its word.
        rel = damaged_zip(self.c, "rom_new", "g", [("b.bin", B_DATA), ("other.bin", OTHER)], DAMAGES[1], "b.bin")
        self.c.zip("rom_unknown", "stray", [("a.bin", A_DATA), ("b.bin", B_DATA)])
        _, err = self.repair_twice(["-r", "-a"], [G])
        self.assert_damage_warned(err, rel, DAMAGES[1][4])
        self.assertEqual(self.c.members(rel), [("a.bin", crc(A_DATA), len(A_DATA)),
                                               ("b.bin", crc(B_DATA), len(B_DATA))])
        self.assertFalse(self.c.exists("unknown/stray.zip"))


class ReceiverSetAsideThatStays(RepairedTwice):
    def test_a_reject_zip_whose_bad_name_is_taken_leaves_the_run(self):
        # g's zip is complete; its junk would go to g's zip in rom_unknown,
        # which is damaged and cannot be renamed. The junk stays, and g's
        # verdict is its own zip's: no second set is made in rom_new. Its
        # damage is found by the listing, or when the move reads it; either
        # way it is said once.
        for found_by in ("listing", "move"):
            with self.subTest(found_by=found_by):
                self.fresh()
                self.c.zip("rom", "g", [("a.bin", A_DATA), ("b.bin", B_DATA), ("junk.bin", blob("junk", 512))])
                rel = damaged_zip(self.c, "rom_unknown", "g", [("old.bin", blob("old", 512)), ("other.bin", OTHER)],
                                  DAMAGES[1], "old.bin")
                if found_by == "listing":
                    truncated(self.c.path(rel))
                with open(self.c.path("unknown/g.bad"), "wb") as f:
                    f.write(b"taken")
                out, err = self.repair_twice(["-R", "-p"], [G], but=rel)
                self.assertEqual(warnings_of(err), [
                    "warning: damaged zip " + rel, warnings_of(err)[1],
                    "warning: not renaming it, unknown/g.bad exists, and resuming",
                    "warning: not moving roms/g.zip/junk.bin to unknown/g.zip, unknown/g.zip is read-only"])
                self.assertIn("game_rom_good g", out)
                self.assertFalse(self.c.exists("new/g.zip"))
                self.assertTrue(self.c.exists(rel))


@unittest.skipUnless(shutil.which("setpriv") or os.geteuid() != 0, "setpriv (util-linux) is not installed")
class ReadOnlyCollection(DamageCase):
    """A damaged zip that the file system does not let the run rename stays
    where it is, named in a warning, out of the run; the rest is checked,
    planned, repaired as far as it can be, and reported."""

    H = Game("h", [Rom("h1.bin", blob("h1", 700))])

    def build(self):
        """g lacks b.bin, which rom_import holds; h's zip is cut short."""
        self.c.zip("rom", "g", [("a.bin", A_DATA)])
        self.c.zip("rom_import", "src", [("b.bin", B_DATA)])
        rel = self.c.zip("rom", "h", [("h1.bin", self.H.roms[0].data)])
        truncated(self.c.path(rel))
        return rel

    def test_each_run_checks_and_reports_the_rest(self):
        rel = self.build()
        refused = "warning: not renaming it to roms/h.bad (Permission denied), and resuming"
        before = self.c.digest()
        # A run that changes things refuses a directory it cannot write.
        for args in (["-r", "-p"], ["-r", "-b", "-n", "-p"]):
            with self.subTest(args=args):
                status, out, err = run_as_reader(self.c, args, info_list([G, self.H]))
                self.assertEqual(status, 0, err)
                lines = warnings_of(err)
                self.assertEqual(lines[0], "warning: damaged zip " + rel)
                self.assertEqual(lines[2], refused)
                self.assertIn("game_rom_bad g", out)
                self.assertIn("game_rom_miss h", out)
                self.assertNotIn("roms/h.zip", out)
                self.assertEqual(log_lines(err), [])
                self.assertEqual(self.c.digest(), before)

    def test_a_repair_goes_on_past_a_damaged_zip_that_cannot_be_renamed(self):
        # The directory may be written, the damaged file not renamed.
        rel = self.build()
        why_not = make_immutable(self.c.path(rel))
        if why_not is not None or os.geteuid() != 0:
            self.skipTest("cannot make a file that root may not rename: " + (why_not or "not root"))
        try:
            for _ in range(2):
                out, err = self.run_ok(["-r", "-b", "-p"], [G, self.H])
                self.assertEqual(warnings_of(err)[::2], [
                    "warning: damaged zip " + rel,
                    "warning: not renaming it to roms/h.bad (Operation not permitted), and resuming"])
                self.assertIn("game_rom_good g", out)
                self.assertIn("game_rom_miss h", out)
                self.assertTrue(self.c.exists(rel))
            self.assertEqual(self.c.members("roms/g.zip"), [("a.bin", crc(A_DATA), len(A_DATA)),
                                                            ("b.bin", crc(B_DATA), len(B_DATA))])
            self.assertTrue(zip_is_sound(self.c.path("roms/g.zip")))
        finally:
            release_immutable(self.c.path(rel))

    def test_damage_met_by_a_plan_takes_the_next_holder(self):
        # The zips may be written but not renamed: the plan of g's repair
        # reads its first source, whose local header is damaged.
        self.c.zip("rom", "g", [("a.bin", A_DATA)])
        rel = damaged_zip(self.c, "rom_unknown", "stray", [("x.bin", B_DATA), ("other.bin", OTHER)], DAMAGES[1],
                          "x.bin")
        self.c.zip("rom_import", "src", [("y.bin", B_DATA)])
        for path in self.c.all_zips():
            os.chmod(self.c.path(path), 0o666)
        os.chmod(self.c.path("unknown"), 0o555)
        planned = plan_line("add", "rom_good", len(B_DATA), crc(B_DATA), "b.bin", "import/src.zip/y.bin")
        for _ in range(2):
            status, out, err = self.c.run(["-r", "-b", "-n"], info_list([G])) if os.geteuid() != 0 else \
                self.run_nobody_over_own_tree(["-r", "-b", "-n"], [G])
            self.assertEqual(status, 0, err)
            self.assertEqual(warnings_of(err)[0], "warning: damaged zip " + rel)
            self.assertEqual(warnings_of(err)[2],
                             "warning: not renaming it to unknown/stray.bad (Permission denied), and resuming")
            self.assertEqual(out.splitlines().count(planned), 1, out)
            self.assertTrue(self.c.exists(rel))

    def run_nobody_over_own_tree(self, args, games):
        """As root: nobody owns the tree but may not write unknown/."""
        for dirpath, dirs, files in os.walk(self.c.root):
            for name in dirs + files + [""]:
                os.chown(os.path.join(dirpath, name), 65534, 65534)
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", os.path.abspath(TROVASK)]
        p = subprocess.run(command + args, input=info_list(games), cwd=self.c.root, capture_output=True, timeout=120)
        return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


if __name__ == "__main__":
    main()

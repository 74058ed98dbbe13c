"""The rom pass end to end: repairs of rom zips, new zips in rom_new, unknown
zips moved away, the purge of the rom_unknown zips, the plans of -n, and the
error context of each step. Collections are built with zipfile and Info-ZIP
zip and read back with zipfile and unzip -t."""
import os
import shutil
import struct
import subprocess
import sys
import unittest
import warnings
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from collection import main  # noqa: E402
from collection import traced_env  # noqa: E402
from collection import (TEMPORARY_IN, TROVASK, Collection, Game, Rom, blob, crc, forge, info_list,  # noqa: E402
                        make_immutable, plan_line, release_immutable, strace_count, temporaries, xml_list,
                        zip_is_sound)

# A known text of the built-in table, forged to its size and crc.
GARBAGE = forge(b"This text is known to the scanner by its name, size and crc.....", 0xEC543FE4)
assert len(GARBAGE) == 68


def log_lines(err):
    return [line for line in err.splitlines() if line.startswith("log: ")]


def about(lines, name):
    return [line for line in lines if name in line]


def key(data):
    return (crc(data), len(data))


class CollectionCase(unittest.TestCase):
    def setUp(self):
        self.c = Collection()
        self.immutable = []

    def tearDown(self):
        for path in self.immutable:
            release_immutable(path)
        self.c.cleanup()

    def read_only(self, rel):
        path = self.c.path(rel)
        why_not = make_immutable(path)
        if why_not is not None:
            self.skipTest("cannot make a file read-only for root: " + why_not)
        self.immutable.append(path)

    def run_ok(self, args, games, form=info_list):
        status, out, err = self.c.run(args, form(games))
        self.assertEqual(status, 0, err)
        return out, err

    def assert_members(self, rel, expected):
        """expected: {name: data}"""
        self.assertTrue(zip_is_sound(self.c.path(rel)), rel)
        self.assertEqual(self.c.members(rel), sorted((n, crc(d), len(d)) for n, d in expected.items()))

    def assert_all_sound(self):
        for rel in self.c.all_zips():
            self.assertTrue(zip_is_sound(self.c.path(rel)), rel)


# Contents of the fetch scenario.
A1, A2, A2_BAD, A3, A4 = blob("a1", 1024), blob("a2", 2048), blob("a2 bad", 2048), blob("a3", 4096), blob("a4", 1024)


def fetch_games():
    return [Game("alpha", [Rom("a1.rom", A1), Rom("a2.rom", A2), Rom("a3.rom", A3), Rom("a4.rom", A4)]),
            Game("beta", [Rom("b1.rom", A4)])]


def fetch_collection(c):
    # a1 good, a2 bad (its good copy waits in the reject zip under its own
    # name), a3 present under another name, a4 only in another game's zip.
    c.zip("rom", "alpha", [("a1.rom", A1), ("a2.rom", A2_BAD), ("junk.bin", A3)])
    c.zip("rom", "beta", [("b1.rom", A4)], writer="infozip")
    c.zip("rom_unknown", "alpha", [("a2.rom", A2)], writer="infozip")


class Fetch(CollectionCase):
    def test_missing_and_bad_roms_come_from_each_kind_of_source(self):
        fetch_collection(self.c)
        _, err = self.run_ok(["-r", "-b"], fetch_games())
        self.assertEqual(log_lines(err), [
            "log: load roms/alpha.zip",
            "log: rename roms/alpha.zip/junk.bin to a3.rom",
            "log: add roms/beta.zip/b1.rom to roms/alpha.zip/a4.rom",
            "log: load unknown/alpha.zip",
            # The reject zip's member is copied, not exchanged: it stays
            # there until the purge finds it in the repaired zip.
            "log: move roms/alpha.zip/a2.rom to unknown/alpha.zip/a2.rom.1",
            "log: add unknown/alpha.zip/a2.rom to roms/alpha.zip/a2.rom",
            # The zip that receives members is on disk before the one that gives them.
            "log: save unknown/alpha.zip",
            "log: save roms/alpha.zip",
            "log: load unknown/alpha.zip",
            "log: remove unknown/alpha.zip/a2.rom",
            "log: save unknown/alpha.zip",
        ])
        self.assert_members("roms/alpha.zip", {"a1.rom": A1, "a2.rom": A2, "a3.rom": A3, "a4.rom": A4})
        self.assert_members("unknown/alpha.zip", {"a2.rom.1": A2_BAD})
        self.assert_members("roms/beta.zip", {"b1.rom": A4})

    def test_plan_of_the_same_repair_changes_nothing(self):
        fetch_collection(self.c)
        before = self.c.digest()
        out, err = self.run_ok(["-r", "-n", "-b", "-u"], fetch_games())
        self.assertEqual(log_lines(err), [])
        self.assertEqual(self.c.digest(), before)
        self.assertEqual(out.split("\n"), [
            "rom_zip roms/alpha.zip",
            plan_line("add", "rom_good", 4096, crc(A3), "a3.rom", "junk.bin"),
            plan_line("add", "rom_good", 1024, crc(A4), "a4.rom", "roms/beta.zip/b1.rom"),
            plan_line("add", "rom_good", 2048, crc(A2), "a2.rom", "unknown/alpha.zip/a2.rom"),
            # Under -n the renamed member is still unknown, so -u plans its move too.
            plan_line("remove", "binary", 4096, crc(A3), "junk.bin"),
            "",
            "",
        ])

    def test_reject_member_differing_in_case_is_kept_while_copied(self):
        good, bad = blob("g1", 2048), blob("g1 bad", 2048)
        games = [Game("gamma", [Rom("g1.rom", good)])]
        self.c.zip("rom", "gamma", [("g1.rom", bad)])
        self.c.zip("rom_unknown", "gamma", [("G1.ROM", good)])
        _, err = self.run_ok(["-r", "-b"], games)
        self.assertEqual(log_lines(err), [
            "log: load roms/gamma.zip",
            "log: load unknown/gamma.zip",
            "log: move roms/gamma.zip/g1.rom to unknown/gamma.zip/g1.rom.1",
            "log: add unknown/gamma.zip/G1.ROM to roms/gamma.zip/g1.rom",
            "log: save unknown/gamma.zip",
            "log: save roms/gamma.zip",
            # The purge then drops the reject zip's copy, which gamma.zip holds now.
            "log: load unknown/gamma.zip",
            "log: remove unknown/gamma.zip/G1.ROM",
            "log: save unknown/gamma.zip",
        ])
        self.assert_members("roms/gamma.zip", {"g1.rom": good})
        self.assert_members("unknown/gamma.zip", {"g1.rom.1": bad})

    def test_displaced_member_never_replaces_another_content_in_the_reject_zip(self):
        good, bad, other = blob("d1", 1024), blob("d1 bad", 1024), blob("d1 other", 1024)
        games = [Game("delta", [Rom("d1.rom", good)])]
        self.c.zip("rom", "delta", [("d1.rom", bad)])
        self.c.zip("rom_unknown", "delta", [("d1.rom", other)])
        self.c.zip("rom_import", "src", [("s.bin", good)])
        _, err = self.run_ok(["-r", "-b"], games)
        self.assertEqual(log_lines(err), [
            "log: load roms/delta.zip",
            "log: load unknown/delta.zip",
            "log: move roms/delta.zip/d1.rom to unknown/delta.zip/d1.rom.1",
            "log: add import/src.zip/s.bin to roms/delta.zip/d1.rom",
            "log: save unknown/delta.zip",
            "log: save roms/delta.zip",
        ])
        self.assert_members("roms/delta.zip", {"d1.rom": good})
        self.assert_members("unknown/delta.zip", {"d1.rom": other, "d1.rom.1": bad})

    def test_bad_member_goes_to_a_new_reject_zip(self):
        good, bad = blob("b good", 1024), blob("b bad", 1000)
        games = [Game("beta", [Rom("b1.rom", good)])]
        self.c.zip("rom", "beta", [("B1.ROM", bad)])
        self.c.zip("rom_import", "src", [("s.bin", good)])
        _, err = self.run_ok(["-r", "-b"], games)
        # The reject zip is new (no file), so it needs no load.
        self.assertEqual(log_lines(err), [
            "log: load roms/beta.zip",
            "log: move roms/beta.zip/b1.rom to unknown/beta.zip/b1.rom",
            "log: add import/src.zip/s.bin to roms/beta.zip/b1.rom",
            "log: save unknown/beta.zip",
            "log: save roms/beta.zip",
        ])
        # The fetched member carries the name as the list spells it.
        self.assert_members("roms/beta.zip", {"b1.rom": good})
        # It arrives under the rom's name too, as the move is asked for it.
        self.assert_members("unknown/beta.zip", {"b1.rom": bad})
        self.assert_members("import/src.zip", {"s.bin": good})


class NamesEqualButForCase(CollectionCase):
    """Moves, renames and removals go by name, and a name reaches the member
    that bears it byte for byte: of two members whose names differ only in
    case, the one that is the rom stays and the other goes as an unknown
    member would, and a second run changes nothing."""

    def test_each_twin_is_reached_by_its_own_name(self):
        good, other, listed = blob("t1", 1024), blob("t1 other", 1024), blob("t1 listed", 1000)
        # A rom named like a known text; its garbage twin comes after it.
        readme = Rom("README.TXT", b"a rom that is a text\n" * 9)
        cases = [
            # (switches, roms, members before, members after, reject zip after)
            ("unknown binary twin of a good rom", ["-u"], [Rom("t1.rom", good)],
             [("t1.rom", good), ("T1.ROM", other)], [("t1.rom", good)], [("T1.ROM", other)]),
            ("garbage twin of a good rom", ["-g"], [readme],
             [("README.TXT", readme.data), ("readme.txt", GARBAGE)], [("README.TXT", readme.data)], None),
            # The listed content sits in the bad member's twin: the twin is
            # the rom, the other an unknown text.
            ("twin holding the content of a bad rom", ["-b", "-t"], [Rom("t1.rom", listed)],
             [("t1.rom", good[:1000]), ("T1.ROM", listed)], [("T1.ROM", listed)], [("t1.rom", good[:1000])]),
            # The listed rom stands after a twin of other content.
            ("rom after a twin of other content", ["-b", "-u"], [Rom("t1.rom", good)],
             [("T1.ROM", other), ("t1.rom", good)], [("t1.rom", good)], [("T1.ROM", other)]),
            # The twin holds a missing rom's content: renamed into it.
            ("unknown binary twin holding a missing rom", ["-b", "-u"], [Rom("t1.rom", good), Rom("t2.rom", other)],
             [("t1.rom", good), ("T1.ROM", other)], [("t1.rom", good), ("t2.rom", other)], None),
        ]
        for label, switches, roms, held, after, rejected in cases:
            with self.subTest(case=label):
                self.c.cleanup()
                self.c = Collection()
                self.c.zip("rom", "tau", held)
                games = [Game("tau", roms)]
                self.run_ok(["-r"] + switches, games)
                self.assert_members("roms/tau.zip", dict(after))
                if rejected is None:
                    self.assertFalse(self.c.exists("unknown/tau.zip"))
                else:
                    self.assert_members("unknown/tau.zip", dict(rejected))
                digest = self.c.digest()
                plan, _ = self.run_ok(["-r", "-n"] + switches, games)
                _, err = self.run_ok(["-r"] + switches, games)
                self.assertEqual((plan, log_lines(err)), ("", []))
                self.assertEqual(self.c.digest(), digest)


E1, NOTES = blob("e1", 512), b"notes that nobody knows\n" * 5


def unknown_members_collection(c):
    c.zip("rom", "epsilon", [("e1.rom", E1), ("extra.bin", blob("extra", 1024)), ("notes.txt", NOTES),
                             ("readme.txt", GARBAGE)], writer="infozip")


class UnknownMembers(CollectionCase):
    games = [Game("epsilon", [Rom("e1.rom", E1)])]

    def test_binary_and_text_move_to_the_reject_zip_and_garbage_goes(self):
        unknown_members_collection(self.c)
        _, err = self.run_ok(["-r", "-u", "-t", "-g"], self.games)
        self.assertEqual(log_lines(err), [
            "log: load roms/epsilon.zip",
            "log: move roms/epsilon.zip/extra.bin to unknown/epsilon.zip/extra.bin",
            "log: move roms/epsilon.zip/notes.txt to unknown/epsilon.zip/notes.txt",
            "log: remove roms/epsilon.zip/readme.txt",
            "log: save unknown/epsilon.zip",
            "log: save roms/epsilon.zip",
        ])
        self.assert_members("roms/epsilon.zip", {"e1.rom": E1})
        self.assert_members("unknown/epsilon.zip", {"extra.bin": blob("extra", 1024), "notes.txt": NOTES})

    def test_each_switch_acts_alone(self):
        cases = [("-u", {"e1.rom", "notes.txt", "readme.txt"}, {"extra.bin"}),
                 ("-t", {"e1.rom", "extra.bin", "readme.txt"}, {"notes.txt"}),
                 ("-g", {"e1.rom", "extra.bin", "notes.txt"}, None)]
        for switch, kept, rejected in cases:
            with self.subTest(switch=switch):
                unknown_members_collection(self.c)
                if self.c.exists("unknown/epsilon.zip"):
                    os.remove(self.c.path("unknown/epsilon.zip"))
                self.run_ok(["-r", switch], self.games)
                self.assertEqual({m[0] for m in self.c.members("roms/epsilon.zip")}, kept)
                if rejected is None:
                    self.assertFalse(self.c.exists("unknown/epsilon.zip"))
                else:
                    self.assertEqual({m[0] for m in self.c.members("unknown/epsilon.zip")}, rejected)

    def test_plan_lines(self):
        unknown_members_collection(self.c)
        before = self.c.digest()
        out, err = self.run_ok(["-r", "-n", "-u", "-t", "-g"], self.games)
        self.assertEqual(log_lines(err), [])
        self.assertEqual(self.c.digest(), before)
        self.assertEqual(out, "\n".join([
            "rom_zip roms/epsilon.zip",
            plan_line("remove", "binary", 1024, crc(blob("extra", 1024)), "extra.bin"),
            plan_line("remove", "text", len(NOTES), crc(NOTES), "notes.txt"),
            plan_line("remove", "garbage", 68, 0xEC543FE4, "readme.txt"),
            "", ""]))

    def test_zip_left_with_only_empty_members_is_deleted(self):
        self.c.zip("rom", "epsilon", [("e1.rom", E1), ("empty.txt", b"")])
        games = [Game("epsilon", [Rom("e9.rom", blob("e9", 64))])]
        _, err = self.run_ok(["-r", "-u"], games)
        self.assertEqual(log_lines(err), [
            "log: load roms/epsilon.zip",
            "log: move roms/epsilon.zip/e1.rom to unknown/epsilon.zip/e1.rom",
            "log: save unknown/epsilon.zip",
            "log: delete roms/epsilon.zip",
        ])
        self.assertFalse(self.c.exists("roms/epsilon.zip"))
        self.assert_members("unknown/epsilon.zip", {"e1.rom": E1})


# The rom_new scenario: S and T are shared by two games each, Z1 and E1 unique.
Z1, S, T, E1_UNIQUE = blob("z1", 1024), blob("shared s", 2048), blob("shared t", 512), blob("e1 unique", 256)


def new_zip_games():
    return [Game("eta", [Rom("e1.rom", E1_UNIQUE), Rom("e2.rom", T)]),
            Game("theta", [Rom("t1.rom", S), Rom("t2.rom", T)]),
            Game("zeta", [Rom("z1.rom", Z1), Rom("z2.rom", S), Rom("z3.rom", size=77, crc_value=0x1234, nodump=True)])]


class NewZips(CollectionCase):
    def setUp(self):
        super().setUp()
        self.c.zip("rom_import", "src", [("s1.bin", Z1), ("s2.bin", S), ("s3.bin", T)])

    def test_zips_for_games_without_one_and_the_gate_of_unique_roms(self):
        _, err = self.run_ok(["-r", "-a"], new_zip_games(), form=xml_list)
        self.assertEqual(log_lines(err), [
            "log: add import/src.zip/s2.bin to new/theta.zip/t1.rom",
            "log: add import/src.zip/s3.bin to new/theta.zip/t2.rom",
            "log: save new/theta.zip",
            "log: add import/src.zip/s1.bin to new/zeta.zip/z1.rom",
            "log: add import/src.zip/s2.bin to new/zeta.zip/z2.rom",
            "log: save new/zeta.zip",
        ])
        # eta's unique rom exists nowhere, so its shared one is not fetched either.
        self.assertFalse(self.c.exists("new/eta.zip"))
        self.assert_members("new/theta.zip", {"t1.rom": S, "t2.rom": T})
        self.assert_members("new/zeta.zip", {"z1.rom": Z1, "z2.rom": S})

    def test_plan_holds_unique_roms_only_where_a_game_has_them(self):
        out, err = self.run_ok(["-r", "-n", "-a"], new_zip_games())
        self.assertEqual(log_lines(err), [])
        self.assertEqual(os.listdir(self.c.path("new")), [])
        self.assertEqual(out.split("\n"), [
            "rom_zip new/theta.zip",
            plan_line("add", "rom_good", 2048, crc(S), "t1.rom", "import/src.zip/s2.bin"),
            plan_line("add", "rom_good", 512, crc(T), "t2.rom", "import/src.zip/s3.bin"),
            "",
            "rom_zip new/zeta.zip",
            plan_line("add", "rom_good", 1024, crc(Z1), "z1.rom", "import/src.zip/s1.bin"),
            "",
            "",
        ])

    def test_existing_new_zip_keeps_another_content_of_a_rom_name(self):
        older = blob("z1 older", 1024)
        self.c.zip("rom_new", "zeta", [("z1.rom", older), ("z2.rom", S)])
        _, err = self.run_ok(["-r", "-a"], new_zip_games())
        self.assertEqual(about(log_lines(err), "zeta"), [
            "log: load new/zeta.zip",
            "log: rename new/zeta.zip/z1.rom to z1.rom.1",
            "log: add import/src.zip/s1.bin to new/zeta.zip/z1.rom",
            # A rom the zip holds already is not replaced by its copy.
            "log: save new/zeta.zip",
        ])
        self.assert_members("new/zeta.zip", {"z1.rom.1": older, "z1.rom": Z1, "z2.rom": S})

    def test_existing_new_zip_keeps_both_twins_of_a_rom_name(self):
        older, oldest = blob("z1 older", 1024), blob("z1 oldest", 1024)
        self.c.zip("rom_new", "zeta", [("Z1.ROM", older), ("z1.rom", oldest)])
        self.run_ok(["-r", "-a"], new_zip_games())
        names = [name for name, _, _ in self.c.members("new/zeta.zip")]
        self.assertEqual(len(names), len(set(names)), names)
        self.assertEqual(sorted(self.c.members("new/zeta.zip")), sorted([
            ("Z1.ROM.2", crc(older), 1024), ("z1.rom.1", crc(oldest), 1024), ("z1.rom", crc(Z1), 1024),
            ("z2.rom", crc(S), 2048)]))
        self.assertTrue(zip_is_sound(self.c.path("new/zeta.zip")))

    def test_read_only_zip_in_rom_new_that_lacks_roms_says_so(self):
        self.c.zip("rom_new", "zeta", [("z1.rom", Z1)])
        self.read_only("new/zeta.zip")
        before = self.c.digest()["new/zeta.zip"]
        for switches in (["-r", "-a", "-n"], ["-r", "-a"]):
            with self.subTest(switches=switches):
                _, err = self.run_ok(switches, new_zip_games())
                self.assertIn("warning: not repairing new/zeta.zip, it is read-only", err.splitlines())
        self.assertEqual(self.c.digest()["new/zeta.zip"], before)

    def test_read_only_incomplete_zip_gets_a_new_one_only_for_a_rom_it_lacks(self):
        # eta's zip lacks e2, which import holds; iota's lacks i2, held
        # nowhere, so a new zip could hold only what iota's zip holds.
        i1, i2 = blob("i1", 1024), blob("i2", 512)
        games = [Game("eta", [Rom("e1.rom", E1_UNIQUE), Rom("e2.rom", T)]),
                 Game("iota", [Rom("i1.rom", i1), Rom("i2.rom", i2)])]
        self.c.zip("rom", "eta", [("e1.rom", E1_UNIQUE)])
        self.c.zip("rom", "iota", [("i1.rom", i1)])
        for rel in ("roms/eta.zip", "roms/iota.zip"):
            self.read_only(rel)
        out, err = self.run_ok(["-r", "-a", "-n"], games)
        self.assertEqual(log_lines(err), [])
        self.assertEqual(out.split("\n"), [
            "rom_zip new/eta.zip",
            plan_line("add", "rom_good", 256, crc(E1_UNIQUE), "e1.rom", "roms/eta.zip/e1.rom"),
            plan_line("add", "rom_good", 512, crc(T), "e2.rom", "import/src.zip/s3.bin"),
            "",
            "",
        ])
        _, err = self.run_ok(["-r", "-a"], games)
        self.assertEqual(log_lines(err), [
            "log: add roms/eta.zip/e1.rom to new/eta.zip/e1.rom",
            "log: add import/src.zip/s3.bin to new/eta.zip/e2.rom",
            "log: save new/eta.zip",
        ])
        self.assertEqual(os.listdir(self.c.path("new")), ["eta.zip"])
        self.assert_members("new/eta.zip", {"e1.rom": E1_UNIQUE, "e2.rom": T})
        before = self.c.digest()
        _, err = self.run_ok(["-r", "-a"], games)
        self.assertEqual([line for line in log_lines(err) if not line.startswith("log: load ")], [])
        self.assertEqual(self.c.digest(), before)

    def test_usable_zip_stops_a_new_one_and_a_read_only_bad_zip_does_not(self):
        games = new_zip_games()
        self.c.zip("rom", "theta", [("t1.rom", blob("t1 bad", 2048))])
        self.c.zip("rom", "zeta", [("z1.rom", blob("z1 bad", 1024))])
        self.read_only("roms/zeta.zip")
        before = self.c.members("roms/zeta.zip")
        _, err = self.run_ok(["-r", "-a"], games)
        self.assertFalse(self.c.exists("new/theta.zip"))
        self.assert_members("new/zeta.zip", {"z1.rom": Z1, "z2.rom": S})
        self.assertEqual(self.c.members("roms/zeta.zip"), before)
        self.assertEqual(about(log_lines(err), "roms/"), [])


class UnknownZips(CollectionCase):
    def test_zips_of_no_game_and_of_a_game_without_roms_move_to_rom_unknown(self):
        x1, x2, q = blob("x1", 1024), blob("x2", 1024), blob("q", 300)
        games = [Game("alpha", [Rom("a1.rom", A1)]), Game("voices", samples=["hello"])]
        self.c.zip("rom", "alpha", [("a1.rom", A1)])
        self.c.zip("rom", "stray", [("x.bin", x1), ("X.BIN", x2)])
        self.c.zip("rom", "voices", [("q.bin", q)], writer="infozip")
        _, err = self.run_ok(["-r", "-d"], games)
        lines = log_lines(err)
        self.assertEqual(about(lines, "stray"), [
            "log: load roms/stray.zip",
            "log: move roms/stray.zip/x.bin to unknown/stray.zip/x.bin",
            # Names equal but for case: both move in one run, the second
            # under a free name.
            "log: move roms/stray.zip/X.BIN to unknown/stray.zip/X.BIN.1",
            "log: save unknown/stray.zip",
            "log: delete roms/stray.zip",
        ])
        self.assertEqual(about(lines, "voices"), [
            "log: load roms/voices.zip",
            "log: move roms/voices.zip/q.bin to unknown/voices.zip/q.bin",
            "log: save unknown/voices.zip",
            "log: delete roms/voices.zip",
        ])
        self.assertEqual(len(lines), 9)
        self.assertFalse(self.c.exists("roms/stray.zip"))
        self.assert_members("unknown/stray.zip", {"x.bin": x1, "X.BIN.1": x2})
        self.assertFalse(self.c.exists("roms/voices.zip"))
        self.assert_members("unknown/voices.zip", {"q.bin": q})
        self.assert_members("roms/alpha.zip", {"a1.rom": A1})

    def test_unknown_zip_keeps_a_member_whose_name_the_destination_holds_otherwise(self):
        old, new = blob("old", 700), blob("new", 700)
        self.c.zip("rom", "stray", [("m.bin", new)])
        self.c.zip("rom_unknown", "stray", [("M.BIN", old)])
        _, err = self.run_ok(["-r", "-d"], [Game("alpha", [Rom("a1.rom", A1)])])
        self.assertEqual(log_lines(err), [
            "log: load roms/stray.zip",
            "log: load unknown/stray.zip",
            "log: move roms/stray.zip/m.bin to unknown/stray.zip/m.bin.1",
            "log: save unknown/stray.zip",
            "log: delete roms/stray.zip",
        ])
        self.assert_members("unknown/stray.zip", {"M.BIN": old, "m.bin.1": new})


class Purge(CollectionCase):
    def test_members_that_a_rom_directory_holds_leave_the_unknown_zips(self):
        q = blob("q", 900)
        self.c.zip("rom", "alpha", [("a1.rom", A1)])
        self.c.zip("rom_unknown", "old", [("p.bin", A1), ("q.bin", q)])
        self.c.zip("rom_unknown", "dup", [("r.bin", A1)], writer="infozip")
        games = [Game("alpha", [Rom("a1.rom", A1)])]
        _, err = self.run_ok(["-r", "-g"], games)
        lines = log_lines(err)
        self.assertEqual(about(lines, "old"), [
            "log: load unknown/old.zip", "log: remove unknown/old.zip/p.bin", "log: save unknown/old.zip"])
        self.assertEqual(about(lines, "dup"), [
            "log: load unknown/dup.zip", "log: remove unknown/dup.zip/r.bin", "log: delete unknown/dup.zip"])
        self.assertEqual(len(lines), 6)
        self.assert_members("unknown/old.zip", {"q.bin": q})
        self.assertFalse(self.c.exists("unknown/dup.zip"))

    def test_no_purge_under_plan_or_for_a_read_only_zip(self):
        self.c.zip("rom", "alpha", [("a1.rom", A1)])
        self.c.zip("rom_unknown", "old", [("p.bin", A1)])
        games = [Game("alpha", [Rom("a1.rom", A1)])]
        out, err = self.run_ok(["-r", "-n", "-g"], games)
        self.assertEqual((out, log_lines(err)), ("", []))
        self.read_only("unknown/old.zip")
        _, err = self.run_ok(["-r", "-g"], games)
        self.assertEqual(log_lines(err), [])
        self.assertEqual(err, "warning: not purging unknown/old.zip, it is read-only\n")
        self.assert_members("unknown/old.zip", {"p.bin": A1})


class ReadOnly(CollectionCase):
    def test_read_only_zip_is_left_alone_but_still_planned(self):
        good = blob("b good", 1024)
        games = [Game("beta", [Rom("b1.rom", good)])]
        self.c.zip("rom", "beta", [("b1.rom", blob("b bad", 1024)), ("extra.bin", blob("x", 2048)),
                                   ("readme.txt", GARBAGE)])
        self.c.zip("rom_import", "src", [("s.bin", good)])
        self.read_only("roms/beta.zip")
        before = self.c.digest()
        left_alone = ["warning: not repairing roms/beta.zip, it is read-only"]
        out, err = self.run_ok(["-r", "-b", "-u", "-t", "-g", "-n"], games)
        self.assertEqual(out.splitlines()[0], "rom_zip roms/beta.zip")
        self.assertEqual(len(out.splitlines()), 5)
        self.assertEqual(err.splitlines(), left_alone)
        _, err = self.run_ok(["-r", "-b", "-u", "-t", "-g", "-d"], games)
        self.assertEqual(err.splitlines(), left_alone)
        self.assertEqual(self.c.digest(), before)
        self.assertFalse(self.c.exists("unknown/beta.zip"))

    def test_read_only_zip_that_needs_nothing_gets_no_warning(self):
        games = [Game("beta", [Rom("b1.rom", A1)])]
        self.c.zip("rom", "beta", [("b1.rom", A1)])
        self.read_only("roms/beta.zip")
        _, err = self.run_ok(["-R"], games)
        self.assertEqual(err, "")

    def test_read_only_unknown_zip_is_not_moved_and_says_so(self):
        self.c.zip("rom", "stray", [("s.bin", A2), ("t.bin", A3)])
        self.read_only("roms/stray.zip")
        before = self.c.digest()
        for switches in (["-r", "-d", "-n"], ["-r", "-d"]):
            with self.subTest(switches=switches):
                # Nothing is planned that the act would not do.
                out, err = self.run_ok(switches, [Game("alpha", [Rom("a1.rom", A1)])])
                self.assertEqual(out, "")
                self.assertEqual(err.splitlines(),
                                 ["warning: not moving roms/stray.zip to unknown/stray.zip, it is read-only"])
        self.assertEqual(self.c.digest(), before)


def tool_zip(path, name, data, command, more=()):
    """A zip written by an outside tool: command is the argument list before
    the archive and member names; more, further (name, data) members."""
    stage = os.path.dirname(path)
    names = []
    for member, content in [(name, data)] + list(more):
        with open(os.path.join(stage, member), "wb") as f:
            f.write(content)
        names.append(member)
    subprocess.run(command + [os.path.basename(path)] + names, cwd=stage, check=True, capture_output=True)
    for member in names:
        os.remove(os.path.join(stage, member))


# Archives whose members this layer cannot carry into another zip: a zip64
# archive, an encrypted member, a method it does not write (7z's LZMA needs
# data that compresses, or 7z stores it).
UNCOPYABLE = [
    ("zip64 archive", "zip", ["zip", "-q", "-fz"], blob("c zip64", 3000)),
    ("encrypted member", "zip", ["zip", "-q", "-P", "secret"], blob("c encrypted", 3000)),
    ("LZMA member", "7z", ["7z", "a", "-tzip", "-mm=LZMA"], b"a line that compresses well\n" * 120),
]


class UncopyableSources(CollectionCase):
    """A member that cannot be copied is never offered as a source: the plan
    names none and the act ends nothing."""

    def test_no_source_is_planned_or_taken(self):
        for label, tool, command, data in UNCOPYABLE:
            with self.subTest(source=label):
                if shutil.which(tool) is None:
                    self.skipTest("%s is not installed (scripts/install-deps.sh)" % tool)
                self.c.cleanup()
                self.c = Collection()
                tool_zip(self.c.path("import", "src.zip"), "c.bin", data, command)
                self.c.zip("rom", "gamea", [("a.rom", A1)])
                # gameb has no zip: -a would make one from the same source.
                games = [Game("gamea", [Rom("a.rom", A1), Rom("c.rom", data)]), Game("gameb", [Rom("x.rom", data)])]
                before = self.c.digest()
                out, err = self.run_ok(["-R", "-n"], games)
                self.assertEqual((out, log_lines(err)), ("", []))
                _, err = self.run_ok(["-R"], games)
                self.assertEqual(log_lines(err), [])
                self.assertEqual(self.c.digest(), before)

    def test_the_purge_keeps_a_copy_that_no_other_member_can_give(self):
        # The game's zip holds the rom in a member that cannot be copied out:
        # the plain copy in the rom_unknown zip is the only one that can.
        for label, tool, command, data in UNCOPYABLE:
            with self.subTest(holder=label):
                if shutil.which(tool) is None:
                    self.skipTest("%s is not installed (scripts/install-deps.sh)" % tool)
                self.c.cleanup()
                self.c = Collection()
                tool_zip(self.c.path("roms", "gamea.zip"), "c.rom", data, command)
                self.c.zip("rom_unknown", "stray", [("c.bin", data), ("a.bin", A1)])
                self.c.zip("rom", "gameb", [("a.rom", A1)])
                games = [Game("gamea", [Rom("c.rom", data)]), Game("gameb", [Rom("a.rom", A1)])]
                self.run_ok(["-R"], games)
                self.assert_members("unknown/stray.zip", {"c.bin": data})
                self.assertTrue(zip_is_sound(self.c.path("unknown/stray.zip")))

    def test_members_that_cannot_be_copied_stay_in_their_zip(self):
        # A rewritable zip holding an LZMA member (a text): -t and -d leave that
        # member where it is, with a warning, and move the others.
        if shutil.which("7z") is None:
            self.skipTest("7z is not installed (scripts/install-deps.sh)")
        _, _, _, lzma = UNCOPYABLE[2]
        games = [Game("alpha", [Rom("a1.rom", A1)])]
        # 7z stores the data that does not compress.
        tool_zip(self.c.path("roms/alpha.zip"), "l.bin", lzma, ["7z", "a", "-tzip", "-mm=LZMA"], [("a1.rom", A1)])
        tool_zip(self.c.path("roms/stray.zip"), "l.bin", lzma, ["7z", "a", "-tzip", "-mm=LZMA"], [("s.bin", A2)])
        alpha_before = self.c.digest()["roms/alpha.zip"]
        plan, err_plan = self.run_ok(["-r", "-n", "-t", "-d"], games)
        self.assertNotIn("l.bin", plan)
        _, err = self.run_ok(["-r", "-t", "-d"], games)
        for e in (err_plan, err):
            self.assertEqual([line for line in e.splitlines() if line.startswith("warning: ")], [
                "warning: not moving roms/alpha.zip/l.bin to unknown/alpha.zip, the member cannot be copied",
                "warning: not moving roms/stray.zip/l.bin to unknown/stray.zip, the member cannot be copied",
            ])
        self.assertEqual(self.c.digest()["roms/alpha.zip"], alpha_before)
        # unzip reads no LZMA: the rewritten zip is checked by zipfile alone.
        with zipfile.ZipFile(self.c.path("roms/stray.zip")) as z:
            self.assertIsNone(z.testzip())
        self.assertEqual(self.c.members("roms/stray.zip"), [("l.bin", crc(lzma), len(lzma))])
        self.assert_members("unknown/stray.zip", {"s.bin": A2})

    def test_unknown_zip_that_cannot_be_rewritten_is_left_with_a_warning(self):
        tool_zip(self.c.path("roms", "stray.zip"), "s.bin", A2, ["zip", "-q", "-fz"])
        before = self.c.digest()
        for switches in (["-r", "-d", "-n"], ["-r", "-d"]):
            with self.subTest(switches=switches):
                out, err = self.run_ok(switches, [Game("alpha", [Rom("a1.rom", A1)])])
                self.assertEqual((out, log_lines(err)), ("", []))
                self.assertEqual(err, "warning: not moving roms/stray.zip to unknown/stray.zip,"
                                      " an archive that cannot be rewritten\n")
        self.assertEqual(self.c.digest(), before)


class ReadOnlyReceivers(CollectionCase):
    """A reject or unknown destination zip that its owner made read-only
    receives nothing: the member stays where it is and the run goes on."""

    def test_nothing_moves_into_a_read_only_zip(self):
        bad = blob("a1 bad", 1024)
        self.c.zip("rom", "alpha", [("a1.rom", bad), ("extra.bin", A3)])
        self.c.zip("rom", "stray", [("s.bin", A4)])
        self.c.zip("rom_import", "src", [("s.bin", A1)])
        self.c.zip("rom_unknown", "alpha", [("old.bin", A2)])
        self.c.zip("rom_unknown", "stray", [("old.bin", A2)])
        self.read_only("unknown/alpha.zip")
        self.read_only("unknown/stray.zip")
        before = self.c.digest()
        games = [Game("alpha", [Rom("a1.rom", A1)])]
        for switches in (["-R", "-n"], ["-R"]):
            with self.subTest(switches=switches):
                out, err = self.run_ok(switches, games)
                self.assertEqual(out, "")
                self.assertEqual(log_lines(err), [])
                self.assertEqual(sorted(line for line in err.splitlines() if line.startswith("warning: ")), [
                    # The bad rom cannot be displaced, so it is not repaired.
                    "warning: not moving roms/alpha.zip/a1.rom to unknown/alpha.zip, unknown/alpha.zip is read-only",
                    "warning: not moving roms/alpha.zip/extra.bin to unknown/alpha.zip,"
                    " unknown/alpha.zip is read-only",
                    "warning: not moving roms/stray.zip/s.bin to unknown/stray.zip, unknown/stray.zip is read-only",
                ])
        self.assertEqual(self.c.digest(), before)


class DeletedZips(CollectionCase):
    def test_zip_deleted_in_the_pass_is_no_source(self):
        # a0.zip keeps only an empty member once -u moves its content away
        # and is deleted; later games want an empty rom that only it held.
        empty = Rom("z.rom", b"")
        games = [Game("a0", [Rom("e1.rom", E1)]), Game("b0", [Rom("b.rom", A1), empty]),
                 Game("c0", [empty, Rom("c.rom", A2)])]
        self.c.zip("rom", "a0", [("e.bin", A3), ("empty.txt", b"")])
        self.c.zip("rom", "b0", [("b.rom", A1)])
        self.c.zip("rom_import", "src", [("c.bin", A2)])
        _, err = self.run_ok(["-r", "-u", "-b", "-a"], games)
        self.assertFalse(self.c.exists("roms/a0.zip"))
        self.assertEqual(about(log_lines(err), "z.rom"), [])
        self.assert_members("roms/b0.zip", {"b.rom": A1})
        self.assert_members("new/c0.zip", {"c.rom": A2})
        self.assert_all_sound()


# Names from the list that must never become paths.
UNSAFE = ["../evil", "sub/evil", "back\\evil", "", ".", "..", "n" * 252]


class UnsafeGameNames(CollectionCase):
    def test_unsafe_names_get_no_zip_and_one_warning_each(self):
        u1, u2, junk = blob("u1", 1024), blob("u2", 1024), blob("junk", 4096)
        games = [Game(name, [Rom("u1.rom", u1)]) for name in UNSAFE] + [Game("fine", [Rom("u2.rom", u2)])]
        self.c.zip("rom_import", "src", [("u1.bin", u1), ("u2.bin", u2)])
        # Zips whose base names are games "." and "back\evil".
        self.c.zip("rom", ".", [("junk.bin", junk)])
        self.c.zip("rom", "back\\evil", [("junk.bin", junk)])
        before = self.c.digest()
        status, out, err = self.c.run(["-R", "-t", "-n"], xml_list(games))
        self.assertEqual(status, 0, err)
        self.assertNotIn("n" * 252, out)
        status, out, err = self.c.run(["-R", "-t"], xml_list(games))
        self.assertEqual(status, 0, err)
        warnings = sorted(line for line in err.splitlines() if line.startswith("warning: "))
        self.assertEqual(warnings, sorted(
            'warning: game "%s" has a name that cannot be a file name: no zip is made or moved for it' % name
            for name in UNSAFE))
        after = self.c.digest()
        self.assertEqual(sorted(set(after) - set(before)), ["new/fine.zip"])
        self.assertEqual({k: v for k, v in after.items() if k in before}, before)
        self.assertEqual(log_lines(err), ["log: add import/src.zip/u2.bin to new/fine.zip/u2.rom",
                                          "log: save new/fine.zip"])


class TwoMembersOfOneName(CollectionCase):
    """Python's zipfile writes a member again under its name when it appends
    it once more. Such a zip is classified, reported and left as it is: it is
    not rewritten and nothing moves into or out of it. Every run that lists
    or opens it (a check, a plan, a repair with nothing to refuse, the sample
    pass) names it and the name once, in one warning, and says nothing more
    of it; the run goes on with the other zips."""

    def test_zip_is_left_unchanged_said_once_and_the_run_goes_on(self):
        games = [Game("alpha", [Rom("a1.rom", A1), Rom("a2.rom", A2)]), Game("beta", [Rom("b1.rom", A3)]),
                 Game("gamma", [Rom("g.rom", A1)]), Game("zeta", [Rom("z.rom", A3)]),
                 Game("boom", [Rom("boom.1", blob("boom.1", 64))], samples=["bang.wav"])]
        # The zip, its members, the name borne twice. gamma's first member is
        # the good rom (the second, unknown, would move out); zeta has only
        # its zip in rom_new, which -a opens. Names that differ only in case
        # (alpha's x.bin, boom's bang.wav) change nothing of that.
        twins = [("roms/alpha.zip", [("a1.rom", A1), ("a2.rom", A2_BAD), ("a2.rom", A2), ("x.bin", A4),
                                     ("X.BIN", blob("x twin", 2048))], "a2.rom"),
                 ("roms/stray.zip", [("s.bin", A4), ("s.bin", A1)], "s.bin"),
                 ("roms/gamma.zip", [("g.rom", A1), ("g.rom", A4)], "g.rom"),
                 ("unknown/old.zip", [("p.bin", A1), ("p.bin", A2)], "p.bin"),
                 ("new/zeta.zip", [("z.rom", A4), ("z.rom", A2)], "z.rom"),
                 ("samples/boom.zip", [("bang.wav", A4), ("bang.wav", A2), ("Bang.WAV", blob("bang twin", 512))],
                  "bang.wav")]
        said = {rel: "warning: not changing %s, two of its members are named %s" % (rel, name)
                for rel, _, name in twins}
        listed = [said["roms/alpha.zip"], said["roms/stray.zip"], said["roms/gamma.zip"]]
        fixing = listed + [said["unknown/old.zip"]]
        # The runs and the zips each lists or opens.
        runs = [(["-r", "-p"], listed), (["-r", "-P"], listed), (["-r", "-n", "-u"], fixing),
                (["-R", "-n"], fixing + [said["new/zeta.zip"]]), (["-R", "-t"], fixing + [said["new/zeta.zip"]]),
                (["-s", "-p"], [said["samples/boom.zip"]]), (["-S", "-n"], [said["samples/boom.zip"]]),
                (["-S"], [said["samples/boom.zip"]])]
        directories = {"roms": "rom", "unknown": "rom_unknown", "new": "rom_new", "samples": "sample"}
        for args, expected in runs:
            with self.subTest(args=args):
                self.c.cleanup()
                self.c = Collection(keys=("rom", "rom_unknown", "rom_new", "rom_import", "sample", "sample_unknown"))
                with warnings.catch_warnings():
                    warnings.filterwarnings("ignore", "Duplicate name", UserWarning)
                    for rel, held, _ in twins:
                        directory, name = rel.split("/")
                        self.c.zip(directories[directory], name[:-4], held)
                self.c.zip("rom", "beta", [("b1.rom", blob("b bad", 4096))])
                self.c.zip("rom_import", "src", [("s.bin", A3)])
                zips = [rel for rel, _, _ in twins]
                before = {rel: digest for rel, digest in self.c.digest().items() if rel in zips}
                out, err = self.run_ok(args, games, xml_list)
                warned = [line for line in err.splitlines() if line.startswith("warning: ")]
                self.assertEqual(sorted(warned), sorted(expected))
                self.assertEqual({rel: digest for rel, digest in self.c.digest().items() if rel in zips}, before)
                if "-R" in args and "-n" not in args:
                    self.assert_members("roms/beta.zip", {"b1.rom": A3})
                if "-n" not in args and len(args) == 1:
                    after = self.c.digest()
                    _, err = self.run_ok(args, games, xml_list)
                    self.assertEqual(sorted(line for line in err.splitlines() if line.startswith("warning: ")),
                                     sorted(expected))
                    self.assertEqual(self.c.digest(), after)
                if args == ["-r", "-p"]:
                    self.assertIn("roms/alpha.zip", out)


class TwoPathsToOneZip(CollectionCase):
    """A clone's zip that is a link to its parent's zip (or the parent's a
    link to the clone's) is one archive: it is loaded once, by the path that
    is no symbolic link (of two hard links, the one listed first), and the
    other path is named in a warning and left alone: its game has no zip, so
    -a makes it one in rom_new. No run ends, no content is lost, and the plan
    names the zips the act changes."""

    def test_one_archive_whatever_the_link(self):
        p1, p2, c2 = blob("p1", 1000), blob("p2", 1200), blob("c2", 900)
        games = [Game("parent", [Rom("p1.rom", p1), Rom("p2.rom", p2)]),
                 Game("clone", [Rom("p1.rom", p1), Rom("c2.rom", c2)], cloneof="parent", romof="parent")]
        # The file, the path that leads to it too, and how.
        for real, other, link in (("parent", "clone", os.symlink), ("clone", "parent", os.symlink),
                                  ("parent", "clone", os.link)):
            with self.subTest(file=real, link=link.__name__):
                self.c.cleanup()
                self.c = Collection()
                self.c.zip("rom", real, [("p1.rom", p1), ("p2.rom", blob("p2 bad", 1200)),
                                         ("c2.rom", blob("c2 bad", 900))])
                self.c.zip("rom_import", "src", [("x.bin", p2), ("y.bin", c2)])
                link(real + ".zip" if link is os.symlink else self.c.path("roms", real + ".zip"),
                     self.c.path("roms", other + ".zip"))
                before = self.c.contents()
                out, err = self.run_ok(["-R", "-n"], games)
                # Of two hard links, the one listed first is loaded.
                loaded = [line.split()[1] for line in out.splitlines() if line.startswith("rom_zip roms/")]
                self.assertEqual(len(loaded), 1, out)
                skipped = ({"roms/parent.zip", "roms/clone.zip"} - set(loaded)).pop()
                if link is os.symlink:
                    self.assertEqual(loaded, ["roms/%s.zip" % real])
                warning = "warning: %s is the same file as %s, ignoring it" % (skipped, loaded[0])
                self.assertEqual([line for line in err.splitlines() if line.startswith("warning: ")], [warning])
                _, err = self.run_ok(["-R"], games)
                self.assertIn(warning, err.splitlines())
                saved = [line[len("log: save "):] for line in log_lines(err)
                         if line.startswith(("log: save roms/", "log: save new/"))]
                self.assertEqual(saved, loaded + ["new/%s.zip" % skipped[len("roms/"):-len(".zip")]])
                self.assert_all_sound()
                after = self.c.contents()
                self.assertEqual([content for content in before if after[content] == 0], [])
                if link is os.link:
                    # The rewrite made the loaded path a file of its own; the
                    # other keeps the old file, its game's zip from now on.
                    self.assertEqual(os.stat(self.c.path("roms/parent.zip")).st_nlink, 1)
                    self.run_ok(["-R"], games)
                    self.assert_all_sound()
                settled = self.c.digest()
                self.run_ok(["-R"], games)
                self.assertEqual(self.c.digest(), settled)
                after = self.c.contents()
                self.assertEqual([content for content in before if after[content] == 0], [])


UNICODE_PATH, UNICODE_COMMENT = 0x7075, 0x6375


def unicode_field(field_id, stated, text):
    """An Info-ZIP Unicode Path or Comment field: version 1, the CRC-32 of
    the name or comment the header states, and that text in UTF-8."""
    data = struct.pack("<BI", 1, crc(stated)) + text.encode("utf-8")
    return struct.pack("<HH", field_id, len(data)) + data


def unicode_named_zip(path, members):
    """members: (name, data), the names written in code page 437 as old
    archivers did, with Unicode Path and Comment fields in both records that
    state the UTF-8 name and comment. zipfile writes a name it cannot write
    in ASCII as UTF-8, so such a name is first written as an ASCII stand-in
    of its length and then patched in place."""
    patches = []
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for i, (name, data) in enumerate(members):
            raw = name.encode("cp437")
            stand_in = name if raw.isascii() else ("Q%d" % i).ljust(len(raw), "Q")
            comment = "n\u00b0%d" % i
            info = zipfile.ZipInfo(stand_in)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.comment = comment.encode("cp437")
            info.extra = (unicode_field(UNICODE_PATH, raw, name) +
                          unicode_field(UNICODE_COMMENT, info.comment, comment))
            z.writestr(info, data)
            if stand_in != name:
                patches.append((stand_in.encode(), raw))
    with open(path, "rb") as f:
        content = f.read()
    for stand_in, raw in patches:
        assert content.count(stand_in) == 2, stand_in
        content = content.replace(stand_in, raw)
    with open(path, "wb") as f:
        f.write(content)


def central_field_ids(path):
    """The ids of the fields of each central record's extra, by name."""
    ids = {}
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            extra, found = info.extra, []
            while len(extra) >= 4:
                field_id, length = struct.unpack("<HH", extra[:4])
                found.append(field_id)
                extra = extra[4 + length:]
            ids[info.filename] = found
    return ids


class UnicodeNamesRewritten(CollectionCase):
    """An old archiver wrote a name in code page 437 and its Unicode form in
    an extra field of both records. A rewritten zip (a member kept, or one
    copied from such a zip) reads cleanly: no central record states another
    name or comment than the ones its member is written with."""

    def test_rewritten_and_new_zips_pass_both_readers(self):
        kept = blob("kept", 700)
        unicode_named_zip(self.c.path("roms/alpha.zip"),
                          [("a1.rom", A1), ("a2.rom", A2_BAD), ("caf\u00e9.txt", kept)])
        unicode_named_zip(self.c.path("import/src.zip"), [("\u00e9a2.bin", A2), ("\u00e9z1.bin", Z1)])
        for rel in ("roms/alpha.zip", "import/src.zip"):
            self.assertTrue(zip_is_sound(self.c.path(rel)), rel)
        games = [Game("alpha", [Rom("a1.rom", A1), Rom("a2.rom", A2)]), Game("zeta", [Rom("z1.rom", Z1)])]
        self.run_ok(["-r", "-b", "-a"], games)
        for rel in ("roms/alpha.zip", "new/zeta.zip"):
            with self.subTest(zip=rel):
                p = subprocess.run(["unzip", "-t", self.c.path(rel)], capture_output=True)
                self.assertEqual(p.returncode, 0, (p.stdout + p.stderr).decode("latin-1"))
                self.assertTrue(zip_is_sound(self.c.path(rel)), rel)
                for name, ids in central_field_ids(self.c.path(rel)).items():
                    self.assertNotIn(UNICODE_PATH, ids, name)
                    self.assertNotIn(UNICODE_COMMENT, ids, name)
        self.assertEqual(self.c.members("roms/alpha.zip"), sorted(
            [("a1.rom",) + key(A1), ("a2.rom",) + key(A2), ("caf\u00e9.txt".encode("cp437").decode("cp437"),) + key(kept)]))


class NoLoss(CollectionCase):
    """Every content a repairing run finds is still somewhere afterwards,
    but for garbage and the copies the purge drops."""

    @unittest.skipUnless(shutil.which("strace"), "strace (Debian package strace) is not installed")
    def test_failed_save_of_the_repaired_zip_after_the_reject_zip_loses_nothing(self):
        good, bad, g2 = blob("g1", 2048), blob("g1 bad", 2048), blob("g2", 512)
        games = [Game("gamma", [Rom("g1.rom", good), Rom("g2.rom", g2)])]
        # The good copy waits in the reject zip under the rom's own name,
        # the zip holding a bad member of that name or none.
        cases = [("bad", [("g1.rom", bad), ("g2.rom", g2)]), ("missing", [("g2.rom", g2)])]
        for case, held in cases:
            with self.subTest(case=case):
                self.c.cleanup()
                self.c = Collection()
                self.c.zip("rom", "gamma", held)
                self.c.zip("rom_unknown", "gamma", [("g1.rom", good)])
                # The temporary file of the repaired zip cannot be created,
                # so its save fails after the reject zip's.
                args = ["-r", "-b"]
                refused = "inject=openat:error=EACCES:when=%d" % strace_count(
                    self.c.root, args, info_list(games), "openat", "roms/.trovask-")
                before_zip = self.c.members("roms/gamma.zip")
                before = set(self.c.contents())
                p = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=openat", "-e", refused,
                                    TROVASK] + args, input=info_list(games), cwd=self.c.root, capture_output=True,
                                   timeout=120, env=traced_env())
                status, err = p.returncode, p.stderr.decode()
                self.assertEqual(status, 1, err)
                self.assertRegex(err.splitlines()[-1],
                                 r"^Failed open for writing of roms%s \(Permission denied\) saving roms/gamma\.zip"
                                 r" scanning rom roms/gamma\.zip \[at void zip::save\(\):zip:\d+\]$" % TEMPORARY_IN)
                self.assertEqual(self.c.members("roms/gamma.zip"), before_zip)
                self.assertEqual(before - set(self.c.contents()), set())
                self.assertIn(("g1.rom", crc(good), len(good)), self.c.members("unknown/gamma.zip"))
                self.assert_all_sound()

    def test_every_content_survives_a_full_repair(self):
        fetch_collection(self.c)
        unknown_members_collection(self.c)
        self.c.zip("rom_import", "src", [("s1.bin", Z1), ("s2.bin", S), ("s3.bin", T)])
        self.c.zip("rom", "stray", [("x.bin", blob("x1", 1024)), ("X.BIN", blob("x2", 1024))])
        self.c.zip("rom", "gamma", [("g1.rom", blob("g1 bad", 2048))])
        self.c.zip("rom_unknown", "gamma", [("G1.ROM", blob("g1", 2048)), ("old.bin", blob("old", 99))])
        self.c.zip("rom_unknown", "stray", [("X.bin", blob("x3", 1024))])
        games = fetch_games() + new_zip_games() + [Game("epsilon", [Rom("e1.rom", E1)]),
                                                   Game("gamma", [Rom("g1.rom", blob("g1", 2048))])]
        before = set(self.c.contents())
        before.discard(key(GARBAGE))
        # A damaged zip is renamed even under -n, and that is all that changes.
        with open(self.c.path("roms/broken.zip"), "wb") as f:
            f.write(b"PK\x05\x06 but not a zip")
        digest = self.c.digest()
        digest["roms/broken.bad"] = digest.pop("roms/broken.zip")
        out, err = self.run_ok(["-R", "-t", "-n"], games)
        self.assertEqual(self.c.digest(), digest)
        self.assertEqual(log_lines(err), [])
        self.assertTrue(out)
        for _ in range(2):
            self.run_ok(["-R", "-t"], games)
            self.assert_all_sound()
            after = set(self.c.contents())
            self.assertEqual(before - after, set())
            self.assertNotIn(key(GARBAGE), after)
            self.assertEqual(temporaries(self.c.root), [])


if __name__ == "__main__":
    main()

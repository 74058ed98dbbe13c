"""A rom zip holding members whose names differ only in letter case: of those
named like a rom, the member that is the rom (its name but for case, its size
and crc) is good wherever it stands and every other is an unknown member of
the zip, as is each of the unknown members that share a name; one repair
settles the zip: the report shows what the zip holds, the plan says what the
repair does, and a second run changes nothing. Zips are written by Python's
zipfile and read back with zipfile and unzip -t."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from collection import main  # noqa: E402
from collection import Collection, Game, Rom, blob, crc, info_list, plan_line, zip_is_sound  # noqa: E402

# Sizes that are powers of two: the members are binary, not text.
GOOD, OTHER, OTHER2 = blob("twin good", 1024), blob("twin other", 1024), blob("twin other 2", 512)
# Sizes that are no powers of two: unknown texts, which -t moves.
NOTE, NOTE2 = blob("twin note", 1000), blob("twin note 2", 900)
GAMES = info_list([Game("gg", [Rom("gg1-2.3m", GOOD)])])


def report_line(tag, name, data, found=None):
    line = "%-12s %8d %08x %-12s" % (tag, len(data), crc(data), name)
    if found is not None:
        line += " [%8d %08x]" % (len(found), crc(found))
    return line


def block(out):
    """The lines of the rom zip's report block, in their order; a good zip
    has none."""
    lines = out.splitlines()
    if "rom_zip roms/gg.zip" not in lines:
        return []
    start = lines.index("rom_zip roms/gg.zip") + 1
    return lines[start:lines.index("", start)]


def log_lines(err):
    return [line for line in err.splitlines() if line.startswith("log: ")]


def listed(members):
    return sorted((name, crc(data), len(data)) for name, data in members)


class CaseTwins(unittest.TestCase):
    def test_one_repair_settles_the_zip(self):
        cases = [
            # (label, members, report block before, plan, members after, reject zip after,
            #  members of an import zip)
            ("good first, other second", [("gg1-2.3m", GOOD), ("GG1-2.3M", OTHER)],
             [report_line("binary", "GG1-2.3M", OTHER), report_line("rom_good", "gg1-2.3m", GOOD)],
             [plan_line("remove", "binary", len(OTHER), crc(OTHER), "GG1-2.3M")],
             [("gg1-2.3m", GOOD)], [("GG1-2.3M", OTHER)], []),
            ("other first, good second", [("GG1-2.3M", OTHER), ("gg1-2.3m", GOOD)],
             [report_line("binary", "GG1-2.3M", OTHER), report_line("rom_good", "gg1-2.3m", GOOD)],
             [plan_line("remove", "binary", len(OTHER), crc(OTHER), "GG1-2.3M")],
             [("gg1-2.3m", GOOD)], [("GG1-2.3M", OTHER)], []),
            # Neither is the rom: the first is the bad rom, the second an
            # unknown member; the zip stays incomplete.
            ("both other content", [("gg1-2.3m", OTHER), ("GG1-2.3M", OTHER2)],
             [report_line("rom_bad", "gg1-2.3m", GOOD, OTHER), report_line("binary", "GG1-2.3M", OTHER2)],
             [plan_line("remove", "binary", len(OTHER2), crc(OTHER2), "GG1-2.3M")],
             [("gg1-2.3m", OTHER)], [("GG1-2.3M", OTHER2)], []),
            # The same with the rom's content in another zip: the fetched rom
            # takes the name, both members it displaces go to the reject zip
            # (the twin under a free name), and the plan names the add and
            # the twin's removal.
            ("both other content, the rom elsewhere", [("GG1-2.3M", OTHER), ("gg1-2.3m", OTHER2)],
             [report_line("rom_bad", "gg1-2.3m", GOOD, OTHER), report_line("binary", "gg1-2.3m", OTHER2)],
             [plan_line("add", "rom_good", len(GOOD), crc(GOOD), "gg1-2.3m", "import/src.zip/s.bin"),
              plan_line("remove", "binary", len(OTHER2), crc(OTHER2), "gg1-2.3m")],
             [("gg1-2.3m", GOOD)], [("GG1-2.3M", OTHER), ("gg1-2.3m.1", OTHER2)], [("s.bin", GOOD)]),
            # The second copy is an unknown member like any other: it moves to
            # the reject zip, whose purge then finds its content in the rom
            # zip and removes it, so the emptied reject zip is deleted.
            ("both good", [("gg1-2.3m", GOOD), ("GG1-2.3M", GOOD)],
             [report_line("binary", "GG1-2.3M", GOOD), report_line("rom_good", "gg1-2.3m", GOOD)],
             [plan_line("remove", "binary", len(GOOD), crc(GOOD), "GG1-2.3M")],
             [("gg1-2.3m", GOOD)], None, []),
        ]
        for label, held, report, plan, after, rejected, imported in cases:
            with self.subTest(case=label):
                self.settles(held, report, plan, after, rejected, imported)

    def test_unknown_members_of_one_name_all_move(self):
        cases = [
            # (label, switches beside -R, members, report block before, plan,
            #  reject zip after); the rom zip keeps the rom alone. The reject
            # zip takes each twin, the later one under a free name.
            ("two binary", [], [("junk.bin", OTHER), ("gg1-2.3m", GOOD), ("JUNK.BIN", OTHER2)],
             [report_line("binary", "junk.bin", OTHER), report_line("binary", "JUNK.BIN", OTHER2),
              report_line("rom_good", "gg1-2.3m", GOOD)],
             [plan_line("remove", "binary", len(OTHER), crc(OTHER), "junk.bin"),
              plan_line("remove", "binary", len(OTHER2), crc(OTHER2), "JUNK.BIN")],
             [("junk.bin", OTHER), ("JUNK.BIN.1", OTHER2)]),
            ("two text, two binary", ["-t"],
             [("Notes", NOTE), ("gg1-2.3m", GOOD), ("notes", NOTE2), ("x", OTHER), ("X", OTHER2)],
             [report_line("text", "Notes", NOTE), report_line("text", "notes", NOTE2),
              report_line("binary", "x", OTHER), report_line("binary", "X", OTHER2),
              report_line("rom_good", "gg1-2.3m", GOOD)],
             [plan_line("remove", "binary", len(OTHER), crc(OTHER), "x"),
              plan_line("remove", "binary", len(OTHER2), crc(OTHER2), "X"),
              plan_line("remove", "text", len(NOTE), crc(NOTE), "Notes"),
              plan_line("remove", "text", len(NOTE2), crc(NOTE2), "notes")],
             [("Notes", NOTE), ("notes.1", NOTE2), ("x", OTHER), ("X.1", OTHER2)]),
            # The missing rom's content is the second twin: that member is
            # renamed, the first moves out. The plan keeps the renamed one
            # among the unknown members, as for any binary source.
            ("the rom's content in the second of two", [], [("junk.bin", OTHER), ("JUNK.BIN", GOOD)],
             [report_line("rom_miss", "gg1-2.3m", GOOD), report_line("binary", "junk.bin", OTHER),
              report_line("binary", "JUNK.BIN", GOOD)],
             [plan_line("add", "rom_good", len(GOOD), crc(GOOD), "gg1-2.3m", "JUNK.BIN"),
              plan_line("remove", "binary", len(OTHER), crc(OTHER), "junk.bin"),
              plan_line("remove", "binary", len(GOOD), crc(GOOD), "JUNK.BIN")],
             [("junk.bin", OTHER)]),
        ]
        for label, switches, held, report, plan, rejected in cases:
            with self.subTest(case=label):
                self.settles(held, report, plan, [("gg1-2.3m", GOOD)], rejected, [], switches)

    def settles(self, held, report, plan, after, rejected, imported, switches=()):
        """The report and plan of the zip holding held, then one repair that
        leaves after in it and rejected (None: no zip) in the reject zip, and
        a second run that changes nothing."""
        repair = ["-R"] + list(switches)
        c = Collection()
        self.addCleanup(c.cleanup)
        c.zip("rom", "gg", held)
        if imported:
            c.zip("rom_import", "src", imported)
        status, out, err = c.run(["-r", "-p", "-v"], GAMES)
        self.assertEqual(status, 0, err)
        self.assertEqual(sorted(block(out)), sorted(report))
        status, out, err = c.run(repair + ["-n"], GAMES)
        self.assertEqual(status, 0, err)
        self.assertEqual(block(out), plan)
        self.assertEqual(log_lines(err), [])

        status, _, err = c.run(repair, GAMES)
        self.assertEqual(status, 0, err)
        self.assertTrue(zip_is_sound(c.path("roms/gg.zip")))
        self.assertEqual(c.members("roms/gg.zip"), listed(after))
        if rejected is None:
            self.assertFalse(c.exists("unknown/gg.zip"))
        else:
            self.assertTrue(zip_is_sound(c.path("unknown/gg.zip")))
            self.assertEqual(c.members("unknown/gg.zip"), listed(rejected))
        # No content is lost: each one left is in one of the zips.
        kept = set(c.contents())
        self.assertEqual({(crc(data), len(data)) for _, data in held} - kept, set())

        status, out, err = c.run(["-r", "-p", "-v"], GAMES)
        self.assertEqual(status, 0, err)
        good = after == [("gg1-2.3m", GOOD)]
        self.assertEqual(block(out), [] if good else [report_line("rom_bad", "gg1-2.3m", GOOD, after[0][1])])
        self.assertIn("game_rom_%s gg            1 " % ("good" if good else "bad"), out.splitlines())
        digest = c.digest()
        status, out, err = c.run(repair, GAMES)
        self.assertEqual((status, log_lines(err)), (0, []), err)
        self.assertEqual(c.digest(), digest)
        status, out, err = c.run(repair + ["-n"], GAMES)
        self.assertEqual((status, out), (0, ""), err)

if __name__ == "__main__":
    main()

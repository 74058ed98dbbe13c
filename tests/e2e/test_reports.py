"""The reports of -p, -v and -P end to end: the blocks of rom zips, sample zips
and disk images, the statistics of each pass and the summary of the rom sets,
pinned byte for byte for small collections. Zips are written by Python's
zipfile, disk images by chdman; the expected lines are laid out here with
printf-style formats, apart from the scanner's own writer."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from collection import main  # noqa: E402
from collection import Collection, Game, Rom, blob, crc, forge, info_list, write_zip, xml_list  # noqa: E402

# A known text of the built-in table, forged to its size and crc.
GARBAGE = forge(b"This text is known to the scanner by its name, size and crc.....", 0xEC543FE4)
NOTES = b"notes of the collector\r\n"


def item(tag, size, crc_value, name):
    return "%-12s %8d %08x %-12s" % (tag, size, crc_value, name)


def rom_item(tag, r):
    return item(tag, r.size, r.crc, r.name) + "\n"


def member_item(tag, name, data):
    return item(tag, len(data), crc(data), name) + "\n"


def bad_item(tag, r, data):
    return item(tag, r.size, r.crc, r.name) + " [%8d %08x]\n" % (len(data), crc(data))


def sample_item(tag, name):
    return "%-12s %-12s\n" % (tag, name)


def total(tag, count, *sizes):
    return "%-32s %6d" % (tag, count) + "".join("  %12d" % s for s in sizes) + "\n"


def ratio(text):
    return "%-32s %s\n" % ("total_percentage", text)


def kib(g):
    return sum(r.size for r in g.roms) // 1024


def game_rom(tag, g, parent=None, onecrc=None):
    line = "%s %-8s %6d %s" % (tag, g.name, kib(g), g.description)
    if g.cloneof:
        line += " [cloneof %s %d]" % (g.cloneof, kib(parent))
    if onecrc is not None:
        line += " [onecrc %08x]" % onecrc.crc
    return line + "\n"


def game_line(tag, g, disk=None):
    line = "%s %-8s  %s" % (tag, g.name, g.description)
    if disk:
        line += " [%s.chd]" % disk
    return line + "\n"


class ReportCase(unittest.TestCase):
    def tearDown(self):
        self.c.cleanup()

    def run_ok(self, args, game_list):
        status, out, err = self.c.run(args, game_list)
        self.assertEqual(status, 0, err)
        return out

    def size(self, rel):
        return os.path.getsize(self.c.path(rel))

    def in_listing_order(self, directory, blocks):
        """blocks: {file name: block}; the scanner walks a directory in the
        platform's listing order, which os.listdir gives as well."""
        return "".join(blocks[f] for f in os.listdir(self.c.path(directory)) if f in blocks)


class RomReportTest(ReportCase):
    """A rom check pass (no operation) with -p, with and without -v."""

    def setUp(self):
        self.c = Collection(keys=("rom",), extra_lines=("rom roms2",))
        os.makedirs(self.c.path("roms2"))
        self.p1 = Rom("p1.bin", blob("p1", 1024))
        self.p2 = Rom("p2.bin", blob("p2", 1024))
        self.c1 = Rom("c1.bin", blob("c1", 2048))
        self.b1 = Rom("b1.bin", blob("b1", 1024))
        self.b2 = Rom("b2.bin", blob("b2", 2048))
        self.b3 = Rom("b3.bin", blob("b3", 1024))
        self.d1 = Rom("d1.bin", blob("d1", 512))
        self.m1 = Rom("m1.bin", blob("m1", 4096))
        self.m2 = Rom("m2.bin", blob("m2", 1024))
        self.n1 = Rom("n1.bin", blob("n1", 1024))
        self.n2 = Rom("n2.bin", size=1024, crc_value=0x01234567, nodump=True)
        self.u1 = Rom("u1.bin", blob("u1", 1024))
        self.pa = Game("pa", [self.p1, self.p2], description="Parent A")
        # The clone's own rom set is what its parent lacks.
        self.pac = Game("pac", [self.c1], description="Clone A", cloneof="pa", romof="pa")
        listed_pac = Game("pac", [self.p1, self.c1], description="Clone A", cloneof="pa", romof="pa")
        self.bad = Game("bad", [self.b1, self.b2, self.b3], description="Bad one")
        self.dup = Game("dup", [self.d1], description="Twice")
        self.miss = Game("miss", [self.m1, self.m2], description="Missing")
        self.nd = Game("nd", [self.n1, self.n2], description="No dump")
        self.unk = Game("unk", [self.u1], description="Unknown member")
        self.games = [self.bad, self.dup, self.miss, self.nd, self.pa, listed_pac, self.unk]

        self.wrong_b2 = blob("wrong", 2048)
        self.extra = blob("extra", 256)
        self.c.zip("rom", "pa", [("p1.bin", self.p1.data), ("p2.bin", self.p2.data)])
        self.c.zip("rom", "pac", [("c1.bin", self.c1.data)])
        self.c.zip("rom", "bad", [("b2.bin", self.wrong_b2), ("b1.bin", self.b1.data), ("notes.txt", NOTES),
                                  ("readme.txt", GARBAGE), ("extra.bin", self.extra)])
        self.c.zip("rom", "dup", [("d1.bin", self.d1.data)])
        write_zip(self.c.path("roms2/dup.zip"), [("other.bin", self.extra)])
        self.c.zip("rom", "nd", [("n1.bin", self.n1.data)])
        self.c.zip("rom", "unk", [("u1.bin", self.u1.data), ("zz.bin", self.extra)])
        # Members of size 0 only: no block even though every rom is missing,
        # and the zip is recorded nowhere.
        self.c.zip("rom", "miss", [("m1.bin", b""), ("m2.bin", b"")])

    def blocks(self, verbose):
        bad = ("rom_zip roms/bad.zip\n" + rom_item("rom_miss", self.b3) + bad_item("rom_bad", self.b2, self.wrong_b2) +
               member_item("text", "notes.txt", NOTES) + member_item("binary", "extra.bin", self.extra) +
               member_item("garbage", "readme.txt", GARBAGE) + rom_item("rom_good", self.b1) + "\n")
        blocks = {"bad.zip": bad}
        if verbose:
            blocks["nd.zip"] = ("rom_zip roms/nd.zip\n" + rom_item("nodump_miss", self.n2) + rom_item("rom_good", self.n1) +
                                "\n")
            blocks["unk.zip"] = ("rom_zip roms/unk.zip\n" + member_item("binary", "zz.bin", self.extra) +
                                 rom_item("rom_good", self.u1) + "\n")
        # The roms2 zip of dup has dup's rom missing and a stranger.
        roms2 = ("rom_zip roms2/dup.zip\n" + rom_item("rom_miss", self.d1) +
                 member_item("binary", "other.bin", self.extra) + "\n")
        return self.in_listing_order("roms", blocks) + roms2

    def statistics(self):
        good_parent = [self.dup, self.nd, self.pa, self.unk]
        zip_bytes = {self.dup: self.size("roms/dup.zip"), self.nd: self.size("roms/nd.zip"),
                     self.pa: self.size("roms/pa.zip"), self.unk: self.size("roms/unk.zip")}
        rom_parent = sum(sum(r.size for r in g.roms) for g in good_parent)
        zip_parent = sum(zip_bytes.values())
        rom_clone = sum(r.size for r in self.pac.roms)
        zip_clone = self.size("roms/pac.zip")
        bad_bytes = sum(r.size for r in self.bad.roms)
        miss_bytes = sum(r.size for r in self.miss.roms)
        good_bytes = rom_parent + rom_clone
        return (game_rom("game_rom_dup", self.dup) + "zip_rom_dup roms/dup.zip good\n" +
                "zip_rom_dup roms2/dup.zip bad\n\n" + total("total_game_rom_dup", 1) + "\n" +
                game_rom("game_rom_good", self.dup) + game_rom("game_rom_good", self.nd) +
                game_rom("game_rom_good", self.pa) + game_rom("game_rom_good", self.pac, parent=self.pa) +
                game_rom("game_rom_good", self.unk) + "\n" +
                total("total_game_rom_good_parent", 4, rom_parent, zip_parent) +
                total("total_game_rom_good_clone", 1, rom_clone, zip_clone) +
                total("total_game_rom_good", 5, good_bytes, zip_parent + zip_clone) + "\n" +
                game_rom("game_rom_bad", self.bad) + "\n" +
                total("total_game_rom_bad_parent", 1, bad_bytes) + total("total_game_rom_bad_clone", 0, 0) +
                total("total_game_rom_bad", 1, bad_bytes) + "\n" +
                game_rom("game_rom_miss", self.miss, onecrc=self.m1) + "\n" +
                total("total_game_rom_miss_parent", 1, miss_bytes) + total("total_game_rom_miss_clone", 0, 0) +
                total("total_game_rom_miss", 1, miss_bytes) + "\n" +
                ratio(("%.6g" % (good_bytes / (good_bytes + bad_bytes + miss_bytes)))) + "\n")

    def test_blocks_then_statistics(self):
        out = self.run_ok(["-r", "-p"], info_list(self.games))
        self.assertEqual(out, self.blocks(False) + self.statistics())

    def test_verbose_adds_the_blocks_of_nodump_and_unknown_members(self):
        out = self.run_ok(["-r", "-p", "-v"], info_list(self.games))
        self.assertEqual(out, self.blocks(True) + self.statistics())

    def test_summary_follows_the_statistics(self):
        out = self.run_ok(["-r", "-p", "-P"], info_list(self.games))
        summary = ("Rom 'bad' has an incomplete zip 'roms/bad.zip'.\n\n"
                   "Rom 'dup' has duplicate zips 'roms/dup.zip' 'roms2/dup.zip'.\n\n"
                   "Rom 'dup' has an incomplete zip 'roms2/dup.zip'.\n\n"
                   "All the roms are for working drivers.\n"
                   "All the dependencies are satisfied.\n"
                   "Roms with an incomplete zip must be redownloaded.\n"
                   "Duplicate roms can be removed.\n"
                   "\n")
        self.assertEqual(out, self.blocks(False) + self.statistics() + summary)
        # -P alone writes the summary only; -v without -p changes nothing.
        self.assertEqual(self.run_ok(["-r", "-P", "-v"], info_list(self.games)), summary)


class RepairReportTest(ReportCase):
    """The blocks of a repairing pass describe the zips as the pass left them;
    under -n nothing changed and the blocks say so."""

    def setUp(self):
        self.c = Collection()
        self.a = Rom("a.bin", blob("a", 1024))
        self.b = Rom("b.bin", blob("b", 2048))
        self.g = Game("fix", [self.a, self.b], description="Fixable")
        self.c.zip("rom", "fix", [("a.bin", self.a.data)])
        self.c.zip("rom_import", "source", [("b.bin", self.b.data)])

    def test_plan_then_repair(self):
        status, out, err = self.c.run(["-R", "-n", "-p"], info_list([self.g]))
        self.assertEqual(status, 0, err)
        block = "rom_zip roms/fix.zip\n" + rom_item("rom_miss", self.b) + rom_item("rom_good", self.a) + "\n"
        self.assertIn(block, out)
        self.assertIn(game_rom("game_rom_bad", self.g), out)

        out = self.run_ok(["-R", "-p"], info_list([self.g]))
        self.assertNotIn("rom_zip ", out)
        zip_size = self.size("roms/fix.zip")
        self.assertTrue(out.startswith(total("total_game_rom_dup", 0) + "\n" + game_rom("game_rom_good", self.g) +
                                       "\n" + total("total_game_rom_good_parent", 1, 3072, zip_size)), out)
        self.assertIn(ratio("1"), out)


class SummaryTest(ReportCase):
    """-P on a list with romof chains, preliminary drivers and a filter."""

    LIST = """
game ( name dup description "Dup" rom ( name d size 16 crc %(d)08x ) )
game ( name par description "Parent" rom ( name p size 16 crc %(p)08x ) )
game ( name kid description "Kid" romof par cloneof par rom ( name k size 16 crc %(k)08x ) )
game ( name lonely description "Lonely" romof par rom ( name l size 16 crc %(l)08x ) )
game ( name prel description "Prelim" rom ( name q size 16 crc %(q)08x ) driver ( status preliminary ) )
game ( name prelw description "Prelim working clone" romof prel cloneof prel
	rom ( name w size 16 crc %(w)08x ) )
"""

    def setUp(self):
        self.c = Collection(keys=("rom",))
        self.data = {k: blob(k, 16) for k in "dpklqw"}
        self.list = (self.LIST % {k: crc(v) for k, v in self.data.items()}).encode()
        self.c.zip("rom", "dup", [("d", self.data["d"])])
        self.c.zip("rom", "kid", [("k", self.data["k"])])
        self.c.zip("rom", "prel", [("q", self.data["q"])])

    def test_findings_and_closing_lines(self):
        os.makedirs(self.c.path("roms2"))
        with open(self.c.path("trovask.rc"), "a") as f:
            f.write("rom roms2\n")
        write_zip(self.c.path("roms2/dup.zip"), [("d", blob("not d", 16))])
        out = self.run_ok(["-r", "-P"], self.list)
        self.assertEqual(out,
                         "Rom 'dup' has duplicate zips 'roms/dup.zip' 'roms2/dup.zip'.\n\n"
                         "Rom 'dup' has an incomplete zip 'roms2/dup.zip'.\n\n"
                         "Rom 'kid' requires missing rom 'par'.\n\n"
                         "Rom 'prel' has a preliminary driver but has also a working clone 'prelw'.\n\n"
                         "Roms with a preliminary driver are unplayable, you can remove them.\n"
                         "Roms with an incomplete zip must be redownloaded.\n"
                         "Missing roms must be added, otherwise other roms may not work.\n"
                         "Duplicate roms can be removed.\n"
                         "\n")

    def test_nothing_to_say(self):
        self.c.zip("rom", "par", [("p", self.data["p"])])
        self.c.zip("rom", "prelw", [("w", self.data["w"])])
        out = self.run_ok(["-r", "-P"], self.list)
        self.assertEqual(out,
                         "All the roms are for working drivers.\n"
                         "All the roms are complete.\n"
                         "All the dependencies are satisfied.\n"
                         "All the roms are without duplicates.\n"
                         "\n")

    def test_parent_removed_by_the_filter_is_missing(self):
        self.c.zip("rom", "par", [("p", self.data["p"])])
        # working_clone drops the first working game of each tree: par.
        out = self.run_ok(["-r", "-P", "-f", "working_clone"], self.list)
        self.assertEqual(out,
                         "Rom 'kid' requires missing rom 'par'.\n\n"
                         "All the roms are for working drivers.\n"
                         "All the roms are complete.\n"
                         "All the roms are without duplicates.\n"
                         "Missing roms must be added, otherwise other roms may not work.\n"
                         "\n")


class SampleReportTest(ReportCase):
    def setUp(self):
        self.c = Collection(keys=("sample",))
        self.snd = Game("snd", samples=["kick", "Hat"], description="Drums")
        self.full = Game("full", samples=["a", "b"], description="Complete")
        self.gone = Game("gone", samples=["x"], description="Emptied")
        self.nos = Game("nos", samples=["y"], description="No zip")
        self.plain = Game("plain", [Rom("r.bin", blob("r", 16))], description="Roms only")
        self.games = [self.full, self.gone, self.nos, self.plain, self.snd]
        # Listed without an extension, a sample is a member of that name plus
        # the format the emulator loads.
        self.c.zip("sample", "snd", [("kick.wav", blob("kick", 64)), ("zz.bin", blob("zz", 64))])
        self.c.zip("sample", "full", [("b.flac", blob("b", 64)), ("a.wav", blob("a", 64)), ("readme.txt", GARBAGE)])
        self.c.zip("sample", "gone", [("x.wav", b"")])
        self.c.zip("sample", "plain", [("x", blob("x", 64))])

    def expected(self, verbose):
        blocks = {"snd.zip": "sample_zip samples/snd.zip\n" + sample_item("sound_miss", "Hat") +
                             sample_item("binary", "zz.bin") + sample_item("sound_good", "kick") + "\n"}
        if verbose:
            blocks["full.zip"] = ("sample_zip samples/full.zip\n" + sample_item("garbage", "readme.txt") +
                                  sample_item("sound_good", "a") + sample_item("sound_good", "b") + "\n")
        return (self.in_listing_order("samples", blocks) + total("total_game_sample_dup", 0) + "\n" +
                game_line("game_sample_good", self.full) + "\n" +
                total("total_game_sample_good", 1, self.size("samples/full.zip")) + "\n" +
                game_line("game_sample_bad", self.snd) + "\n" + total("total_game_sample_bad", 1) + "\n" +
                game_line("game_sample_miss", self.gone) + game_line("game_sample_miss", self.nos) + "\n" +
                total("total_game_sample_miss", 2) + "\n" + ratio("0.25") + "\n")

    def test_blocks_and_statistics(self):
        for verbose in (False, True):
            args = ["-s", "-p"] + (["-v"] if verbose else [])
            self.assertEqual(self.run_ok(args, info_list(self.games)), self.expected(verbose), args)


def chd_image(path, seed):
    """A raw CHD image written by chdman; answers the SHA-1 chdman reports."""
    with tempfile.TemporaryDirectory() as stage:
        raw = os.path.join(stage, "raw.bin")
        with open(raw, "wb") as f:
            f.write(blob(seed, 16384))
        subprocess.run(["chdman", "createraw", "-i", raw, "-o", path, "-hs", "512", "-us", "512"],
                       check=True, capture_output=True)
    info = subprocess.run(["chdman", "info", "-i", path], check=True, capture_output=True).stdout.decode()
    for line in info.splitlines():
        if line.startswith("SHA1:"):
            return line.split()[1]
    raise AssertionError("no SHA1 in chdman info: " + info)


@unittest.skipIf(shutil.which("chdman") is None, "chdman is not installed")
class DiskReportTest(ReportCase):
    def setUp(self):
        self.c = Collection(keys=("disk",))
        good = chd_image(self.c.path("disks", "hd1.chd"), "one")
        self.found = chd_image(self.c.path("disks", "hd2.chd"), "two")
        chd_image(self.c.path("disks", "stray.chd"), "three")
        self.listed = "0123456789abcdef0123456789abcdef01234567"
        self.dg = Game("dg", disks=[("hd1", good)], description="Good disk")
        self.db = Game("db", disks=[("hd2", self.listed)], description="Bad disk")
        self.dm = Game("dm", disks=[("hd4", self.listed), ("hd3", self.listed)], description="No image")
        self.games = [self.db, self.dg, self.dm]

    def test_bad_image_block_and_statistics(self):
        out = self.run_ok(["-k", "-p", "-v"], xml_list(self.games))
        self.assertEqual(out,
                         "disk_chd disks/hd2.chd\n" +
                         "%-12s %s %-12s [%s]\n" % ("disk_bad", self.listed, "hd2", self.found) + "\n" +
                         total("total_game_disk_dup", 0) + "\n" +
                         game_line("game_disk_good", self.dg) + "\n" +
                         total("total_game_disk_good", 1, self.size("disks/hd1.chd")) + "\n" +
                         game_line("game_disk_bad", self.db) + "\n" + total("total_game_disk_bad", 1) + "\n" +
                         game_line("game_disk_miss", self.dm, disk="hd3") + "\n" +
                         total("total_game_disk_miss", 1) + "\n" + ratio("0.333333") + "\n")


if __name__ == "__main__":
    main()

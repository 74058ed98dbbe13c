"""A repair run twice: the second run changes nothing and plans nothing.

The collection is cut from the emulator's own list (whole parent/clone
families, as users keep them: one family merged into the parent's zip, one
split, one non-merged, one missing but for loose members to import), with a
bad member, unknown members and zips, samples and disk images, and the
configuration laid out as the README shows it (rom_new apart from the rom
directories)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from collection import main  # noqa: E402
from collection import TROVASK, Collection, blob, contents, crc, forge, tree_digest  # noqa: E402
from test_sample_disk_pass import GARBAGE, chd_image  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")

FAMILIES = {
    "merged": ["puckman", "puckmanb", "puckmanf", "hangly", "joyman"],
    "split": ["galaga", "galagao", "galagamw", "gallag", "nebulbee"],
    "non-merged": ["dkong", "dkongj", "dkongo"],
    "imported": ["asteroid", "asteroid1", "meteorts"],
    "samples": ["invaders", "sicv", "spcewars"],
    "disk": ["kinst"],
}

# Every operation alone, and the three repairs of the whole collection.
# (The sample pass makes no zips: -a does nothing there.)
OPERATIONS = ([["-R"], ["-S"], ["-K"], ["-k", "-d"]] + [["-r", op] for op in ("-a", "-b", "-d", "-u", "-t", "-g")] +
              [["-s", op] for op in ("-b", "-d", "-u", "-t", "-g")])


def machines():
    """{name: element} of the families' machines in the fixture list."""
    wanted = {name for family in FAMILIES.values() for name in family}
    root = ET.parse(os.path.join(FIXTURES, "listxml-sample.xml")).getroot()
    return {m.get("name"): m for m in root if m.get("name") in wanted}


def game_list(found):
    root = ET.Element("mame")
    for name in sorted(found):
        root.append(found[name])
    return b'<?xml version="1.0"?>\n' + ET.tostring(root)


def dump(size, crc_text):
    """The content of a rom: one per CRC and size, whoever names it."""
    return forge(blob("dump " + crc_text, int(size) - 4), int(crc_text, 16))


def roms(m):
    return [(r.get("name"), dump(r.get("size"), r.get("crc"))) for r in m.findall("rom") if r.get("crc")]


def own_roms(found, name):
    """The roms a clone's own zip holds in a split set: those its parent lacks."""
    m = found[name]
    parent = m.get("romof")
    if not parent:
        return roms(m)
    held = {content for _, content in roms(found[parent])}
    return [(n, c) for n, c in roms(m) if c not in held]


def build(c, found):
    rom = lambda name, members: c.zip("rom", name, members)  # noqa: E731
    # Merged: the clones' own roms lie in the parent's zip, under their names.
    merged = roms(found["puckman"])
    for clone in FAMILIES["merged"][1:]:
        merged += [(n, d) for n, d in own_roms(found, clone) if n not in dict(merged)]
    rom("puckman", merged)
    # Split: one clone lacks a rom nobody holds, one holds a bad dump of a rom
    # whose good dump waits among the loose members to import.
    rom("galaga", roms(found["galaga"]) + [("extra.bin", blob("extra", 700)), ("notes.txt", b"words\n" * 30),
                              ("readme.txt", GARBAGE)])
    # One rom under another name, one twice in names that differ in case.
    galagao = own_roms(found, "galagao")
    rom("galagao", [("misnamed.bin", galagao[0][1]), (galagao[1][0].upper(), blob("older", 4096))] + galagao[1:])
    # A rom missing everywhere, an unknown member whose name the reject zip
    # already holds with other content.
    rom("galagamw", own_roms(found, "galagamw")[1:] + [("extra.bin", blob("mw extra", 800))])
    c.zip("rom_unknown", "galagamw", [("extra.bin", blob("mw kept", 800))])
    gallag = own_roms(found, "gallag")
    rom("gallag", [(gallag[0][0], blob("bad dump", len(gallag[0][1])))] + gallag[1:])
    # Non-merged: each clone's zip holds its parent's roms as well.
    # A bad dump whose good one exists nowhere.
    dkong = roms(found["dkong"])
    rom("dkong", [(dkong[0][0], blob("dkong bad", len(dkong[0][1])))] + dkong[1:])
    for clone in FAMILIES["non-merged"][1:]:
        rom(clone, roms(found[clone]))
    # Imported: no zip; the roms of two games wait in an import zip.
    c.zip("rom_import", "loose", [("x%d" % i, d) for i, (_, d) in
                                  enumerate(roms(found["asteroid"]) + own_roms(found, "asteroid1"))] +
          [("y", gallag[0][1])])
    # An unknown zip whose names differ only in case.
    rom("stray", [("a", blob("lower a", 300)), ("A", blob("upper a", 300))])
    c.zip("rom_unknown", "galaga", [("old.bin", blob("old", 500))])
    # Kept members that rom zips hold, in names that differ only in case: the
    # purge after a repair removes both.
    c.zip("rom_unknown", "spare", [("p", roms(found["galaga"])[0][1]), ("P", roms(found["dkong"])[0][1])])
    # Only the second is held: the first, reached by either name, stays.
    c.zip("rom_unknown", "kept", [("q", blob("kept q", 512)), ("Q", roms(found["galaga"])[1][1])])

    # The list names its samples without an extension, as the emulator's does:
    # the zips hold them as NAME.wav.
    samples = [(s.get("name") + ".wav", blob("sample " + s.get("name"), 900))
               for s in found["sicv"].findall("sample")]
    c.zip("sample", "sicv", samples + [("notes.txt", b"sample notes\n" * 20), ("readme.txt", GARBAGE),
                                       ("extra.bin", blob("sample extra", 1024))])
    # A missing sample that a member in a folder of the zip holds.
    c.zip("sample", "spcewars", samples[:4] + [("old/" + samples[4][0], blob("five", 1024))])
    c.zip("sample", "lost", [("1.wav", blob("lost sample", 400)), ("x", blob("x", 90)), ("X", blob("X", 90))])

    chd_image(c.path("disks", "kinst.chd"), "not the dump")
    chd_image(c.path("disks", "stray.chd"), "stray disk")


def plan_changes(out):
    return [line for line in out.splitlines() if line.startswith("[")]


@unittest.skipUnless(shutil.which("chdman"), "chdman (Debian package mame-tools) is not installed")
class SecondRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        found = machines()
        assert set(found) == {n for f in FAMILIES.values() for n in f}, sorted(found)
        cls.games = game_list(found)
        cls.template = Collection(keys=tuple(Collection.DIRS))
        build(cls.template, found)
        cls.zip_dirs = [Collection.DIRS[k] for k in Collection.DIRS if k not in ("disk", "disk_unknown")]
        cls.before = set(contents(cls.template.root, cls.zip_dirs))

    @classmethod
    def tearDownClass(cls):
        cls.template.cleanup()

    def run_in(self, root, args):
        p = subprocess.run([TROVASK] + args, input=self.games, cwd=root, capture_output=True, timeout=120)
        return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")

    def test_a_second_run_changes_nothing_and_plans_nothing(self):
        for args in OPERATIONS:
            with self.subTest(args=args):
                root = tempfile.mkdtemp(prefix="trovask-twice-")
                try:
                    tree = os.path.join(root, "c")
                    shutil.copytree(self.template.root, tree)
                    status, _, err = self.run_in(tree, args)
                    self.assertEqual(status, 0, err)
                    self.assertIn("log: ", err, "the first run must have repaired something")
                    # Only garbage is ever deleted.
                    lost = self.before - set(contents(tree, self.zip_dirs))
                    self.assertEqual(lost - {(crc(GARBAGE), len(GARBAGE))}, set())
                    after_first = tree_digest(tree)
                    status, _, err = self.run_in(tree, args)
                    self.assertEqual(status, 0, err)
                    self.assertNotIn("log: ", err)
                    self.assertEqual(tree_digest(tree), after_first)
                    status, out, err = self.run_in(tree, args + ["-n"])
                    self.assertEqual(status, 0, err)
                    self.assertEqual(plan_changes(out), [])
                finally:
                    shutil.rmtree(root)


if __name__ == "__main__":
    main()

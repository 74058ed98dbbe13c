"""The sample pass on the emulator's own list (a cut of `-listxml` with four
sample games): samples named without an extension, as today's lists give
them, in zips laid out as the emulator loads them."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import collection as col  # noqa: E402

FIXTURES = os.environ.get("FIXTURES", os.path.join(os.path.dirname(__file__), "..", "fixtures"))
with open(os.path.join(FIXTURES, "listxml-samples.xml"), "rb") as f:
    LIST = f.read()


def listed_samples(machine):
    """The sample names the cut gives a machine, in list order."""
    body = re.search(rb'<machine name="%s".*?</machine>' % machine.encode(), LIST, re.S).group(0)
    return [n.decode() for n in re.findall(rb'<sample name="([^"]*)"/>', body)]


def sound(name):
    return col.blob("sound " + name, 700)


CARNIVAL = listed_samples("carnival")
GENPIN = listed_samples("raimfire")  # raimfire names the shared set genpin
FRUIT = listed_samples("j_cnudgr")   # and j_cnudgr the set fruitsamples
SAMPLE_GAMES = ["carnival", "fruit_samples", "j_cnudgr", "raimfire"]


def wavs(names):
    return [(n + ".wav", sound(n)) for n in names]


class EmulatorSampleList(unittest.TestCase):
    def setUp(self):
        self.c = col.Collection(keys=("sample", "sample_unknown"))
        self.addCleanup(self.c.cleanup)

    def run_ok(self, args):
        status, out, err = self.c.run(args, LIST)
        self.assertEqual(status, 0, err)
        return out, err

    def collection(self, **changed):
        """The complete collection, but for the zips named (None: no zip)."""
        # The emulator loads NAME.wav or NAME.flac; a mix of both is complete.
        zips = {"carnival": [(n + (".flac" if i % 3 == 0 else ".wav"), sound(n)) for i, n in enumerate(CARNIVAL)],
                "genpin": wavs(GENPIN), "fruitsamples": wavs(FRUIT)}
        zips.update(changed)
        for name, members in zips.items():
            if members is not None:
                self.c.zip("sample", name, members)

    def assert_all_good(self, out):
        self.assertNotIn("sample_zip", out)
        for game in SAMPLE_GAMES:
            self.assertRegex(out, r"(?m)^game_sample_good +%s " % game)
        self.assertRegex(out, r"(?m)^total_game_sample_good +4 ")
        self.assertRegex(out, r"(?m)^total_percentage +1$")

    def test_complete_collection_is_good_and_left_alone(self):
        self.collection()
        out, _ = self.run_ok(["-s", "-p"])
        self.assert_all_good(out)
        before = self.c.digest()
        _, err = self.run_ok(["-S"])
        self.assertEqual(err, "")
        self.assertEqual(self.c.digest(), before)

    def test_game_takes_what_its_own_zip_lacks_from_its_set(self):
        self.collection(raimfire=wavs(GENPIN[:3]), genpin=wavs(GENPIN[3:]))
        out, _ = self.run_ok(["-s", "-p"])
        self.assertIn("sample_zip samples/genpin.zip\n%-12s %-12s\n" % ("sound_miss", GENPIN[0]), out)
        self.assertRegex(out, r"(?m)^game_sample_good +raimfire ")
        self.assertRegex(out, r"(?m)^total_game_sample_dup +0$")
        before = self.c.digest()
        self.run_ok(["-S"])
        self.assertEqual(self.c.digest(), before)

    def test_stray_zip_and_members_no_game_of_the_set_lists_are_moved(self):
        self.collection(genpin=wavs(GENPIN + ["flipper"]), stray=wavs(["thud"]))
        out, _ = self.run_ok(["-s", "-p", "-v"])
        self.assertIn("sample_zip samples/genpin.zip\n%-12s %-12s\n" % ("binary", "flipper.wav"), out)
        self.run_ok(["-S"])
        self.assertEqual(self.c.members("sunknown/genpin.zip"), [("flipper.wav", col.crc(sound("flipper")), 700)])
        self.assertEqual(self.c.members("sunknown/stray.zip"), [("thud.wav", col.crc(sound("thud")), 700)])
        self.assertFalse(self.c.exists("samples/stray.zip"))
        self.assertEqual(self.c.members("samples/genpin.zip"),
                         sorted((n + ".wav", col.crc(sound(n)), 700) for n in GENPIN))
        out, _ = self.run_ok(["-s", "-p"])
        self.assert_all_good(out)

    def test_set_missing_everywhere_leaves_its_games_missing(self):
        self.collection(genpin=None)
        out, _ = self.run_ok(["-s", "-p"])
        self.assertRegex(out, r"(?m)^game_sample_miss +raimfire ")
        self.assertRegex(out, r"(?m)^total_game_sample_good +3 ")

    def test_sample_missing_is_copied_from_a_member_in_a_folder(self):
        # A game's zip and the zip of a shared set alike.
        for zip_name, names, missing in (("carnival", CARNIVAL, "rifle"), ("genpin", GENPIN, "knocker")):
            with self.subTest(zip=zip_name):
                self.setUp()
                source = "old/%s.WAV" % missing.upper()
                self.collection(**{zip_name: wavs([n for n in names if n != missing]) + [(source, sound(missing))]})
                out, _ = self.run_ok(["-s", "-p"])
                self.assertIn("sample_zip samples/%s.zip\n%-12s %-12s\n" % (zip_name, "sound_miss", missing), out)
                # The plan names the sample as the list does.
                out, _ = self.run_ok(["-S", "-n"])
                self.assertIn("%-12s %-12s %-12s %s\n" % ("[add]", "sound", missing, source), out)
                self.run_ok(["-S"])
                self.assertEqual(self.c.members("samples/%s.zip" % zip_name),
                                 sorted((n + ".wav", col.crc(sound(n)), 700) for n in names))
                self.assertEqual(self.c.members("sunknown/%s.zip" % zip_name),
                                 [(source, col.crc(sound(missing)), 700)])
                out, _ = self.run_ok(["-s", "-p"])
                self.assert_all_good(out)

if __name__ == "__main__":
    col.main()

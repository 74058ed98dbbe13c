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


class EmulatorSampleList(unittest.TestCase):
    def setUp(self):
        self.c = col.Collection(keys=("sample", "sample_unknown"))
        self.addCleanup(self.c.cleanup)

    def run_ok(self, args):
        status, out, err = self.c.run(args, LIST)
        self.assertEqual(status, 0, err)
        return out, err

    def test_complete_set_is_good_and_left_alone(self):
        # The emulator loads NAME.wav or NAME.flac; a mix of both is complete.
        members = [(n + (".flac" if i % 3 == 0 else ".wav"), sound(n)) for i, n in enumerate(CARNIVAL)]
        self.c.zip("sample", "carnival", members)
        out, _ = self.run_ok(["-s", "-p"])
        self.assertNotIn("sample_zip", out)
        self.assertRegex(out, r"(?m)^game_sample_good +carnival ")
        self.assertRegex(out, r"(?m)^total_game_sample_good +1 ")
        before = self.c.digest()
        _, err = self.run_ok(["-S"])
        self.assertEqual(err, "")
        self.assertEqual(self.c.digest(), before)

    def test_sample_missing_is_copied_from_a_member_in_a_folder(self):
        members = [(n + ".wav", sound(n)) for n in CARNIVAL if n != "rifle"] + [("old/RIFLE.WAV", sound("rifle"))]
        self.c.zip("sample", "carnival", members)
        out, _ = self.run_ok(["-s", "-p"])
        self.assertIn("sample_zip samples/carnival.zip\n%-12s %-12s\n" % ("sound_miss", "rifle"), out)
        self.run_ok(["-S"])
        expected = sorted((n + ".wav", col.crc(sound(n)), 700) for n in CARNIVAL)
        self.assertEqual(self.c.members("samples/carnival.zip"), expected)
        self.assertEqual(self.c.members("sunknown/carnival.zip"), [("old/RIFLE.WAV", col.crc(sound("rifle")), 700)])
        out, _ = self.run_ok(["-s", "-p"])
        self.assertNotIn("sample_zip", out)
        self.assertRegex(out, r"(?m)^game_sample_good +carnival ")


if __name__ == "__main__":
    col.main()

"""A disk image cut shorter than its header (an empty partial download, an
image cut to 100 bytes) is damaged like a zip: named in warning lines,
renamed .bad, never deleted, and the run goes on with the sound images."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import collection as col  # noqa: E402
from test_sample_disk_pass import chd_image  # noqa: E402


@unittest.skipUnless(shutil.which("chdman"), "chdman (Debian package mame-tools) is not installed")
class ShortImage(unittest.TestCase):
    def test_short_image_is_renamed_and_the_run_goes_on(self):
        for length in (0, 100):
            for switches in (["-k", "-p"], ["-K"]):
                with self.subTest(length=length, switches=switches):
                    c = col.Collection(keys=("disk", "disk_unknown"))
                    self.addCleanup(c.cleanup)
                    digest = chd_image(c.path("disks", "hard1.chd"), "hard1")
                    chd_image(c.path("disks", "cut.chd"), "cut")
                    with open(c.path("disks", "cut.chd"), "rb") as f:
                        head = f.read(length)
                    with open(c.path("disks", "cut.chd"), "wb") as f:
                        f.write(head)
                    games = col.xml_list([col.Game("racer", disks=[("hard1", digest)]),
                                          col.Game("cut", disks=[("cut", "0" * 40)])])
                    status, out, err = c.run(switches + ["-P"], games)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(err.splitlines()[:3],
                                     ["warning: damaged chd disks/cut.chd",
                                      "warning: Failed read file disks/cut.chd",
                                      "warning: renaming it to disks/cut.bad and resuming"])
                    with open(c.path("disks", "cut.bad"), "rb") as f:
                        self.assertEqual(f.read(), head)
                    self.assertFalse(c.exists("disks/cut.chd"))
                    self.assertFalse(c.exists("dunknown/cut.bad"))
                    self.assertTrue(c.exists("disks/hard1.chd"))


if __name__ == "__main__":
    col.main()

"""Sample zips whose central directory reads well but whose members do not,
met when the sample pass loads a zip or copies from it. Such a zip is damaged
as a listing finds one: warned about, renamed to ".bad", nothing of it saved,
and the pass goes on with the next zip. Its plan meets the damage that the
act would. The damages are those of the rom pass's tests."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from collection import main  # noqa: E402
from collection import (Collection, Game, Rom, blob, crc, forge, info_list, make_immutable,  # noqa: E402
                        release_immutable, zip_is_sound)
from test_rom_damage import (DAMAGES, OTHER, DamageCase, damaged_zip, log_lines, run_as_reader,  # noqa: E402
                             truncated, warnings_of)

BANG, CRASH = blob("bang", 1000), blob("crash", 900)
EXTRA = blob("extra", 1024)  # of a power of two size: no text
NOTES = b"These are the notes of a sample set, nothing more.\n" * 3
GARBAGE = forge(b"garbage readme txt..", 0xD25750BE)  # a known readme, 24 bytes

GAMES = [Game("boom", roms=[Rom("boom.1", blob("boom.1", 256))], samples=["bang.wav", "crash.wav"]),
         Game("zap", roms=[Rom("zap.1", blob("zap.1", 256))], samples=["zap.wav"])]

# Each step of the pass that changes the damaged zip: its switch, the zip's
# name and members, the member the step takes out of or copies within it
# (damaged first), and whether the step copies that member's bytes, so that
# a rotted stored member is met.
STEPS = [
    ("-u", "boom", [("bang.wav", BANG), ("crash.wav", CRASH), ("extra.bin", EXTRA), ("other.bin", OTHER)],
     "extra.bin", True),
    ("-t", "boom", [("bang.wav", BANG), ("crash.wav", CRASH), ("notes.txt", NOTES), ("other.bin", OTHER)],
     "notes.txt", True),
    ("-g", "boom", [("bang.wav", BANG), ("crash.wav", CRASH), ("readme.txt", GARBAGE), ("other.bin", OTHER)],
     "readme.txt", False),
    ("-b", "boom", [("old/bang.wav", BANG), ("crash.wav", CRASH), ("other.bin", OTHER)], "old/bang.wav", True),
    # A zip of no game, emptied into sample_unknown.
    ("-d", "stray", [("x.wav", EXTRA), ("other.bin", OTHER)], "x.wav", True),
    # The damage lies in a member the step leaves: the step's load meets it.
    ("-u", "boom", [("bang.wav", BANG), ("crash.wav", CRASH), ("extra.bin", EXTRA), ("other.bin", OTHER)],
     "bang.wav", False),
]


class SampleDamage(DamageCase):
    def setUp(self):
        self.c = Collection(keys=("sample", "sample_unknown"))

    def build(self, step, damage):
        _, name, members, damaged, _ = step
        rel = damaged_zip(self.c, "sample", name, members, damage, damaged)
        # The sound zip that the pass repairs all the same.
        self.c.zip("sample", "zap", [("old/zap.wav", blob("zap", 600)), ("junk.bin", EXTRA), ("note.txt", NOTES),
                                     ("readme.txt", GARBAGE)])
        return rel

    def assert_set_aside(self, rel, damage, damaged_bytes):
        self.assert_damage_warned(self.err, rel, damage[4])
        self.assertFalse(self.c.exists(rel))
        with open(self.c.path(rel[:-4] + ".bad"), "rb") as f:
            self.assertEqual(f.read(), damaged_bytes)
        # Nothing of the damaged zip was saved half way.
        self.assertFalse(self.c.exists("sunknown/" + os.path.basename(rel)))

    def run_step(self, step, plan):
        args = ["-s", step[0], "-n"] if plan else ["-s", step[0]]
        self.out, self.err = self.run_ok(args, GAMES)

    def test_the_damaged_zip_is_set_aside_and_the_pass_goes_on(self):
        for step in STEPS:
            for damage in DAMAGES if step[4] else DAMAGES[:-1]:
                with self.subTest(step=step[0], member=step[3], damage=damage[0]):
                    self.fresh()
                    rel = self.build(step, damage)
                    with open(self.c.path(rel), "rb") as f:
                        damaged_bytes = f.read()
                    self.run_step(step, plan=False)
                    self.assert_set_aside(rel, damage, damaged_bytes)
                    self.assertEqual(len(warnings_of(self.err)), 3, self.err)
                    for saved in ("log: save ", "log: delete "):
                        self.assertNotIn(saved + rel, self.err)
                        self.assertNotIn(saved + "sunknown/" + os.path.basename(rel), self.err)
                    # The next zip is repaired by the same run.
                    if step[0] != "-d":
                        self.assertIn("log: save samples/zap.zip", log_lines(self.err))
                    for zip_rel in self.c.all_zips():
                        self.assertTrue(zip_is_sound(self.c.path(zip_rel)), zip_rel)
                    # A second run finds nothing to do and nothing damaged.
                    before = self.c.digest()
                    self.run_step(step, plan=False)
                    self.assertEqual((log_lines(self.err), warnings_of(self.err)), ([], []))
                    self.assertEqual(self.c.digest(), before)

    def test_the_plan_sets_the_zip_aside_as_the_act_does(self):
        # A rotted stored member is seen only by the copy, not by the plan.
        for step in STEPS:
            for damage in DAMAGES[:-1]:
                with self.subTest(step=step[0], member=step[3], damage=damage[0]):
                    self.fresh()
                    rel = self.build(step, damage)
                    with open(self.c.path(rel), "rb") as f:
                        damaged_bytes = f.read()
                    self.run_step(step, plan=True)
                    self.assert_set_aside(rel, damage, damaged_bytes)
                    self.assertEqual(log_lines(self.err), [])
                    self.assertNotIn(rel, self.out)
                    if step[0] != "-d":
                        self.assertIn("sample_zip samples/zap.zip", self.out)
                    # The act warns the same (its reason may be another
                    # symptom of the same damage).
                    os.rename(self.c.path(rel[:-4] + ".bad"), self.c.path(rel))
                    self.run_step(step, plan=False)
                    self.assert_set_aside(rel, damage, damaged_bytes)
                    self.assertEqual(len(warnings_of(self.err)), 3, self.err)

    def test_a_damaged_receiver_is_set_aside_and_a_new_one_receives(self):
        # The sample_unknown zip proves damaged when the move loads it.
        for switch, name, members, moved in (("-u", "boom", STEPS[0][2], "extra.bin"),
                                             ("-d", "stray", STEPS[4][2], "x.wav")):
            with self.subTest(switch=switch):
                self.fresh()
                self.c.zip("sample", name, members)
                rel = damaged_zip(self.c, "sample_unknown", name, [("old.bin", EXTRA), ("other.bin", OTHER)],
                                  DAMAGES[1], "old.bin")
                self.out, self.err = self.run_ok(["-s", switch], GAMES)
                self.assert_damage_warned(self.err, rel, DAMAGES[1][4])
                self.assertTrue(self.c.exists(rel[:-4] + ".bad"))
                self.assertIn((moved, crc(dict(members)[moved]), len(dict(members)[moved])), self.c.members(rel))
                for zip_rel in self.c.all_zips():
                    self.assertTrue(zip_is_sound(self.c.path(zip_rel)), zip_rel)
                self.out, self.err = self.run_ok(["-s", switch], GAMES)
                self.assertEqual((log_lines(self.err), warnings_of(self.err)), ([], []))

    def test_a_damaged_zip_of_a_shared_set_left_in_place_holds_nothing(self):
        # pin1's own zip lacks the sample that the zip of the set it names
        # holds; that zip proves damaged and cannot be renamed: pin1 then
        # misses the sample, and the report passes the zip by.
        games = [Game("pin1", roms=[Rom("pin1.1", blob("pin1.1", 256))], samples=["flip.wav", "tilt.wav"],
                      sampleof="genpin")]
        self.c.zip("sample", "pin1", [("tilt.wav", CRASH)])
        rel = damaged_zip(self.c, "sample", "genpin", [("flip.wav", BANG), ("extra.bin", EXTRA), ("other.bin", OTHER)],
                          DAMAGES[1], "extra.bin")
        with open(self.c.path("samples/genpin.bad"), "wb") as f:
            f.write(b"taken")
        out, err = self.run_ok(["-s", "-u", "-p"], games)
        self.assertEqual(warnings_of(err), ["warning: damaged zip " + rel, warnings_of(err)[1],
                                            "warning: not renaming it, samples/genpin.bad exists, and resuming"])
        self.assertRegex(out, r"(?m)^game_sample_bad +pin1")
        self.assertRegex(out, r"sample_zip samples/pin1.zip\nsound_miss +flip.wav")
        self.assertNotIn(rel, out)
        self.assertTrue(self.c.exists(rel))

    def test_a_damaged_receiver_whose_bad_name_is_taken_leaves_the_run(self):
        # boom's zip is complete; its junk would go to its sample_unknown
        # zip, damaged, whose ".bad" name is taken. The junk stays, the zip is
        # good, and the damaged one stays where it is.
        self.c.zip("sample", "boom", [("bang.wav", BANG), ("crash.wav", CRASH), ("junk.bin", EXTRA)])
        rel = damaged_zip(self.c, "sample_unknown", "boom", [("old.bin", EXTRA), ("other.bin", OTHER)],
                          DAMAGES[1], "old.bin")
        with open(self.c.path("sunknown/boom.bad"), "wb") as f:
            f.write(b"taken")
        before = self.c.digest()
        for _ in range(2):
            out, err = self.run_ok(["-S", "-p"], GAMES)
            self.assertEqual(warnings_of(err), [
                "warning: damaged zip " + rel, warnings_of(err)[1],
                "warning: not renaming it, sunknown/boom.bad exists, and resuming",
                "warning: not moving samples/boom.zip/junk.bin to sunknown/boom.zip, sunknown/boom.zip is read-only"])
            self.assertRegex(out, r"(?m)^game_sample_good +boom")
            self.assertEqual(log_lines(err), [])
            self.assertEqual(self.c.digest(), before)

    def test_a_damaged_zip_of_a_collection_that_cannot_be_written_stays(self):
        self.c.zip("sample", "zap", [("zap.wav", blob("zap", 600))])
        rel = self.c.zip("sample", "boom", [("bang.wav", BANG), ("crash.wav", CRASH)])
        truncated(self.c.path(rel))
        before = self.c.digest()
        for args in (["-s", "-p"], ["-s", "-u", "-n", "-p"]):
            with self.subTest(args=args):
                status, out, err = run_as_reader(self.c, args, info_list(GAMES))
                self.assertEqual(status, 0, err)
                self.assertEqual(warnings_of(err)[::2], [
                    "warning: damaged zip " + rel,
                    "warning: not renaming it to samples/boom.bad (Permission denied), and resuming"])
                self.assertRegex(out, r"(?m)^game_sample_miss +boom")
                self.assertRegex(out, r"(?m)^game_sample_good +zap")
                self.assertEqual(self.c.digest(), before)

    def test_a_check_or_a_zip_that_cannot_change_reads_no_local_header(self):
        rel = self.build(STEPS[-1], DAMAGES[0])
        before = self.c.digest()
        for args in (["-s", "-p"], ["-s", "-n", "-p"]):
            with self.subTest(args=args):
                status, out, err = self.c.run(args, info_list(GAMES))
                self.assertEqual((status, warnings_of(err)), (0, []), err)
                self.assertIn("game_sample_good boom", out)
        self.assertEqual(self.c.digest(), before)
        # A read-only zip is never loaded: neither the repair nor its plan
        # reads it.
        path = self.c.path(rel)
        why_not = make_immutable(path)
        if why_not is not None:
            self.skipTest("cannot make a file read-only for root: " + why_not)
        try:
            for args in (["-s", "-u", "-n"], ["-s", "-u"]):
                _, err = self.run_ok(args, GAMES)
                self.assertNotIn("warning: damaged zip", err, args)
        finally:
            release_immutable(path)
        self.assertTrue(self.c.exists(rel))


if __name__ == "__main__":
    main()

"""A list in a regular file read under a limit on the address space or the
data size: where the list read from a pipe fits, the same list from the file
fits too.

Not registered for sanitizer builds: their shadow memory takes more address
space than any limit that would tell anything."""
import os
import resource
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import collection as col  # noqa: E402

TROVASK = os.environ.get("TROVASK", "build/trovask")
MAKE_GAMELIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench", "make_gamelist.py")


def run_limited(kind, limit, list_path, piped):
    """trovask -e on the list, from the file or through a pipe, with the
    resource kind (its address space or its data) limited to limit bytes:
    (status, stdout, stderr)."""
    def apply_limit():
        resource.setrlimit(kind, (limit, limit))
    with open(list_path, "rb") as f:
        if piped:
            p = subprocess.run([TROVASK, "-e"], input=f.read(), capture_output=True, timeout=120,
                               preexec_fn=apply_limit)
        else:
            p = subprocess.run([TROVASK, "-e"], stdin=f, capture_output=True, timeout=120,
                               preexec_fn=apply_limit)
    return p.returncode, p.stdout, p.stderr


class AddressLimit(unittest.TestCase):
    def test_a_list_that_fits_from_a_pipe_fits_from_the_file(self):
        with tempfile.TemporaryDirectory(prefix="trovask-limit-") as work:
            path = os.path.join(work, "list.xml")
            # Some 20 MB: the file is read in several slices when nothing
            # limits the reading.
            subprocess.run([sys.executable, MAKE_GAMELIST, path, "--machines", "3500", "--seed", "5"],
                           check=True, capture_output=True, timeout=120)
            unlimited = run_limited(resource.RLIMIT_AS, resource.RLIM_INFINITY, path, piped=True)
            self.assertEqual(unlimited[0], 0, unlimited[2])
            self.assertEqual(run_limited(resource.RLIMIT_AS, resource.RLIM_INFINITY, path, piped=False), unlimited)
            for label, kind in (("address space", resource.RLIMIT_AS), ("data", resource.RLIMIT_DATA)):
                with self.subTest(label):
                    # The least limit, to a megabyte, at which the pipe's
                    # reading still succeeds.
                    low, high = 1, 1024
                    self.assertEqual(run_limited(kind, high << 20, path, piped=True), unlimited)
                    while high - low > 1:
                        middle = (low + high) // 2
                        if run_limited(kind, middle << 20, path, piped=True)[0] == 0:
                            high = middle
                        else:
                            low = middle
                    # From a megabyte above it (for what varies from run to
                    # run) to well above, where the threads of a sliced
                    # reading begin to fit.
                    failed = [mib for mib in range(high + 1, 4 * high, 2)
                              if run_limited(kind, mib << 20, path, piped=False) != unlimited]
                    self.assertEqual(failed, [], "MiB of %s under which the file fails" % label)

if __name__ == "__main__":
    col.main()

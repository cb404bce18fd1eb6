#!/usr/bin/env python3
# The benchmark driver (build/bench/run) end to end: its table, and that the
# busy processes of --load and the benchmark processes end with it however it
# ends (finished, interrupted, killed).
#   bench_driver_test.py BUILD/bench/run BUILD/bench/kiv_bench
import os
import re
import signal
import subprocess
import sys
import time
import unittest

DRIVER, BENCH = sys.argv[1], os.path.realpath(sys.argv[2])
QUICK = "^(DefectRevision1024|Mode0_8_RGGB_vs_memcpy/threads:1)"


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def bench_processes():
    """Pids of running processes of the benchmark binary."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                exe = os.path.realpath("/proc/%s/exe" % entry)
            except OSError:
                continue
            if exe == BENCH and alive(int(entry)):
                found.append(int(entry))
    return found


def wait_gone(pids, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end and any(alive(p) for p in pids):
        time.sleep(0.05)
    return [p for p in pids if alive(p)]


def start(*args):
    return subprocess.Popen([DRIVER, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def busy_pids(proc):
    """Reads the driver's output up to its list of busy processes."""
    for line in proc.stdout:
        if line.startswith("busy processes:"):
            return [int(x) for x in line.split(":")[1].split()]
    raise AssertionError("no busy processes listed")


class BenchDriver(unittest.TestCase):
    def test_table_of_both_kinds_and_the_load_ended(self):
        p = start("--filter", QUICK, "--repeats", "2", "--min-time", "0.05", "--load", "2", "--threads", "3")
        pids = busy_pids(p)
        out, err = p.communicate(timeout=300)
        self.assertEqual(p.returncode, 0, err)
        self.assertEqual(len(pids), 2)
        self.assertEqual(wait_gone(pids, 1), [])
        rows = {}
        for line in out.splitlines():
            cells = [c.strip() for c in line.strip("|").split("|")]
            if len(cells) == 10 and cells[0] in ("DefectRevision1024", "Mode0_8_RGGB_vs_memcpy"):
                rows[cells[0]] = cells
        # Split pair at the given thread count, alternated pair at one thread.
        self.assertEqual(rows["DefectRevision1024"][1], "3")
        self.assertEqual(rows["Mode0_8_RGGB_vs_memcpy"][1], "1")
        self.assertEqual(rows["Mode0_8_RGGB_vs_memcpy"][2], "Mpix/s")
        for cells in rows.values():
            sb, sm, bb, bm, rm, rb = (float(c) for c in cells[3:9])
            self.assertGreaterEqual(sb, sm)
            self.assertGreaterEqual(bb, bm)
            self.assertAlmostEqual(rm, sm / bm, delta=0.01 * rm + 0.002)
            self.assertAlmostEqual(rb, sb / bb, delta=0.01 * rb + 0.002)
            float(cells[9])  # load average
        self.assertIn("load average", out)

    def test_interrupt_ends_the_benchmark_and_the_load(self):
        before = set(bench_processes())
        p = start("--filter", QUICK, "--min-time", "30", "--load", "2")
        pids = busy_pids(p)
        deadline = time.monotonic() + 60
        while not set(bench_processes()) - before and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(set(bench_processes()) - before, "no benchmark process started")
        t0 = time.monotonic()
        p.send_signal(signal.SIGINT)
        _, err = p.communicate(timeout=30)
        self.assertEqual(p.returncode, 130, err)
        self.assertLess(time.monotonic() - t0, 5)
        self.assertEqual(wait_gone(pids, 1), [])
        self.assertEqual(set(bench_processes()) - before, set())

    def test_load_ends_itself_when_the_driver_is_killed(self):
        p = start("--filter", QUICK, "--min-time", "0.05", "--repeats", "50", "--load", "2")
        pids = busy_pids(p)
        p.kill()
        p.wait()
        p.stdout.close()
        p.stderr.close()
        self.assertEqual(wait_gone(pids, 5), [])

    def test_refuses_bad_options(self):
        for args in (["--repeats", "0"], ["--load", "-1"], ["--bench", "/nonexistent"]):
            r = subprocess.run([DRIVER, *args], capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 2, args)
            self.assertTrue(re.search("error", r.stderr), r.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])

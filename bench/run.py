#!/usr/bin/env python3
# The benchmark driver: runs the benchmark binary (kiv_bench, Google
# Benchmark inside) so that its figures hold on a shared machine, and prints
# one table to paste.
#
# A comparison at all threads is registered as two benchmarks, one per side
# (".../side:baseline", ".../side:subject"). Each side runs in a process of
# its own, the two alternating, so the idle workers of one side never compete
# with the other; a one-thread comparison alternates both sides in one
# process. Every run is repeated; each side reports its best call and its
# median call, and the ratio is subject / baseline.
#
# --load N starts N busy processes for the length of the run. Each ends
# itself at a deadline, or as soon as this driver is gone, and the driver
# ends them by their ids when it finishes or is interrupted.
#
# Built trees hold this script as bench/run beside kiv_bench:
#   build/bench/run [--filter REGEX] [--threads N] [--tier NAME] [--load N] [--repeats R]
import argparse
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import time

BUSY_LOOP = """
import os, signal, sys, time
signal.signal(signal.SIGINT, signal.SIG_DFL)
end, parent, n = float(sys.argv[1]), int(sys.argv[2]), 0
while True:
    n += 1
    if n % 100000 == 0 and (time.time() > end or os.getppid() != parent):
        break
"""

# Counters of a comparison: [subject_|baseline_](best|median)_<unit>/s.
RATE = re.compile(r"^(?:(subject|baseline)_)?(best|median)_(\w+)/s$")


class Interrupted(Exception):
    pass


class Skipped(Exception):
    """A benchmark that reported an error (for example OpenCV not built in)."""


class Load:
    """N busy processes, each bounded by a deadline and by this process."""

    def __init__(self, count, deadline):
        self.count, self.deadline, self.procs = count, deadline, []

    def start(self):
        for _ in range(self.count):
            self.procs.append(
                subprocess.Popen([sys.executable, "-c", BUSY_LOOP, str(self.deadline), str(os.getpid())],
                                 stdin=subprocess.DEVNULL))

    def pids(self):
        return [p.pid for p in self.procs]

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
        end = time.monotonic() + 2
        for p in self.procs:
            try:
                p.wait(timeout=max(0.0, end - time.monotonic()))
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def load_average():
    try:
        return os.getloadavg()[0]
    except OSError:
        return float("nan")


class Runner:
    def __init__(self, args):
        self.args = args
        self.child = None
        self.deadline = time.monotonic() + args.max_seconds

    def command(self, *extra):
        cmd = [self.args.bench]
        if self.args.threads:
            cmd.append("--threads=%d" % self.args.threads)
        if self.args.tier:
            cmd.append("--tier=%s" % self.args.tier)
        return cmd + list(extra)

    def list(self):
        out = subprocess.run(self.command("--benchmark_list_tests", "--benchmark_filter=" + self.args.filter),
                             check=True, capture_output=True, text=True).stdout
        return [line.strip() for line in out.splitlines() if line.strip()]

    def run_one(self, name):
        """Runs one benchmark in a process of its own; returns its JSON record."""
        remaining = self.deadline - time.monotonic()
        if remaining <= 0:
            raise TimeoutError("the run passed --max-seconds")
        cmd = self.command("--benchmark_filter=^%s$" % re.escape(name), "--benchmark_format=json",
                           "--benchmark_min_time=%g" % self.args.min_time)
        self.child = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        bound = min(remaining, self.args.process_seconds)
        try:
            out, err = self.child.communicate(timeout=bound)
        except subprocess.TimeoutExpired:
            raise TimeoutError("%s ran longer than %g s" % (name, bound))
        status = self.child.returncode
        self.child = None
        if status == -signal.SIGINT:
            raise Interrupted()
        if status != 0:
            raise RuntimeError("%s exited with status %s: %s" % (name, status, err.strip()))
        records = [b for b in json.loads(out)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
        if not records:
            raise RuntimeError("%s: no result" % name)
        if records[0].get("error_occurred"):
            raise Skipped(records[0].get("error_message", "failed"))
        return records[0]

    def stop_child(self):
        """Ends the benchmark process running, if any, by its id."""
        if self.child is not None:
            if self.child.poll() is None:
                self.child.kill()
            self.child.wait()
            self.child = None


UNITS = {"px": "Mpix/s", "B": "MB/s"}


def rates(record, side=None):
    """{(side, 'best'|'median'): units per second} of a record's counters,
    and their unit as the table prints it."""
    found, unit = {}, None
    for key, value in record.items():
        m = RATE.match(key)
        if m and isinstance(value, (int, float)):
            found[(m.group(1) or side, m.group(2))] = float(value)
            unit = UNITS.get(m.group(3), "M " + m.group(3) + "/s")
    return found, unit


def combine(runs):
    """Best of the bests and median of the medians of repeated runs."""
    out = {}
    for key in {k for r in runs for k in r}:
        values = [r[key] for r in runs if key in r]
        out[key] = max(values) if key[1] == "best" else statistics.median(values)
    return out


def figure(value):
    """A rate in millions of units per second."""
    if value != value:
        return "-"
    scaled = value / 1e6
    return "%.0f" % scaled if scaled >= 100 else "%.3g" % scaled


def ratio(a, b):
    return "%.3f" % (a / b) if a and b else "-"


class Table:
    """A Markdown table printed row by row, columns padded to a width."""

    def __init__(self, headers, widths):
        self.widths = widths
        self.row(headers)
        self.row(["-" * w for w in widths])

    def row(self, cells):
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, self.widths)) + " |", flush=True)


def split_name(name):
    """(pair, threads, side) of a benchmark name."""
    side = None
    m = re.search(r"/side:(baseline|subject)$", name)
    if m:
        side, name = m.group(1), name[:m.start()]
    name = re.sub(r"/(iterations:\d+|real_time)", "", name)
    threads = None
    m = re.search(r"/threads:(\w+)", name)
    if m:
        threads, name = m.group(1), name[:m.start()] + name[m.end():]
    return name, threads, side


def group(names):
    """The comparisons and figures in the order listed; a split pair's two
    sides under one item."""
    items, index = [], {}
    for name in names:
        pair, threads, side = split_name(name)
        key = (pair, threads)
        if key not in index:
            index[key] = len(items)
            items.append({"pair": pair, "threads": threads, "sides": {}})
        items[index[key]]["sides"][side] = name
    return items


def measure(runner, item, repeats):
    """Runs one item: (rates combined over the repeats, unit, one-minute load
    averages), or (None, record, load averages) for a figure that is no
    comparison."""
    runs, loads, unit = [], [], None
    for r in range(repeats):
        if None in item["sides"]:  # both sides alternate in one process, or a figure of its own
            record = runner.run_one(item["sides"][None])
            loads.append(load_average())
            found, unit = rates(record)
            if not found:
                return None, record, loads
            runs.append(found)
            continue
        found = {}
        for side in ("baseline", "subject") if r % 2 == 0 else ("subject", "baseline"):
            got, unit = rates(runner.run_one(item["sides"][side]), side)
            found.update(got)
            loads.append(load_average())
        runs.append(found)
    return combine(runs), unit, loads


# Fields of a benchmark record that are not figures.
RECORD_FIELDS = {"name", "run_name", "run_type", "family_index", "per_family_instance_index", "repetitions",
                 "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit"}


def run(args, runner, load):
    items = group(runner.list())
    if args.list:
        for it in items:
            how = "each side in its own process" if None not in it["sides"] else "one process"
            print("%s  threads:%s  (%s)" % (it["pair"], it["threads"] or "-", how))
        return 0
    load.start()
    all_threads = str(args.threads) if args.threads else str(os.cpu_count())
    print("kiv benchmarks: %s, threads:all = %s, kernels of tier %s, %d busy processes, %d processes per side, "
          "%g s each, load average %.2f at the start"
          % (os.path.basename(args.bench), all_threads, args.tier or "best", args.load, args.repeats, args.min_time,
             load_average()),
          flush=True)
    if load.pids():
        print("busy processes: " + " ".join(str(x) for x in load.pids()), flush=True)
    print(flush=True)
    width = max([len(it["pair"]) for it in items] + [9])
    table = Table(["benchmark", "threads", "unit", "subject best", "subject median", "baseline best",
                   "baseline median", "ratio median", "ratio best", "load avg"],
                  [width, 7, 11, 12, 14, 13, 15, 12, 10, 8])
    others = []
    for it in items:
        threads = {"all": all_threads}.get(it["threads"], it["threads"] or "-")
        try:
            f, unit, loads = measure(runner, it, args.repeats)
        except Skipped as e:
            table.row([it["pair"], threads, "skipped: %s" % e] + [""] * 7)
            continue
        if f is None:
            others.append((it["pair"], threads, unit, loads[-1]))
            continue
        get = lambda side, kind: f.get((side, kind), float("nan"))
        table.row([it["pair"], threads, unit, figure(get("subject", "best")), figure(get("subject", "median")),
                   figure(get("baseline", "best")), figure(get("baseline", "median")),
                   ratio(get("subject", "median"), get("baseline", "median")),
                   ratio(get("subject", "best"), get("baseline", "best")), "%.1f" % statistics.mean(loads)])
    print()
    print("best: the fastest call of any process; median: the median over the processes of each one's median "
          "call; ratio: subject / baseline; load avg: the one-minute load average as each process ended, averaged.")
    if others:
        print()
        t = Table(["figure", "threads", "values", "load avg"], [width, 7, 50, 8])
        for pair, threads, record, la in others:
            values = ", ".join("%s=%.4g" % (k, v) for k, v in record.items()
                               if k not in RECORD_FIELDS and isinstance(v, (int, float)))
            t.row([pair, threads, values, "%.1f" % la])
    print("\nload average %.2f at the end" % load_average())
    return 0


def main():
    here = os.path.dirname(os.path.realpath(__file__))
    p = argparse.ArgumentParser(description="Run the benchmarks so that their figures hold on a shared machine.")
    p.add_argument("--bench", default=os.path.join(here, "kiv_bench"),
                   help="the benchmark binary (default: kiv_bench beside this script)")
    p.add_argument("--filter", default=".",
                   help="regular expression of benchmark names (as --benchmark_list_tests prints them)")
    p.add_argument("--threads", type=int, default=0, help="threads of the all-thread benchmarks (default: every processor)")
    p.add_argument("--tier", choices=["scalar", "sse2", "ssse3", "sse4.1", "avx2"],
                   help="run the kernels of one feature tier of the processor (default: all it has)")
    p.add_argument("--load", type=int, default=0, help="busy processes to run beside the benchmarks")
    p.add_argument("--repeats", type=int, default=3, help="processes per side of each comparison (default 3)")
    p.add_argument("--min-time", type=float, default=0.5, help="seconds each benchmark process measures (default 0.5)")
    p.add_argument("--max-seconds", type=float, default=3600, help="bound of the whole run (default 3600)")
    p.add_argument("--process-seconds", type=float, default=600, help="bound of one benchmark process (default 600)")
    p.add_argument("--list", action="store_true", help="list the comparisons and figures, run nothing")
    args = p.parse_args()
    if args.threads < 0 or args.load < 0 or args.repeats < 1 or args.min_time <= 0 or args.max_seconds <= 0:
        p.error("--threads, --load: 0 or more; --repeats: 1 or more; --min-time, --max-seconds: above 0")
    if not os.access(args.bench, os.X_OK):
        p.error("no benchmark binary at %s (run the driver from a build tree, or give --bench)" % args.bench)

    def on_term(signum, frame):
        raise Interrupted()

    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a closed pipe (| head) ends the run quietly
    runner = Runner(args)
    load = Load(args.load, time.time() + args.max_seconds + 60)
    try:
        return run(args, runner, load)
    except (Interrupted, KeyboardInterrupt):
        runner.stop_child()
        print("\nbench/run: interrupted", file=sys.stderr)
        return 130
    except (TimeoutError, RuntimeError, subprocess.CalledProcessError) as e:
        runner.stop_child()
        print("bench/run: %s" % e, file=sys.stderr)
        return 1
    finally:
        load.stop()


if __name__ == "__main__":
    sys.exit(main())

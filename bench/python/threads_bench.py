"""Threads and the package: how a conversion scales with kiv.set_threads,
whether Python threads add throughput for large and for small frames, and
what bounding demosaic's per-thread buffers costs.

    /usr/bin/python3 bench/python/threads_bench.py [--build build] [--repeat 5]

Prints medians of wall time. Every figure that counts is a ratio beside its
baseline on the same frames in the same process: the machine is shared.
"""

import argparse
import concurrent.futures
import multiprocessing
import os
import resource
import statistics
import sys
import time

import numpy as np


def parse():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default="build", help="build tree (default: build)")
    p.add_argument("--repeat", type=int, default=5, help="runs per figure; the median counts (default: 5)")
    return p.parse_args()


def median_time(repeat, call):
    call()
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        call()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def _convert_in_process(job):
    """A worker process's share: count conversions of side x side frames
    under a thread cap; returns the seconds they took."""
    build, side, count, cap = job
    sys.path.insert(0, os.path.join(build, "python"))
    import kiv

    rng = np.random.default_rng(5)
    frames = [rng.integers(0, 4096, (side, side), dtype=np.uint16) for _ in range(8)]
    with kiv.set_threads(cap):
        t0 = time.perf_counter()
        for k in range(count):
            kiv.demosaic(frames[k % 8], mode=1, sensor=10, bits=12)
        return time.perf_counter() - t0


def rss_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize() / (1 << 20)


def main():
    args = parse()
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    import kiv
    from kiv import colour

    rng = np.random.default_rng(3)
    cores = kiv.get_threads()
    print("library %s; %d threads available; median of %d runs" % (kiv.library_path(), cores, args.repeat))

    print("\none 4096 x 4096 12-bit conversion, mode 1, by thread cap (speed-up against one thread)")
    big = rng.integers(0, 4096, (4096, 4096), dtype=np.uint16)
    out = np.empty(big.shape + (3,), np.uint16)
    caps = sorted({1, 2, 4, 8, cores} & set(range(1, cores + 1)))
    base = None
    for cap in caps:
        with kiv.set_threads(cap):
            t = median_time(args.repeat, lambda: kiv.demosaic(big, mode=1, sensor=10, bits=12, out=out))
        base = base or t
        print("  set_threads(%2d): %7.1f ms  %5.2fx" % (cap, t * 1e3, base / t))

    print("\n2000 frames of 128 x 128, 12-bit mode 1: one Python thread with every library thread, "
          "against N Python threads with set_threads(1)")
    small = [rng.integers(0, 4096, (128, 128), dtype=np.uint16) for _ in range(2000)]

    def convert_all(frames):
        for f in frames:
            kiv.demosaic(f, mode=1, sensor=10, bits=12)

    plain = median_time(args.repeat, lambda: convert_all(small))
    print("  1 Python thread, all library threads: %7.1f ms" % (plain * 1e3))
    for workers in sorted({2, 4, 8, cores}):
        parts = [small[k::workers] for k in range(workers)]
        with kiv.set_threads(1), concurrent.futures.ThreadPoolExecutor(workers) as pool:
            t = median_time(args.repeat, lambda: list(pool.map(convert_all, parts)))
        print("  %2d Python threads, set_threads(1):    %7.1f ms  %5.2fx" % (workers, t * 1e3, plain / t))
    for workers in (4, cores):
        parts = [small[k::workers] for k in range(workers)]
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            t = median_time(args.repeat, lambda: list(pool.map(convert_all, parts)))
        print("  %2d Python threads, no cap:            %7.1f ms  %5.2fx" % (workers, t * 1e3, plain / t))

    build = os.path.abspath(args.build)
    for side, count in ((256, 4000), (512, 1200)):
        print("\n%d frames of %d x %d, 12-bit mode 1, in worker processes with set_threads(1) each, against one "
              "process with every library thread" % (count, side, side))
        base = _convert_in_process((build, side, count, 0))
        print("  1 process, all library threads: %8.0f frames/s" % (count / base))
        context = multiprocessing.get_context("forkserver")
        for workers in sorted({2, 4, 8, cores}):
            with context.Pool(workers) as pool:
                pool.map(_convert_in_process, [(build, side, 10, 1)] * workers)
                t0 = time.perf_counter()
                pool.map(_convert_in_process, [(build, side, count // workers, 1)] * workers)
                wall = time.perf_counter() - t0
            print("  %2d processes, set_threads(1):   %8.0f frames/s  %5.2fx" % (workers, count / wall, base / wall))

    print("\none 4096 x 4096 12-bit conversion in 1 and in 4 Python threads at once (each all library threads)")
    one = median_time(args.repeat, lambda: kiv.demosaic(big, mode=1, sensor=10, bits=12))
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        four = median_time(args.repeat, lambda: list(pool.map(
            lambda _: kiv.demosaic(big, mode=1, sensor=10, bits=12), range(4))))
    print("  1 frame: %.1f ms; 4 frames in 4 threads: %.1f ms (%.2f frames per 1-frame time)"
          % (one * 1e3, four * 1e3, 4 * one / four))

    print("\ndemosaic's per-thread buffers, 8192 x 8192 12-bit mode 2 (mosaic copy 128 MiB and the work area)")
    huge = rng.integers(0, 4096, (8192, 8192), dtype=np.uint16)
    dst = np.empty(huge.shape + (3,), np.uint16)
    bounded = median_time(args.repeat, lambda: kiv.demosaic(huge, mode=2, sensor=10, bits=12, out=dst))
    after_bounded = rss_mib()
    kept_default = colour.KEPT_BUFFER_BYTES
    colour.KEPT_BUFFER_BYTES = 1 << 40
    kept = median_time(args.repeat, lambda: kiv.demosaic(huge, mode=2, sensor=10, bits=12, out=dst))
    after_kept = rss_mib()
    colour.KEPT_BUFFER_BYTES = kept_default
    print("  buffers for the call only: %7.1f ms, process %6.0f MiB after" % (bounded * 1e3, after_bounded))
    print("  buffers kept by the thread: %7.1f ms, process %6.0f MiB after" % (kept * 1e3, after_kept))
    print("  cost of not keeping them: %.3fx the time, %.0f MiB less held" % (bounded / kept,
                                                                              after_kept - after_bounded))
    print("\n1024 x 1024 12-bit mode 2 (buffers under the bound, kept): %.2f ms a call"
          % (1e3 * median_time(args.repeat * 10, lambda: kiv.demosaic(big[:1024, :1024], mode=2, sensor=10,
                                                                       bits=12))))


if __name__ == "__main__":
    main()

"""Recordings larger than the workers' memory on dask.distributed, and the
whole-recording read against numpy.fromfile of the same bytes.

    /usr/bin/python3 bench/python/dask_bench.py [--build build] [--dir DIR] [--workers 2]
                                                [--memory-limit 512] [--frames 1400]

Writes a 1024 x 1024 12-bit recording (1.5 MiB a frame on disk, 2 MiB as
uint16) of --frames frames to --dir, at least twice the memory given to all
workers together (--workers x --memory-limit MiB), computes the mean of
every frame on a LocalCluster of worker processes (one thread each) and in
a plain loop of r[i] in this process, and prints each worker's peak memory
and the throughputs. The recordings are removed at the end.
"""

import argparse
import logging
import os
import resource
import statistics
import sys
import tempfile
import time

import numpy as np


def parse():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default="build", help="build tree (default: build)")
    p.add_argument("--dir", default=None, help="folder for the recordings (default: a temporary folder)")
    p.add_argument("--workers", type=int, default=2)
    p.add_argument("--memory-limit", type=int, default=512, help="MiB per worker (default: 512)")
    p.add_argument("--frames", type=int, default=1400)
    p.add_argument("--frames-per-chunk", type=int, default=16)
    return p.parse_args()


def best(repeat, call):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        call()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def peak_rss_mib():
    """This process's peak resident memory (VmHWM: since its own start,
    where getrusage's figure carries a parent's peak across exec)."""
    with open("/proc/self/status") as f:
        line = next(line for line in f if line.startswith("VmHWM:"))
    return int(line.split()[1]) / 1024


def rss_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize() / (1 << 20)


def main():
    args = parse()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [os.path.join(build, "python"),
                                                             os.environ.get("PYTHONPATH")]))
    import kiv
    from distributed import Client, LocalCluster

    width = height = 1024
    rng = np.random.default_rng(2)
    pool = [rng.integers(0, 4096, (height, width), dtype=np.uint16) for _ in range(8)]
    gib = 1 << 30
    with tempfile.TemporaryDirectory(dir=args.dir) as folder:
        path = os.path.join(folder, "rec12.mraw")
        with kiv.MrawWriter(path, width, height, 12) as w:
            for k in range(args.frames):
                w.write(pool[k % 8])
        size = os.path.getsize(path)
        array_bytes = args.frames * width * height * 2
        given = args.workers * args.memory_limit << 20
        print("recording %s: %d frames, %.2f GiB on disk, %.2f GiB as uint16; workers: %d x %d MiB = %.2f GiB "
              "(recording / memory given: %.1fx on disk, %.1fx as arrays)"
              % (path, args.frames, size / gib, array_bytes / gib, args.workers, args.memory_limit, given / gib,
                 size / given, array_bytes / given))

        r = kiv.MrawReader(path, width, height, 12)
        r[0]
        def loop_read_only():
            for i in range(len(r)):
                r[i]

        loop_read = best(3, loop_read_only)
        means = np.empty(len(r))

        def loop_means():
            for i in range(len(r)):
                means[i] = r[i].mean()

        loop_mean = best(3, loop_means)
        print("plain loop of r[i]:           %6.2f GB/s of frames (%.3f s)" % (array_bytes / loop_read / 1e9,
                                                                               loop_read))
        print("plain loop of r[i].mean():    %6.2f GB/s of frames (%.3f s)" % (array_bytes / loop_mean / 1e9,
                                                                               loop_mean))

        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          memory_limit="%dMiB" % args.memory_limit, dashboard_address=None,
                          silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
            before = client.run(rss_mib)
            lazy = kiv.open_dask(path, width, height, 12, frames_per_chunk=args.frames_per_chunk)
            t0 = time.perf_counter()
            got = lazy.mean(axis=(1, 2)).compute()
            first = time.perf_counter() - t0
            again = best(3, lambda: lazy.mean(axis=(1, 2)).compute())
            peaks = client.run(peak_rss_mib)
            assert np.allclose(got, means), "the Dask means differ from the loop's"
            print("Dask, %d workers, chunks of %d frames (%d MiB): %6.2f GB/s of frames (%.3f s; first run %.3f s)"
                  % (args.workers, args.frames_per_chunk, args.frames_per_chunk * width * height * 2 >> 20,
                     array_bytes / again / 1e9, again, first))
            print("  against the loop of r[i].mean(): %.2fx; against the loop of r[i]: %.2fx"
                  % (loop_mean / again, loop_read / again))
            for worker in sorted(peaks):
                print("  worker %s: memory %.0f MiB at the start, peak %.0f MiB (limit %d MiB)"
                      % (worker, before[worker], peaks[worker], args.memory_limit))
        r.close()
        del lazy

        # The whole recording at once, against numpy.fromfile of the same bytes.
        wide = os.path.join(folder, "rec16.mraw")
        with kiv.MrawWriter(wide, width, height, 12, packing=16) as w:
            for k in range(512):
                w.write(pool[k % 8])
        for name, file, bits, packing, fromfile_dtype in (("16-bit", wide, 12, 16, "<u2"),
                                                          ("12-bit packed", path, 12, 12, np.uint8)):
            with kiv.MrawReader(file, width, height, bits, packing=packing) as whole:
                whole[:]
                np.fromfile(file, fromfile_dtype)
                ours = best(3, lambda: whole[:])
                theirs = best(3, lambda: np.fromfile(file, fromfile_dtype))
            nbytes = os.path.getsize(file)
            print("whole %s recording, %.2f GiB on disk: r[:] %.2f GB/s of file, numpy.fromfile %.2f GB/s: "
                  "ratio (fromfile time / r[:] time) %.2f" % (name, nbytes / gib, nbytes / ours / 1e9,
                                                              nbytes / theirs / 1e9, theirs / ours))


if __name__ == "__main__":
    main()

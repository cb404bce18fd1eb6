"""What the Python package adds to the library's work: a frame load into a
NumPy array and a Bayer conversion, each timed through the package and as
the same C call on the same frame from plain C (c_calls.c), alternating
call by call in one process. Prints, per case, the median time of one call
each way and the ratio package / C, the figure that counts: the machine is
shared and noisy, so the ratio is the median over adjacent pairs of calls.

    /usr/bin/python3 bench/python/binding_bench.py [--build build] [--pairs 201]

The build tree gives the package (BUILD/python), the library and the C
baseline (BUILD/bench/libkiv_c_calls.so). The recordings are written to
--dir (default: a temporary folder; put it on the disk you record to).
"""

import argparse
import ctypes
import os
import statistics
import sys
import tempfile
import time

import numpy as np


def parse():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default="build", help="build tree (default: build)")
    p.add_argument("--pairs", type=int, default=201, help="pairs of calls per case (default: 201)")
    p.add_argument("--dir", default=None, help="folder for the test recordings")
    return p.parse_args()


def compare(pairs, package_call, c_call):
    """(package ns, C ns, ratio): medians over pairs of adjacent calls;
    c_call() returns the ns its call took, as the C side timed it."""
    package_call()
    c_call()
    ratios, ours, theirs = [], [], []
    for _ in range(pairs):
        c_ns = c_call()
        if c_ns <= 0:
            raise RuntimeError("the C call failed")
        t0 = time.perf_counter_ns()
        package_call()
        py_ns = time.perf_counter_ns() - t0
        ratios.append(py_ns / c_ns)
        ours.append(py_ns)
        theirs.append(c_ns)
    return statistics.median(ours), statistics.median(theirs), statistics.median(ratios)


def main():
    args = parse()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import kiv
    from kiv import _records as rec

    c = ctypes.CDLL(os.path.join(build, "bench", "libkiv_c_calls.so"))
    c.kiv_c_time_load.restype = ctypes.c_int64
    c.kiv_c_time_load.argtypes = [ctypes.POINTER(rec.MrawHandle), ctypes.c_void_p, ctypes.c_int32]
    c.kiv_c_time_convert.restype = ctypes.c_int64
    c.kiv_c_time_convert.argtypes = [ctypes.POINTER(rec.ImageDesc), ctypes.c_void_p, ctypes.c_void_p,
                                     ctypes.c_void_p, ctypes.POINTER(rec.BayerParam)]
    rng = np.random.default_rng(1)
    print("library %s; %d pairs of calls per case; median time of one call" % (kiv.library_path(), args.pairs))
    print("%-56s %12s %12s %7s" % ("case", "package", "C", "ratio"))
    ratios = []

    def report(name, result):
        ours, theirs, ratio = result
        ratios.append(ratio)
        print("%-56s %9.1f us %9.1f us %7.3f" % (name, ours / 1e3, theirs / 1e3, ratio))

    with tempfile.TemporaryDirectory(dir=args.dir) as folder:
        for width, height, bits in [(1024, 1024, 12), (1920, 1080, 8)]:
            path = os.path.join(folder, "rec%d.mraw" % bits)
            with kiv.MrawWriter(path, width, height, bits) as w:
                for _ in range(4):
                    w.write(rng.integers(0, 1 << bits, (height, width), dtype=np.uint32).astype(w.geometry.dtype))
            with kiv.MrawReader(path, width, height, bits) as r:
                frame = np.empty(r.frame_shape, r.dtype)
                c_frame = np.empty(r.frame_shape, r.dtype)
                c_reader = kiv.MrawReader(path, width, height, bits)
                c_load = lambda: c.kiv_c_time_load(ctypes.byref(c_reader._handle), c_frame.ctypes.data, 2)
                label = "load %dx%d %d-bit" % (width, height, bits)
                report(label + ", r.read(i, out=frame)", compare(args.pairs, lambda: r.read(2, out=frame), c_load))
                report(label + ", r[i]", compare(args.pairs, lambda: r[2], c_load))
                assert np.array_equal(frame, c_frame)
                c_reader.close()

        # Unit gains: modes 1 and 2 white-balance their source in place, and
        # at unit gains that leaves it as it was, so every call on either
        # side converts the same frame.
        width = height = 1024
        mosaic = rng.integers(0, 4096, (height, width), dtype=np.uint16)
        original = mosaic.copy()
        for mode in (0, 1, 2):
            out = np.empty((height, width, 3), np.uint16)
            shift = kiv.bayer_scales(mode, 12, 10)[0]
            param = rec.BayerParam(mode=mode, sensorType=10, sharpness=1, gainR=1 << shift, gainG=1 << shift,
                                   gainB=1 << shift)
            desc = rec.ImageDesc(width, height, width * 2, 12, 0)
            c_out = np.empty_like(out)
            work = np.empty(width * height * 2, np.uint8)
            c_convert = lambda: c.kiv_c_time_convert(ctypes.byref(desc), mosaic.ctypes.data, c_out.ctypes.data,
                                                     work.ctypes.data, ctypes.byref(param))
            label = "demosaic 1024x1024 12-bit mode %d" % mode
            report(label + ", out=", compare(
                args.pairs, lambda: kiv.demosaic(mosaic, mode=mode, sensor=10, bits=12, out=out), c_convert))
            assert np.array_equal(out, c_out)
            report(label, compare(args.pairs, lambda: kiv.demosaic(mosaic, mode=mode, sensor=10, bits=12),
                                  c_convert))
            if mode:
                report(label + ", out=, overwrite_mosaic=True", compare(
                    args.pairs, lambda: kiv.demosaic(mosaic, mode=mode, sensor=10, bits=12, out=out,
                                                     overwrite_mosaic=True), c_convert))
            assert np.array_equal(mosaic, original)
    print("largest ratio %.3f" % max(ratios))


if __name__ == "__main__":
    main()

"""Shared fixtures of the Python package's tests: the kiv tool and the C
reference program of the same build, a runner for them, and an independent
NumPy writer of the MRAW format to check files against.

Run through CTest (``ctest -R python_package``), which points PYTHONPATH at
the build tree's package and KIV_TOOL / KIV_C_REFERENCE at its programs; by
hand, set the same variables.
"""

import contextlib
import os
import subprocess
import threading
import time

import numpy as np
import pytest

import kiv


def _program(variable):
    path = os.environ.get(variable)
    if not path or not os.path.exists(path):
        pytest.fail("%s must name the built program (ctest sets it); it is %r" % (variable, path))
    return path


@pytest.fixture(scope="session")
def tool():
    """Runs the kiv tool: tool('convert', ...) -> CompletedProcess; a
    non-zero exit fails the test with its output."""
    path = _program("KIV_TOOL")

    def run(*args, expect=0):
        done = subprocess.run([path, *map(str, args)], capture_output=True, text=True)
        if expect is not None and done.returncode != expect:
            pytest.fail("kiv %s exited %d:\n%s%s" % (" ".join(map(str, args)), done.returncode, done.stdout,
                                                     done.stderr))
        return done

    return run


@pytest.fixture(scope="session")
def c_reference():
    """Runs the C reference program; returns its standard output."""
    path = _program("KIV_C_REFERENCE")

    def run(*args):
        done = subprocess.run([path, *map(str, args)], capture_output=True, text=True)
        if done.returncode != 0:
            pytest.fail("c_reference %s exited %d: %s" % (" ".join(map(str, args)), done.returncode, done.stderr))
        return done.stdout

    return run


@pytest.fixture
def rng():
    return np.random.default_rng(20240617)


def pack_rows(frames, bits):
    """The MRAW bytes of frames (uint16, (n, h, w) or (n, h, w, 3)) packed
    at 10 or 12 bits: each row one bit stream of the samples' low bits, most
    significant bit first, padded with zero bits to a whole byte."""
    frames = np.asarray(frames, dtype=np.uint16)
    n, h = frames.shape[:2]
    samples = frames.reshape(n, h, -1) & ((1 << bits) - 1)
    shifts = np.arange(bits - 1, -1, -1, dtype=np.uint16)
    row_bits = ((samples[..., None] >> shifts) & 1).astype(np.uint8).reshape(n, h, -1)
    return np.packbits(row_bits, axis=-1).tobytes()


def mraw_bytes(frames, packing, justify_shift=0):
    """The bytes of an MRAW file holding frames at packing 8, 10, 12 or 16."""
    frames = np.asarray(frames)
    if packing == 8:
        return frames.astype(np.uint8).tobytes()
    if packing == 16:
        return (frames.astype(np.uint16) << justify_shift).astype("<u2").tobytes()
    return pack_rows(frames, packing)


@contextlib.contextmanager
def library_lock_held(folder):
    """Holds the library's process-wide lock in another thread for the
    duration of the block: that thread saves a RAW file into a FIFO nobody
    reads yet, and the library keeps its lock while the open of the file
    waits for a reader. The block starts once the thread waits there."""
    fifo = os.path.join(str(folder), "held.fifo")
    os.mkfifo(fifo)
    tid = []
    started = threading.Event()

    def hold():
        tid.append(threading.get_native_id())
        started.set()
        try:
            kiv.save_raw(fifo, np.zeros((1, 1), np.uint8))
        except kiv.KivError:
            pass  # a FIFO cannot be cut to length: the save fails once released

    holder = threading.Thread(target=hold)
    holder.start()
    started.wait()
    deadline = time.monotonic() + 10
    syscall = "/proc/self/task/%d/syscall" % tid[0]
    while not _blocked_in_open(syscall):
        if time.monotonic() > deadline or not holder.is_alive():
            pytest.fail("the thread holding the library's lock never waited in the open of the FIFO")
        time.sleep(0.01)
    try:
        yield
    finally:
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        holder.join()
        os.close(reader)


def _blocked_in_open(syscall_file):
    try:
        with open(syscall_file) as f:
            number = f.read().split()[0]
    except (OSError, IndexError):
        return False
    return number in ("2", "257")  # open, openat (x86-64)

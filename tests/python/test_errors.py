"""Every error class: the result code it carries, the library's text for
it, and the Python exception it also is."""

import os
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import kiv
from conftest import library_lock_held


def test_codes_carry_the_library_text():
    assert kiv.result_text(12) == "file cannot be written"
    assert kiv.result_text(4000) == "unknown result code"
    e = kiv.KivFileError(13, "rec.mraw: frame 3", "more words")
    assert (e.code, e.text, str(e)) == (13, "file cannot be read", "rec.mraw: frame 3: file cannot be read: more words")


def refuse(tmp_path, case):
    """Makes one failing call of the package and returns the exception."""
    grey = np.zeros((4, 4), np.uint8)
    calls = {
        "missing file": lambda: kiv.MrawReader(tmp_path / "missing.mraw", 4, 4, 8),
        "folder missing": lambda: kiv.save_raw(tmp_path / "no" / "such" / "folder.raw", grey),
        "path not text": lambda: kiv.save_raw(str(tmp_path / "bad\udcffname.raw"), grey),
        "not a recording": lambda: kiv.Tavrix2Recording(tmp_path / "plain.dat"),
        "bad gains": lambda: kiv.demosaic(grey, sensor=2, gains=(-1, 1, 1)),
        "odd size": lambda: kiv.demosaic(np.zeros((5, 4), np.uint8), mode=0, sensor=2),
        "sensor": lambda: kiv.demosaic(grey, mode=0, sensor=4),
        "closed writer": lambda: closed_writer(tmp_path).write(grey),
    }
    (tmp_path / "plain.dat").write_bytes(bytes(4096))
    with pytest.raises(kiv.KivError) as e:
        calls[case]()
    return e.value


def closed_writer(tmp_path):
    w = kiv.MrawWriter(tmp_path / "closed.mraw", 4, 4, 8)
    w.close()
    return w


@pytest.mark.parametrize("case,cls,base,code", [
    ("missing file", kiv.KivFileError, OSError, 13),
    ("folder missing", kiv.KivFileError, OSError, 12),
    ("path not text", kiv.KivFileError, OSError, 25),
    ("not a recording", kiv.KivValueError, ValueError, 3),
    ("bad gains", kiv.KivValueError, ValueError, 3),
    ("odd size", kiv.KivValueError, ValueError, 7),
    ("sensor", kiv.KivValueError, ValueError, 19),
    ("closed writer", kiv.KivStateError, RuntimeError, 8),
])
def test_error_classes(tmp_path, case, cls, base, code):
    e = refuse(tmp_path, case)
    assert type(e) is cls and isinstance(e, base) and e.code == code, (case, type(e), e.code, str(e))
    assert e.text in str(e)


def test_busy_library_is_a_timeout(tmp_path):
    # While another thread holds the library's lock, a locked call gives up
    # after the library's 5 s wait.
    frame = np.zeros((2, 2), np.uint8)
    with library_lock_held(tmp_path):
        start = time.monotonic()
        with pytest.raises(kiv.KivBusyError) as e:
            kiv.save_raw(tmp_path / "waits.raw", frame)
        waited = time.monotonic() - start
    assert isinstance(e.value, TimeoutError) and e.value.code == 9
    assert 4 < waited < 30
    kiv.save_raw(tmp_path / "free.raw", frame)  # the lock is free again


def test_out_of_memory_is_a_memory_error(tmp_path):
    # A child process whose address space is capped just above what it has
    # mapped: the reader's working buffer for a large packed frame cannot be
    # had, and the library says so with result 4.
    script = textwrap.dedent("""
        import resource, sys
        import numpy as np
        import kiv
        path, w, h = sys.argv[1], 6000, 6000
        with open(path, "wb") as f:
            f.truncate(w * h * 3 // 2)
        r = kiv.MrawReader(path, w, h, 12)
        small = kiv.MrawReader(path, 64, 64, 12, allow_partial=True)
        small[0]  # starts the library's worker threads before the cap
        out = np.ones((h, w), np.uint16)
        with open("/proc/self/statm") as f:
            mapped = int(f.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (mapped + (16 << 20), resource.RLIM_INFINITY))
        try:
            r.read(0, out=out)
        except kiv.KivMemoryError as e:
            print(isinstance(e, MemoryError), e.code)
    """)
    done = subprocess.run([sys.executable, "-c", script, str(tmp_path / "big.mraw")], capture_output=True,
                          text=True, env=os.environ)
    assert done.stdout.split() == ["True", "4"], done.stdout + done.stderr


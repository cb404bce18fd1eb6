"""Every error class: the result code it carries, the library's text for
it, and the Python exception it also is."""

import builtins
import ctypes
import errno
import os
import pickle
import re
import struct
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
    ("missing file", kiv.KivFileError, FileNotFoundError, 13),
    ("folder missing", kiv.KivFileError, FileNotFoundError, 12),
    ("path not text", kiv.KivFileError, OSError, 25),
    ("not a recording", kiv.KivValueError, ValueError, 3),
    ("bad gains", kiv.KivValueError, ValueError, 3),
    ("odd size", kiv.KivValueError, ValueError, 7),
    ("sensor", kiv.KivValueError, ValueError, 19),
    ("closed writer", kiv.KivStateError, RuntimeError, 8),
])
def test_error_classes(tmp_path, case, cls, base, code):
    e = refuse(tmp_path, case)
    assert isinstance(e, cls) and isinstance(e, base) and e.code == code, (case, type(e), e.code, str(e))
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



SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def header_codes():
    """Every result code kiv.h defines, but success."""
    text = open(os.path.join(SOURCE, "include", "kiv.h"), encoding="utf-8").read()
    codes = {int(v) for v in re.findall(r"KIV_RESULT_\w+\s*=\s*(\d+)", text)}
    return sorted(codes - {1})


def stated_table(rows):
    """{code: (class name, base name)} from (class, base, codes) rows; a
    code stated twice fails."""
    table = {}
    for cls, base, codes in rows:
        for code in re.findall(r"\d+", codes):
            assert int(code) not in table, "code %s is stated twice" % code
            table[int(code)] = (cls, base)
    return table


def docstring_table():
    return stated_table(re.findall(r":class:`(Kiv\w+)`\s+``(\w+)``\s+([\d, ]+)\n", kiv.errors.__doc__))


def readme_table():
    readme = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
    block = readme.split("<!-- python error classes -->", 1)[1].split("\n\n", 1)[0]
    return stated_table(re.findall(r"\| `(Kiv\w+)` \| `(\w+)` \| ([\d, ]+) \|", block))


def test_every_result_code_raises_the_class_the_docs_state():
    stated = docstring_table()
    assert stated == readme_table()
    assert sorted(stated) == header_codes(), "the docs state a class for every code kiv.h defines, and no other"
    for code, (name, base) in stated.items():
        with pytest.raises(kiv.KivError) as e:
            kiv.errors.check(0, ctypes.c_uint32(code), "a call")
        cls = getattr(kiv, name)
        assert isinstance(e.value, cls) and isinstance(e.value, getattr(builtins, base)), (code, type(e.value))
        if name != "KivFileError":  # file errors may be a subclass for the system's cause
            assert type(e.value) is cls, code
        assert e.value.code == code and kiv.result_text(code) in str(e.value)
        assert pickle.loads(pickle.dumps(e.value)).code == code
    for unknown in (5, 10, 26, 4000):
        assert type(kiv.errors.error_for(unknown)) is kiv.KivError


@pytest.mark.parametrize("content,why", [
    (bytes(100), "holds 100 bytes, less than the 1796 bytes of a Tavrix2 header"),
    (bytes(1536) + b"RIFF" + bytes(2000), r"bytes 1536 to 1539 hold b'RIFF' \(0x46464952\)"),
    (bytes(1536) + b"TELL" + bytes(2000), "byte 1544 .word1544. is 0"),
    (bytes(1536) + b"TELL" + struct.pack("<III", 0, 1, 0) + bytes(2000), "byte 1548 .word1548. is 0"),
    (bytes(1536) + b"TELL" + struct.pack("<III", 0, 1, 1) + bytes(2000), "a frame of 0 x 0 pixels"),
], ids=["short", "magic", "word1544", "word1548", "no frame"])
def test_a_file_that_is_no_recording_says_what_was_found(tmp_path, content, why):
    (tmp_path / "plain.dat").write_bytes(content)
    with pytest.raises(kiv.KivValueError, match=why) as e:
        kiv.Tavrix2Recording(tmp_path / "plain.dat")
    assert e.value.code == 3


def system_cases(tmp_path):
    """(name, call, errno, the OSError subclass Python gives that errno)."""
    grey = np.zeros((4, 4), np.uint8)
    (tmp_path / "file").write_bytes(b"")
    (tmp_path / "folder").mkdir()
    return [
        ("missing recording", lambda: kiv.MrawReader(tmp_path / "missing.mraw", 4, 4, 8), errno.ENOENT),
        ("missing raw", lambda: kiv.read_raw(tmp_path / "missing.raw", 4, 4, 8), errno.ENOENT),
        ("missing Tavrix2 file", lambda: kiv.Tavrix2Recording(tmp_path / "missing.dat"), errno.ENOENT),
        ("missing folder", lambda: kiv.save_raw(tmp_path / "no" / "such.raw", grey), errno.ENOENT),
        ("folder read as a recording", lambda: kiv.MrawReader(tmp_path / "folder", 4, 4, 8), errno.EISDIR),
        ("folder written as RAW", lambda: kiv.save_bmp(tmp_path / "folder", grey), errno.EISDIR),
        ("folder written as MRAW", lambda: kiv.MrawWriter(tmp_path / "folder", 4, 4, 8), errno.EISDIR),
        ("folder written as TIFF", lambda: kiv.TiffWriter(tmp_path / "folder", 4, 4, 8), errno.EISDIR),
        ("folder written as AVI", lambda: kiv.AviWriter(tmp_path / "folder", 4, 4, 8), errno.EISDIR),
        ("path through a file", lambda: kiv.save_raw16(tmp_path / "file" / "x.raw16", grey.astype(np.uint16)),
         errno.ENOTDIR),
        ("name over 255 bytes", lambda: kiv.save_raw(tmp_path / ("x" * 256), grey), errno.ENAMETOOLONG),
    ]


def test_system_causes_raise_what_python_raises(tmp_path):
    for name, call, number in system_cases(tmp_path):
        with pytest.raises(OSError) as caught:
            call()
        e = caught.value
        python_class = type(OSError(number, ""))
        assert isinstance(e, kiv.KivFileError) and isinstance(e, python_class), (name, type(e).__mro__)
        assert (e.errno, e.strerror) == (number, os.strerror(number)), name
        assert e.filename and os.path.basename(e.filename) in str(e) and os.strerror(number) in str(e), name
        assert e.operation == "opening" and "(when opening)" in str(e), name
        again = pickle.loads(pickle.dumps(e))
        assert (type(again), again.errno, str(again)) == (type(e), e.errno, str(e)), name
    # No cause from the system: no errno, and no cause left over from before.
    with pytest.raises(kiv.KivFileError) as caught:
        kiv.read_raw(tmp_path / "file", 4, 4, 8)  # a file too short
    assert type(caught.value) is kiv.KivFileError and caught.value.errno is None


CHILD = textwrap.dedent("""
    import resource, signal, sys
    import numpy as np
    import kiv
    case, path = sys.argv[1], sys.argv[2]
    if case == "file-size limit":
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 16, 1 << 16))
    try:
        kiv.save_raw(path, np.zeros((512, 512), np.uint8))
    except kiv.KivFileError as e:
        print(type(e).__name__, e.errno, isinstance(e, PermissionError), e.operation)
""")


@pytest.mark.parametrize("case,user,expected", [
    ("file-size limit", None, "KivFileError %d False writing" % errno.EFBIG),
    ("permission", 65534, "KivPermissionError %d True opening" % errno.EACCES),
    ("full disk", None, "KivFileError %d False writing" % errno.ENOSPC),
], ids=["file-size limit", "permission", "full disk"])
def test_system_causes_in_a_child(tmp_path, case, user, expected):
    if (user is not None or case == "full disk") and os.getuid() != 0:
        pytest.skip("needs root to run the child as another user or in a mount namespace of its own")
    folder = tmp_path / "locked"
    folder.mkdir(mode=0o755)
    tmp_path.chmod(0o755)
    command = [sys.executable, "-c", CHILD, case, str(folder / "frame.raw")]
    if case == "full disk":  # a 64 KiB file system of its own, for a 256 KiB frame
        command = ["unshare", "-m", "sh", "-c", 'mount -t tmpfs -o size=64k tmpfs "$0" && exec "$@"',
                   str(folder)] + command
    done = subprocess.run(command, capture_output=True, text=True, env=os.environ, user=user)
    if case == "full disk" and not done.stdout and ("unshare" in done.stderr or "mount" in done.stderr):
        pytest.skip("no private mount namespace here: " + done.stderr.strip())
    assert done.stdout.strip() == expected, done.stdout + done.stderr

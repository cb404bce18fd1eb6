"""Loading the library: where the package looks and what it says when it
finds nothing, the records laid out as the C compiler lays them out, and
KIV_Init run once whoever runs it first."""

import ctypes
import os
import shutil
import subprocess
import sys

import kiv
from kiv import _records

PACKAGE = os.path.dirname(kiv.__file__)


def python(code, **env):
    """Runs code in a fresh interpreter with env added (None removes)."""
    environment = dict(os.environ)
    for name, value in env.items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment)


def test_records_match_the_c_layout(c_reference):
    for line in c_reference("layout").splitlines():
        name, value = line.split()
        record, _, field = name.partition(".")
        cls = getattr(_records, {"KIV_ImageDesc": "ImageDesc", "KIV_LoadParam": "LoadParam",
                                 "KIV_MRAWHandle": "MrawHandle", "KIV_BayerParam": "BayerParam",
                                 "KIV_Tavrix2Info": "Tavrix2Info", "KIV_Tavrix2Header": "Tavrix2Header"}[record])
        got = getattr(cls, field).offset if field else ctypes.sizeof(cls)
        assert got == int(value), name


def copy_package(tmp_path, library=None):
    """A copy of the package without the build's _location.py, optionally
    with the library beside it."""
    target = tmp_path / "site" / "kiv"
    shutil.copytree(PACKAGE, target, ignore=shutil.ignore_patterns("_location.py", "__pycache__"))
    if library:
        shutil.copy(library, target / os.path.basename(library))
    return target.parent


def test_lookup_order(tmp_path):
    built = kiv.library_path()
    other = tmp_path / "elsewhere" / os.path.basename(built)
    other.parent.mkdir()
    shutil.copy(built, other)
    show = "import kiv; print(kiv.library_path())"
    # Beside the package first, whatever KIV_LIBRARY says.
    site = copy_package(tmp_path / "beside", built)
    done = python(show, PYTHONPATH=str(site), KIV_LIBRARY=str(other))
    assert done.stdout.strip() == str(site / "kiv" / os.path.basename(built)), done.stderr
    # Then KIV_LIBRARY: a file, or the folder that holds it.
    site = copy_package(tmp_path / "bare")
    for value in (other, other.parent):
        done = python(show, PYTHONPATH=str(site), KIV_LIBRARY=str(value))
        assert done.stdout.strip() == str(other), done.stderr


def test_nothing_found_lists_what_was_tried(tmp_path):
    site = copy_package(tmp_path)
    done = python("import kiv; kiv.MrawReader('x.mraw', 4, 4, 8)", PYTHONPATH=str(site),
                  KIV_LIBRARY=str(tmp_path / "missing.so"), LD_LIBRARY_PATH=None)
    if done.returncode == 0:
        return  # a kiv library is installed on this system's search path
    err = done.stderr
    assert "LibraryNotFoundError" in err and "the kiv library could not be loaded; tried:" in err
    assert str(site / "kiv") in err and "missing.so (KIV_LIBRARY)" in err and "system's search path" in err


def test_an_initialised_library_is_used_as_it_is(tmp_path):
    # Other code in the process ran KIV_Init first: the package goes on.
    code = ("import ctypes, sys; lib = ctypes.CDLL(sys.argv[1]); r = ctypes.c_uint32(); "
            "assert lib.KIV_Init(ctypes.byref(r)) == 1; "
            "import kiv, numpy as np; kiv.save_raw(sys.argv[2], np.ones((2, 2), np.uint8)); print('saved')")
    done = subprocess.run([sys.executable, "-c", code, kiv.library_path(), str(tmp_path / "f.raw")],
                          capture_output=True, text=True)
    assert done.stdout.strip() == "saved", done.stderr
    assert (tmp_path / "f.raw").read_bytes() == b"\1" * 4


def test_another_library_is_named_as_not_the_kiv_library(tmp_path):
    with open("/proc/self/maps") as f:
        libc = next(line.split()[-1] for line in f if "/libc.so" in line or "/libc-" in line)
    site = copy_package(tmp_path)
    done = python("import kiv; kiv.library_path()", PYTHONPATH=str(site), KIV_LIBRARY=libc, LD_LIBRARY_PATH=None)
    if done.returncode == 0:
        return  # a kiv library is installed on this system's search path
    assert "%s is not the kiv library" % libc in done.stderr and "older" not in done.stderr, done.stderr

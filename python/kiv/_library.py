"""Finding, loading and initialising the kiv shared library.

The library is looked for, in this order:

1. beside this package's own install: where ``cmake --install`` (or the
   build tree) put the library relative to the package, as recorded in
   ``_location.py``, and in the package's own folder;
2. the file named by the ``KIV_LIBRARY`` environment variable (a library
   file, or a folder that holds one);
3. the system's search path for shared libraries (on Windows, ``PATH``).

The first that loads is used for the life of the process. When none loads,
:class:`LibraryNotFoundError` lists every place tried and why it failed.

Every export is declared with its argument and result types. The library is
loaded with :class:`ctypes.CDLL`, which releases the GIL for the duration of
each call, so Python threads run library calls at the same time wherever the
library itself lets them. ``KIV_Init`` runs once, on first use.
"""

import ctypes
import ctypes.util
import os
import sys
import threading
from typing import Any, Dict, List, Optional, Sequence, Tuple

from . import _records as rec
from .errors import error_for, set_system_lookup, set_text_lookup

_WINDOWS = sys.platform == "win32"
# The file names of the library: its SONAME on Linux, the DLL on Windows.
LIBRARY_NAMES = ("kiv.dll",) if _WINDOWS else ("libkiv.so.0", "libkiv.so")

_u32 = ctypes.c_uint32
_i32 = ctypes.c_int32
_int = ctypes.c_int
_ptr = ctypes.c_void_p
_wpath = ctypes.c_wchar_p
_res = ctypes.POINTER(ctypes.c_uint32)
_desc = ctypes.POINTER(rec.ImageDesc)
_handle = ctypes.POINTER(rec.MrawHandle)
_bayer = ctypes.POINTER(rec.BayerParam)
_tinfo = ctypes.POINTER(rec.Tavrix2Info)

# Every export the package calls: name, result type, argument types.
_PROTOTYPES: Dict[str, Tuple[Any, List[Any]]] = {
    "KIV_Init": (_int, [_res]),
    "KIV_GetResultText": (ctypes.c_char_p, [_u32]),
    "KIV_GetBayerScales": (_int, [_u32, _u32, _u32, _res, _res, _res]),
    "KIV_GetBayerSensorTypes": (_int, [_u32, _u32, _ptr, _u32, _res, _res]),
    "KIV_GetBayerWorkSize": (_int, [_desc, _bayer, ctypes.POINTER(ctypes.c_uint64), _res]),
    "KIV_RAWFileSaveW": (_int, [_wpath, _desc, _ptr, _res]),
    "KIV_RAW16FileSaveW": (_int, [_wpath, _desc, _ptr, _u32, _res]),
    "KIV_BMPFileSaveW": (_int, [_wpath, _desc, _ptr, _res]),
    "KIV_MRAWFileSaveOpenWithW": (_int, [_handle, _wpath, _desc, _i32, _res]),
    "KIV_MRAW16FileSaveOpenWithW": (_int, [_handle, _wpath, _desc, _u32, _u32, _i32, _res]),
    "KIV_MRAWFileSaveWith": (_int, [_handle, _ptr, _res]),
    "KIV_MRAW16FileSaveWith": (_int, [_handle, _ptr, _res]),
    "KIV_MRAWFileSaveCloseWith": (_int, [_handle, _res]),
    "KIV_MRAWFileLoadOpenW": (_int, [_wpath, _desc, _handle, _u32, _res]),
    "KIV_MRAWFileLoadOpen2W": (_int, [_wpath, _desc, _handle, _u32, ctypes.POINTER(rec.LoadParam), _res]),
    "KIV_MRAWFileLoad": (_int, [_handle, _ptr, _i32, _res]),
    "KIV_MRAWFileLoadClose": (_int, [_handle, _res]),
    "KIV_RAWFileLoadW": (_int, [_wpath, _desc, _u32, _ptr, _res]),
    "KIV_RAWFileLoad2W": (_int, [_wpath, _desc, _u32, _ptr, ctypes.POINTER(rec.LoadParam), _res]),
    "KIV_MTIFFFileSaveOpenW": (_int, [_wpath, _desc, _u32, _res]),
    "KIV_MTIFF16FileSaveOpenW": (_int, [_wpath, _desc, _u32, _u32, _u32, _res]),
    "KIV_MTIFFFileSave": (_int, [_ptr, _res, _res]),
    "KIV_MTIFF16FileSave": (_int, [_ptr, _res, _res]),
    "KIV_MTIFFFileSaveClose": (_int, [_res]),
    "KIV_AVIFileSaveOpenW": (_int, [_wpath, _desc, _u32, ctypes.POINTER(rec.AviCompressOptions), _res]),
    "KIV_AVIFileSave": (_int, [_u32, _ptr, _res, _res]),
    "KIV_AVIFileSaveClose": (None, []),
    "KIV_Tavrix2FileGetHeaderW": (_int, [_wpath, _tinfo, _res]),
    "KIV_Fil_TRX2_PixelDefRevision": (_int, [_ptr, _u32, _tinfo]),
    "KIV_Fil_TRX2_BayerConvert": (_u32, [_ptr, _ptr, _u32, _tinfo, _bayer, _res]),
    "KIV_Fil_BayerConvert": (_u32, [_desc, _ptr, _ptr, _ptr, _bayer, _res]),
    "KIV_GetSystemError": (_int, [ctypes.POINTER(ctypes.c_int32), _res, _res]),
    "KIV_SetMaxThreads": (_int, [_u32, _res]),
    "KIV_GetMaxThreads": (_int, [_res, _res, _res]),
}

KIV_RESULT_SUCCEEDED = 1
KIV_RESULT_ALREADY_INITIALIZED = 6


class LibraryNotFoundError(OSError):
    """No kiv library could be loaded; ``tried`` lists (place, reason)."""

    def __init__(self, tried: Sequence[Tuple[str, str]]) -> None:
        self.tried = list(tried)
        lines = ["the kiv library could not be loaded; tried:"]
        lines += ["  %s: %s" % (place, why) for place, why in tried]
        lines.append("Build it (scripts/build.sh build), then point KIV_LIBRARY at the library file, "
                     "or install it with cmake --install and use the package installed beside it.")
        super().__init__("\n".join(lines))


class _Library:
    """The loaded library: ``lib`` with its exports declared, and ``path``."""

    def __init__(self, lib: ctypes.CDLL, path: str) -> None:
        self.lib = lib
        self.path = path


_lock = threading.Lock()
_loaded: Optional[_Library] = None
_dll_directories: List[Any] = []  # keeps the Windows DLL search entries alive


def _package_dir() -> str:
    return os.path.dirname(os.path.abspath(__file__))


def _beside_install() -> List[str]:
    """Candidate files beside this package's install, in order."""
    here = _package_dir()
    places = []
    try:
        from . import _location  # written by the build and by cmake --install

        places.append(os.path.normpath(os.path.join(here, _location.LIBRARY)))
    except ImportError:
        pass
    places += [os.path.join(here, name) for name in LIBRARY_NAMES]
    return places


def _from_environment() -> Optional[str]:
    value = os.environ.get("KIV_LIBRARY")
    if not value:
        return None
    if os.path.isdir(value):
        for name in LIBRARY_NAMES:
            candidate = os.path.join(value, name)
            if os.path.exists(candidate):
                return candidate
        return os.path.join(value, LIBRARY_NAMES[0])
    return value


def _open(path: str) -> ctypes.CDLL:
    """Loads the library file at path; on Windows its folder is searched for
    the DLLs it needs (libtbb12.dll lies beside kiv.dll)."""
    if _WINDOWS:
        folder = os.path.dirname(os.path.abspath(path))
        if hasattr(os, "add_dll_directory"):
            _dll_directories.append(os.add_dll_directory(folder))
        return ctypes.CDLL(os.path.abspath(path))
    return ctypes.CDLL(path)


def _declare(lib: ctypes.CDLL, path: str) -> None:
    missing = [name for name in _PROTOTYPES if not hasattr(lib, name)]
    if "KIV_Init" in missing:
        raise OSError("%s is not the kiv library: it has no KIV_Init" % path)
    if missing:
        raise OSError("%s lacks the exports %s: it is a kiv library older than this package"
                      % (path, ", ".join(missing)))
    for name, (restype, argtypes) in _PROTOTYPES.items():
        fn = getattr(lib, name)
        fn.restype = restype
        fn.argtypes = argtypes


def _initialise(lib: ctypes.CDLL) -> None:
    result = ctypes.c_uint32(0)
    if not lib.KIV_Init(ctypes.byref(result)) and result.value != KIV_RESULT_ALREADY_INITIALIZED:
        raise error_for(result.value, "the kiv library cannot be initialised")


def _try(path: str, where: str, tried: List[Tuple[str, str]]) -> Optional[ctypes.CDLL]:
    """The library at path with its exports declared, or None (the reason
    is added to tried)."""
    try:
        lib = _open(path)
        _declare(lib, path)
        return lib
    except OSError as e:
        tried.append(("%s (%s)" % (path, where), str(e)))
        return None


def _load() -> Tuple[ctypes.CDLL, str]:
    tried: List[Tuple[str, str]] = []
    candidates = [(p, "beside the package") for p in _beside_install()]
    env = _from_environment()
    tried_env: Optional[Tuple[str, str]]
    if env is None:
        tried_env = ("KIV_LIBRARY", "not set")
    else:
        candidates.append((env, "KIV_LIBRARY"))
        tried_env = None
    for path, where in candidates:
        if where == "KIV_LIBRARY" or os.path.exists(path):
            lib = _try(path, where, tried)
            if lib is not None:
                return lib, path
        else:
            tried.append(("%s (%s)" % (path, where), "no such file"))
    if tried_env:
        tried.append(tried_env)
    # The system's search path: the dynamic loader's on Linux; PATH on
    # Windows, where the DLL is then loaded by its full path.
    for name in LIBRARY_NAMES:
        target: Optional[str] = name
        if _WINDOWS:
            target = ctypes.util.find_library(os.path.splitext(name)[0])
            if target is None:
                tried.append(("%s on PATH" % name, "not found"))
                continue
        assert target is not None
        lib = _try(target, "the system's search path", tried)
        if lib is not None:
            return lib, target
    raise LibraryNotFoundError(tried)


def library() -> _Library:
    """The loaded and initialised library (loads it on first use)."""
    global _loaded
    if _loaded is None:
        with _lock:
            if _loaded is None:
                lib, path = _load()
                _initialise(lib)
                _loaded = _Library(lib, path)
    return _loaded


def api() -> Any:
    """The library's exports, declared: ``api().KIV_MRAWFileLoad(...)``."""
    return (_loaded or library()).lib


def library_path() -> str:
    """The file the library was loaded from."""
    return library().path


def _system_error() -> Tuple[int, int]:
    """(errno, operation) of this thread's last failure in the library."""
    if _loaded is None:
        return 0, 0
    number = ctypes.c_int32(0)
    operation = ctypes.c_uint32(0)
    result = ctypes.c_uint32(0)
    if not _loaded.lib.KIV_GetSystemError(ctypes.byref(number), ctypes.byref(operation), ctypes.byref(result)):
        return 0, 0
    return number.value, operation.value


def _result_text(code: int) -> str:
    text: bytes = api().KIV_GetResultText(code)
    return text.decode("utf-8", "replace")


set_text_lookup(_result_text)
set_system_lookup(_system_error)

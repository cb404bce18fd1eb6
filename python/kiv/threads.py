"""How many threads the library's parallel loops use.

Each call into the library already spreads its pixel loops over every core
the process may use, so Python threads add throughput only where calls are
too small to fill the cores: many small frames, each converted or loaded in
its own thread (or process) with the library held to one thread apiece.

    with kiv.set_threads(1):        # one thread per call, for this block
        ...
    kiv.set_threads(4)              # from now on, at most 4
    kiv.set_threads(0)              # every core the process may use again

The cap is process-wide: it holds for every thread of the process, and for
calls already running from their next parallel loop on.
"""

import ctypes
from typing import Any, Optional, Tuple

from ._frames import as_count
from ._library import api
from .errors import check


def _query() -> Tuple[int, int]:
    lib = api()
    cap = ctypes.c_uint32(0)
    threads = ctypes.c_uint32(0)
    result = ctypes.c_uint32(0)
    ok = lib.KIV_GetMaxThreads(ctypes.byref(cap), ctypes.byref(threads), ctypes.byref(result))
    check(ok, result, "the library's thread cap cannot be read")
    return int(cap.value), int(threads.value)


def get_threads() -> int:
    """The threads one library call runs its loops on now: the cap, or
    every core the process may use when there is none."""
    return _query()[1]


def get_thread_cap() -> int:
    """The cap set by :func:`set_threads` (0: none)."""
    return _query()[0]


class ThreadLimit:
    """The cap :func:`set_threads` set; as a context manager, the cap
    before it comes back at the end of the block."""

    def __init__(self, cap: int, previous: int) -> None:
        self.cap = cap
        self.previous = previous

    def restore(self) -> None:
        """Puts back the cap that held before."""
        _set(self.previous)

    def __enter__(self) -> "ThreadLimit":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.restore()

    def __repr__(self) -> str:
        return "ThreadLimit(cap=%d, previous=%d)" % (self.cap, self.previous)


def _set(cap: int) -> None:
    result = ctypes.c_uint32(0)
    ok = api().KIV_SetMaxThreads(cap, ctypes.byref(result))
    check(ok, result, "the library's threads cannot be capped at %d" % cap)


def set_threads(n: Optional[int]) -> ThreadLimit:
    """Caps the threads of every library call in the process at ``n``
    (0 or None: every core the process may use). Returns a
    :class:`ThreadLimit`, which puts the previous cap back at the end of a
    ``with`` block."""
    cap = 0 if n is None else as_count(n, "threads", "set_threads")
    previous = _query()[0]
    _set(cap)
    return ThreadLimit(cap, previous)

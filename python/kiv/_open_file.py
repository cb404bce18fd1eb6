"""What every reader and writer over a library handle shares: a close that
runs once (also at garbage collection, and at the end of a ``with``
block), the ``closed`` flag, and the refusal of calls after the close; and
what every writer shows of itself: its length and its repr, and its refusal
to be copied.
"""

import ctypes
from typing import Any, NoReturn, Optional, TypeVar

from ._frames import Geometry
from .errors import KIV_RESULT_NOT_OPEN, KivStateError, check

_Self = TypeVar("_Self", bound="OpenFile")


class OpenFile:
    """Base of the readers and writers. A subclass sets ``path``,
    ``_lock`` and ``_closed`` (True until its open succeeds) and implements
    ``_finish(result)``: the library call that ends the file, returning its
    1 or 0 (None when the call reports nothing)."""

    path: str
    _lock: Any  # a threading.Lock
    _closed: bool
    _finish_words = "cannot be finished"
    _role = "writer"

    @property
    def closed(self) -> bool:
        return self._closed

    def _refuse_closed(self, what: str) -> None:
        if self._closed:
            raise KivStateError(KIV_RESULT_NOT_OPEN, "%s: %s" % (self.path, what), "the %s is closed" % self._role)

    def _finish(self, result: ctypes.c_uint32) -> Optional[int]:
        raise NotImplementedError

    def close(self) -> None:
        """Finishes the file. Closing twice is harmless."""
        with self._lock:
            if self._closed:
                return
            self._closed = True
            result = ctypes.c_uint32(0)
            ok = self._finish(result)
        if ok is not None:
            check(ok, result, "%s: %s" % (self.path, self._finish_words), filename=self.path)

    def __enter__(self: _Self) -> _Self:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        if not getattr(self, "_closed", True):
            try:
                self.close()
            except Exception:
                pass


class FrameWriter(OpenFile):
    """Base of the writers: a subclass also sets ``geometry`` and counts
    ``frames_written``.

    A writer is one file being written: it cannot be copied or pickled (two
    copies would append to one file, each counting its own frames)."""

    geometry: Geometry
    frames_written: int

    def __len__(self) -> int:
        return self.frames_written

    def _refuse_copy(self, what: str) -> NoReturn:
        raise TypeError("cannot %s a %s: it is one file being written; open a reader on the file instead, or "
                        "a writer of its own for another file" % (what, type(self).__name__))

    def __copy__(self) -> NoReturn:
        self._refuse_copy("copy")

    def __deepcopy__(self, memo: Any) -> NoReturn:
        self._refuse_copy("copy")

    def __reduce_ex__(self, protocol: Any) -> NoReturn:
        self._refuse_copy("pickle")

    def __repr__(self) -> str:
        return "%s(%r, %s, %d frames written%s)" % (type(self).__name__, self.path, self.geometry.describe(),
                                                    self.frames_written, ", closed" if self._closed else "")

"""What every reader and writer over a library handle shares: a close that
runs once (also at garbage collection, and at the end of a ``with``
block), the ``closed`` flag, and the refusal of calls after the close; and
what every writer shows of itself: its length and its repr.
"""

import ctypes

from .errors import KIV_RESULT_NOT_OPEN, KivStateError, check


class OpenFile:
    """Base of the readers and writers. A subclass sets ``path``,
    ``_lock`` and ``_closed`` (True until its open succeeds) and implements
    ``_finish(result)``: the library call that ends the file, returning its
    1 or 0 (None when the call reports nothing)."""

    _finish_words = "cannot be finished"

    closed = property(lambda self: self._closed)

    def _refuse_closed(self, what):
        if self._closed:
            raise KivStateError(KIV_RESULT_NOT_OPEN, "%s: %s" % (self.path, what), "the %s is closed" % self._role)

    _role = "writer"

    def close(self):
        """Finishes the file. Closing twice is harmless."""
        with self._lock:
            if self._closed:
                return
            self._closed = True
            result = ctypes.c_uint32(0)
            ok = self._finish(result)
        if ok is not None:
            check(ok, result, "%s: %s" % (self.path, self._finish_words), filename=self.path)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if not getattr(self, "_closed", True):
            try:
                self.close()
            except Exception:
                pass


class FrameWriter(OpenFile):
    """Base of the writers: a subclass also sets ``geometry`` and counts
    ``frames_written``."""

    def __len__(self):
        return self.frames_written

    def __repr__(self):
        return "%s(%r, %s, %d frames written%s)" % (type(self).__name__, self.path, self.geometry.describe(),
                                                    self.frames_written, ", closed" if self._closed else "")

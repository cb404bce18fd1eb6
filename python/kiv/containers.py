"""Writing frame sequences as one multi-page TIFF or one AVI file.

The library has one TIFF writer and one AVI writer per process: while a
:class:`TiffWriter` is open, opening another (in any thread, or by other
code in the process calling the library) raises :class:`KivStateError`
(result 16); the same holds for :class:`AviWriter`. Close the first, or use
it as a context manager, before opening the next. A writer only ever closes
the file it opened.
"""

import ctypes
import threading
from typing import Optional

import numpy.typing as npt

from . import _records as rec
from ._frames import Geometry, as_count, readable
from ._library import api
from ._open_file import FrameWriter
from ._paths import PathArg, path_text
from .errors import KIV_RESULT_ALREADY_OPEN, KIV_RESULT_FILE_ERROR, error_for, invalid_argument
from .writers import refuse_idle_justify

# Packing codes of the 16-bit TIFF open, by stored bits per sample.
_TIFF_PACKING = {10: 0, 12: 1, 16: 2}


def _fourcc(text: str) -> int:
    return int.from_bytes(text.encode("ascii"), "little")


class _ProcessWideWriter(FrameWriter):
    """What the TIFF and AVI writers share: the one-at-a-time rule, and a
    lock per kind of writer (the library's writer is one per process)."""

    kind = ""
    _lock = threading.Lock()  # each subclass has its own, set below

    def _opened(self, ok: int, result: ctypes.c_uint32) -> None:
        if ok:
            self._closed = False
            return
        detail = ""
        if result.value == KIV_RESULT_ALREADY_OPEN:
            detail = ("another %s file is being written in this process, and the library writes one at a "
                      "time: close the other %s first" % (self.kind, type(self).__name__))
        raise error_for(result.value, "%s: cannot be opened for writing" % self.path, detail, self.path)


class TiffWriter(_ProcessWideWriter):
    """Writes frames of one geometry as the pages of one multi-page TIFF.

    ``packing`` is the stored bits per sample: 8 (``uint8`` frames, the
    default for 8 and 24 bits per pixel; ``compress=True`` stores PackBits
    pages), or 10, 12 or 16 (``uint16`` frames; 16, the default for deeper
    samples, stores them as they are or, with ``justify=False``, moved up to
    bit 15; 10 and 12 store the low 10 or 12 bits of each sample packed,
    as MRAW files do, which many viewers do not open). Pages deeper than 8
    bits are never compressed, so ``compress=True`` is refused for them, as
    is ``justify=False`` for pages whose samples are not moved. A page
    that cannot be written raises :class:`KivFileError` and closes the
    writer; the file keeps every page finished before. A writer cannot be
    copied or pickled.
    """

    kind = "TIFF"
    _lock = threading.Lock()

    def __init__(self, path: PathArg, width: int, height: int, bits: int, packing: Optional[int] = None, *,
                 compress: bool = False, justify: bool = True, bgr: bool = False) -> None:
        self.path = path_text(path)
        self._closed = True
        if packing is None:  # 16-bit pages, which every TIFF reader opens, for deeper samples
            packing = 8 if Geometry(width, height, bits, None, self.path).packing == 8 else 16
        self.geometry = g = Geometry(width, height, bits, packing, self.path)
        if compress and g.packing != 8:
            raise invalid_argument(self.path, "compress=True: pages of %d-bit samples are never compressed, only "
                                   "8-bit pages (PackBits)" % g.packing)
        refuse_idle_justify(justify, g.packing, self.path)
        self.bgr = bool(bgr)
        self.frames_written = 0
        self.page_bytes = 0
        desc = g.desc(self.bgr)
        result = ctypes.c_uint32(0)
        lib = api()
        with self._lock:
            if g.packing == 8:
                ok = lib.KIV_MTIFFFileSaveOpenW(self.path, ctypes.byref(desc), 1 if compress else 0,
                                                ctypes.byref(result))
                self._save = lib.KIV_MTIFFFileSave
            else:
                ok = lib.KIV_MTIFF16FileSaveOpenW(self.path, ctypes.byref(desc), _TIFF_PACKING[g.packing],
                                                  1 if justify else 0, 1 if compress else 0, ctypes.byref(result))
                self._save = lib.KIV_MTIFF16FileSave
            self._opened(ok, result)

    def write(self, frame: npt.ArrayLike) -> int:
        """Adds one page. Returns the library's estimate of its bytes."""
        g = self.geometry
        array, pointer, _ = readable(frame, g.dtype, g.shape, self.path, contiguous=True)
        page = ctypes.c_uint32(0)
        result = ctypes.c_uint32(0)
        with self._lock:
            self._refuse_closed("page %d" % self.frames_written)
            ok = self._save(pointer, ctypes.byref(page), ctypes.byref(result))
            if ok:
                self.frames_written += 1
                self.page_bytes = page.value
                return int(page.value)
            if result.value == KIV_RESULT_FILE_ERROR:
                self._closed = True  # the library has closed the file
        n = self.frames_written
        detail = ""
        if result.value == KIV_RESULT_FILE_ERROR:
            detail = "the writer is closed; the file holds the %d page%s written before" % (n, "" if n == 1 else "s")
        raise error_for(result.value, "%s: page %d cannot be written" % (self.path, n), detail, self.path)

    def _finish(self, result: ctypes.c_uint32) -> Optional[int]:
        ok: int = api().KIV_MTIFFFileSaveClose(ctypes.byref(result))
        return ok


class AviWriter(_ProcessWideWriter):
    """Writes ``uint8`` frames (grey, or colour of shape (h, w, 3)) as one
    uncompressed AVI file at ``rate`` frames per second.

    ``write(frame)`` stores the frame at the next position;
    ``write(frame, index)`` at position ``index``: skipped positions become
    empty frames, and a position already passed is refused with
    :class:`KivValueError`. A frame that cannot be written raises and
    leaves the writer open. A writer cannot be copied or pickled.
    """

    kind = "AVI"
    _lock = threading.Lock()

    def __init__(self, path: PathArg, width: int, height: int, bits: int = 8, rate: int = 30, *,
                 bgr: bool = False) -> None:
        self.path = path_text(path)
        self._closed = True
        self.geometry = g = Geometry(width, height, bits, 8, self.path)
        self.bgr = bool(bgr)
        self.rate = as_count(rate, "rate", self.path, 1)
        self.frames_written = 0
        self.next_index = 0
        # Uncompressed frames: the options the system's compressors take.
        self._options = rec.AviCompressOptions(fccType=_fourcc("vids"), fccHandler=0)
        desc = g.desc(self.bgr)
        result = ctypes.c_uint32(0)
        with self._lock:
            ok = api().KIV_AVIFileSaveOpenW(self.path, ctypes.byref(desc), self.rate, ctypes.byref(self._options),
                                            ctypes.byref(result))
            self._opened(ok, result)

    def write(self, frame: npt.ArrayLike, index: Optional[int] = None) -> None:
        """Stores one frame at ``index`` (by default the next position)."""
        g = self.geometry
        position = self.next_index if index is None else as_count(index, "index", self.path, 0, 0x7FFFFFFF)
        self._refuse_closed("frame %d" % position)
        if position < self.next_index:
            raise invalid_argument("%s: frame %d cannot be written" % (self.path, position),
                                   "position %d has already been passed; the next is %d"
                                   % (position, self.next_index))
        array, pointer, _ = readable(frame, g.dtype, g.shape, self.path, contiguous=True)
        written = ctypes.c_uint32(0)
        result = ctypes.c_uint32(0)
        with self._lock:
            self._refuse_closed("frame %d" % position)
            ok = api().KIV_AVIFileSave(position, pointer, ctypes.byref(written), ctypes.byref(result))
            if ok:
                self.frames_written += 1
                self.next_index = position + 1
                return
        raise error_for(result.value, "%s: frame %d cannot be written" % (self.path, position), "", self.path)

    def _finish(self, result: ctypes.c_uint32) -> Optional[int]:
        api().KIV_AVIFileSaveClose()  # reports nothing
        return None

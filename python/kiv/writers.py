"""Writing frames: single RAW, RAW16 and BMP files, and MRAW streams.

Frames are NumPy arrays of shape ``(height, width)`` (grey) or
``(height, width, 3)`` (colour, R, G, B unless ``bgr=True``); the library
reads them in place when their rows are contiguous, so a view such as
``frame[:, 100:740]`` is written without a copy. Files hold colour as the
format stores it (R, G, B in RAW and MRAW files, B, G, R in BMP files).
"""

import ctypes
import threading
from typing import Any, Optional, Tuple

import numpy as np
import numpy.typing as npt

from . import _records as rec
from ._frames import Geometry, as_count, colour_order, frame_channels, readable
from ._library import api
from ._open_file import FrameWriter
from ._paths import PathArg, path_text
from .errors import KIV_RESULT_FILE_ERROR, check, error_for, invalid_argument


def refuse_idle_justify(justify: bool, packing: int, context: str) -> None:
    """justify=False moves 16-bit stored samples up to bit 15; packed and
    8-bit samples are never moved, so there it would change nothing."""
    if not justify and packing != 16:
        raise invalid_argument(context, "justify=False moves samples up to bit 15 in 16-bit storage only; "
                               "packing %d samples are stored as they are" % packing)


def _still(path: PathArg, frame: Any, dtype: npt.DTypeLike, bits: Optional[int],
           bgr: bool) -> Tuple[str, npt.NDArray[Any], int, rec.ImageDesc]:
    """(path, array, pointer, descriptor) of a single frame to be saved."""
    path = path_text(path)
    array = np.asarray(frame)
    channels = frame_channels(array.shape, path)
    if bits is None:
        bits = np.dtype(dtype).itemsize * 8 * channels
    array, pointer, pitch = readable(array, dtype, array.shape, path)
    desc = rec.ImageDesc(array.shape[1], array.shape[0], pitch, as_count(bits, "bits", path, 1, 0xFFFF),
                         colour_order(channels, bgr))
    return path, array, pointer, desc


def save_raw(path: PathArg, frame: npt.ArrayLike, *, bgr: bool = False) -> None:
    """Writes a ``uint8`` frame (grey, or colour of shape (h, w, 3)) as a
    headerless RAW file: its lines one after another, colour as R, G, B."""
    path, array, pointer, desc = _still(path, frame, np.uint8, None, bgr)
    result = ctypes.c_uint32(0)
    ok = api().KIV_RAWFileSaveW(path, ctypes.byref(desc), pointer, ctypes.byref(result))
    check(ok, result, "%s: cannot be saved as RAW" % path, filename=path)


def save_raw16(path: PathArg, frame: npt.ArrayLike, bits: Optional[int] = None, *, justify: bool = True,
               bgr: bool = False) -> None:
    """Writes a ``uint16`` frame as a RAW16 file of little-endian 16-bit
    samples. ``bits`` is the bits per pixel (8 to 16 grey, 24 to 48 colour;
    by default 16 or 48); with ``justify=False`` each sample is moved up so
    that its top significant bit is bit 15."""
    path, array, pointer, desc = _still(path, frame, np.uint16, bits, bgr)
    result = ctypes.c_uint32(0)
    ok = api().KIV_RAW16FileSaveW(path, ctypes.byref(desc), pointer, 1 if justify else 0, ctypes.byref(result))
    check(ok, result, "%s: cannot be saved as RAW16" % path, filename=path)


def save_bmp(path: PathArg, frame: npt.ArrayLike, *, bgr: bool = False) -> None:
    """Writes a ``uint8`` frame as an uncompressed Windows bitmap: grey with
    a grey palette, or 24-bit colour."""
    path, array, pointer, desc = _still(path, frame, np.uint8, None, bgr)
    result = ctypes.c_uint32(0)
    ok = api().KIV_BMPFileSaveW(path, ctypes.byref(desc), pointer, ctypes.byref(result))
    check(ok, result, "%s: cannot be saved as BMP" % path, filename=path)


class MrawWriter(FrameWriter):
    """Writes frames of one geometry to an MRAW file, one ``write`` each.

    ``bits`` is the bits per pixel of the frames and ``packing`` the stored
    bits per sample (8: ``uint8`` frames; 10 or 12: ``uint16`` frames packed
    into a bit stream, keeping the low 10 or 12 bits of each sample, so a
    larger sample loses its top bits; 16: ``uint16`` frames, moved up to
    bit 15 with ``justify=False``; by default 8, 10 or 12 when that is the bits per
    sample, else 16). ``max_frames`` pre-sizes the file and writes through
    memory-mapped views; without it the file grows frame by frame. Both give
    the same bytes, and the file is cut after the last frame at close.

    Each writer holds a handle of its own: any number may be open at once.
    A write that fails (disk full, a frame beyond ``max_frames``) raises
    :class:`KivFileError` and closes the writer; the file keeps every frame
    written before. A writer cannot be copied or pickled.
    """

    def __init__(self, path: PathArg, width: int, height: int, bits: int, packing: Optional[int] = None, *,
                 justify: bool = True, bgr: bool = False, max_frames: Optional[int] = None) -> None:
        self.path = path_text(path)
        self._closed = True
        self._lock = threading.Lock()
        self.geometry = g = Geometry(width, height, bits, packing, self.path)
        refuse_idle_justify(justify, g.packing, self.path)
        self.bgr = bool(bgr)
        self.max_frames = None if max_frames is None else as_count(max_frames, "max_frames", self.path, 1,
                                                                     0x7FFFFFFF)
        self.frames_written = 0
        self._handle = rec.MrawHandle()
        self._handle_ref = ctypes.byref(self._handle)
        desc = g.desc(self.bgr)
        limit = self.max_frames or 0
        result = ctypes.c_uint32(0)
        lib = api()
        if g.packing == 8:
            ok = lib.KIV_MRAWFileSaveOpenWithW(self._handle_ref, self.path, ctypes.byref(desc), limit,
                                               ctypes.byref(result))
            self._save = lib.KIV_MRAWFileSaveWith
        else:
            ok = lib.KIV_MRAW16FileSaveOpenWithW(self._handle_ref, self.path, ctypes.byref(desc), g.depth_code,
                                                 1 if justify else 0, limit, ctypes.byref(result))
            self._save = lib.KIV_MRAW16FileSaveWith
        check(ok, result, "%s: cannot be opened for writing" % self.path, filename=self.path)
        self._closed = False

    def write(self, frame: npt.ArrayLike) -> None:
        """Appends one frame of the writer's type and shape."""
        g = self.geometry
        array, pointer, _ = readable(frame, g.dtype, g.shape, self.path, contiguous=True)
        with self._lock:
            self._refuse_closed("frame %d" % self.frames_written)
            result = ctypes.c_uint32(0)
            ok = self._save(self._handle_ref, pointer, ctypes.byref(result))
            if ok:
                self.frames_written += 1
                return
            if result.value == KIV_RESULT_FILE_ERROR:
                self._closed = True  # the library has closed the writer
            n = self.frames_written
        detail = ""
        if result.value == KIV_RESULT_FILE_ERROR:
            detail = "the writer is closed; the file holds the %d frame%s written before" % (n, "" if n == 1 else "s")
            if self.max_frames is not None and n >= self.max_frames:
                detail = "the writer was opened for at most %d frames; " % self.max_frames + detail
        raise error_for(result.value, "%s: frame %d cannot be written" % (self.path, n), detail, self.path)

    def _finish(self, result: ctypes.c_uint32) -> Optional[int]:
        ok: int = api().KIV_MRAWFileSaveCloseWith(self._handle_ref, ctypes.byref(result))
        return ok
